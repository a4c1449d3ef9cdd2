// What the console knows of one component, on a budget of kCallsPerSecond
// remote calls: a round of calls is made by one of SystemWatch's pollers
// and the next round is due kCallsPerSecond⁻¹ seconds per call later. A
// round reads the component's state in each of its contexts; while a page
// shows the component in its panel, every other round reads the contexts'
// figures instead. The structure (profile, ports, connectors, contexts,
// their kind and rate) is read on the first round, after a rebinding, an
// action of the console (poke), a failed round, and every kStructureSeconds
// (connections made by other tools), and costs its calls in the same budget.
// A round that has not answered for kSlowSeconds makes the component "not
// answering" (a stopped process: its calls wait for the ORB's time-out); a
// call that fails because nobody is there makes it "gone" (a killed process
// whose naming binding stays). snapshot() returns at once. The mutex guards
// the published view, the reference text and the flags; the references
// read by the structure are touched only by round(), which SystemWatch
// runs on one poller at a time.
#ifndef CONSOLE_COMPONENT_WATCH_H
#define CONSOLE_COMPONENT_WATCH_H

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <rtm/idl/RTCSkel.h>

namespace console {

class ComponentWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr double kCallsPerSecond = 2.0;
  static constexpr double kSlowSeconds = 1.0;
  static constexpr double kStructureSeconds = 10.0;

  // path: the component's full path; ior: its reference as text.
  ComponentWatch(CORBA::ORB_ptr orb, std::string path, std::string ior);
  ComponentWatch(const ComponentWatch&) = delete;
  ComponentWatch& operator=(const ComponentWatch&) = delete;

  // The naming service binds another reference (a restarted component);
  // true if it differs from the one watched.
  bool rebind(const std::string& ior);
  const std::string& path() const { return path_; }

  // {"path", "name", "status": "ok"|"gone"|"not answering"|"unknown",
  //  "error", "type_name", "category", "state", "ports": [...], "contexts": [...]}
  nlohmann::json snapshot() const;
  // The next round reads the structure again (after an action).
  void poke();
  // A page shows (+1) or no longer shows (-1) the component's panel.
  void shown(int change);

  // Makes one round of calls; returns when the next one is due.
  Clock::time_point round();

 private:
  nlohmann::json readStructure(RTC::RTObject_ptr ref, int& calls);
  void readStates(nlohmann::json& view, int& calls);
  void readFigures(nlohmann::json& view, int& calls);

  CORBA::ORB_var orb_;
  const std::string path_;
  mutable std::mutex mutex_;
  std::string ior_;
  nlohmann::json view_;
  bool polling_ = false;
  Clock::time_point pollStart_;
  bool needStructure_ = true;
  Clock::time_point lastStructure_;
  int shown_ = 0;
  bool figuresTurn_ = false;
  // Read by the structure, used by later rounds (round() only).
  RTC::RTObject_var ref_;
  RTC::ExecutionContextList_var contexts_;
  std::vector<RTC::ExecutionContextService_var> services_;  // nil where a context has none
};

}  // namespace console

#endif
