// What the console knows of one component, kept fresh by a thread of its
// own: every kPollSeconds it reads the component's profile (ports, their
// connectors), its owned execution contexts (kind, rate, the component's
// state there, the context's figures) and publishes the result as JSON. A
// poll that has not answered for kSlowSeconds makes the component "not
// answering" (a stopped process: its calls wait for the ORB's time-out); a
// call that fails because nobody is there makes it "gone" (a killed
// process whose naming binding stays). The page never waits on either:
// snapshot() returns at once. The mutex guards the published view and the
// reference; the thread alone makes calls on the component.
#ifndef CONSOLE_COMPONENT_WATCH_H
#define CONSOLE_COMPONENT_WATCH_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>
#include <rtm/idl/RTCSkel.h>

namespace console {

class ComponentWatch {
 public:
  static constexpr double kPollSeconds = 0.25;
  static constexpr double kSlowSeconds = 1.0;

  // path: the component's full path; ior: its reference as text.
  ComponentWatch(CORBA::ORB_ptr orb, std::string path, std::string ior);
  ~ComponentWatch();  // waits for a call in progress to end (at most the ORB's time-out)
  ComponentWatch(const ComponentWatch&) = delete;
  ComponentWatch& operator=(const ComponentWatch&) = delete;

  // The naming service now binds another reference (a restarted component).
  void rebind(const std::string& ior);
  const std::string& path() const { return path_; }

  // {"path", "name", "status": "ok"|"gone"|"not answering"|"unknown",
  //  "error", "type_name", "category", "ports": [...], "contexts": [...]}
  nlohmann::json snapshot() const;
  // Asks for a poll now (after an action).
  void poke();

 private:
  void loop();
  nlohmann::json poll(RTC::RTObject_ptr ref);

  CORBA::ORB_var orb_;
  const std::string path_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool poked_ = false;
  std::string ior_;
  nlohmann::json view_;
  bool polling_ = false;
  std::chrono::steady_clock::time_point pollStart_;
  std::thread thread_;
};

}  // namespace console

#endif
