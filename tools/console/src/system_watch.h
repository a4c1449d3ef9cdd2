// The system as the page sees it: the naming tree of each naming service
// (contexts, components, managers, other objects) and a ComponentWatch per
// component found there. One thread per naming service walks its tree every
// kWalkSeconds (a naming service that does not answer holds only its own
// thread), so the tree follows a change within a second. kPollers threads
// make the components' rounds of calls, each round when it is due, the
// earliest first: a stopped component holds one poller until the ORB's
// time-out, the others go on. snapshot() puts the trees and the
// components' last views together at once, without a call on any peer. A
// component whose binding goes away has its watch dropped; a round in
// progress keeps it until it ends. The mutex guards trees_, watches_ (with
// their due times and busy flags) and shown_; it is taken before a watch's
// own, never while a round makes its calls.
#ifndef CONSOLE_SYSTEM_WATCH_H
#define CONSOLE_SYSTEM_WATCH_H

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <omniORB4/CORBA.h>

#include "component_watch.h"

namespace console {

class SystemWatch {
 public:
  static constexpr double kWalkSeconds = 0.5;
  static constexpr int kPollers = 8;

  // namingServices: "host:port" each.
  SystemWatch(CORBA::ORB_ptr orb, const std::vector<std::string>& namingServices);
  ~SystemWatch();
  SystemWatch(const SystemWatch&) = delete;
  SystemWatch& operator=(const SystemWatch&) = delete;

  // {"naming": [{"address", "status", "error", "tree"}], "components": [...]}
  nlohmann::json snapshot() const;
  // Polls the component again soon (after an action on it); unknown paths are ignored.
  void poke(const std::string& path);
  // The component a page's panel shows ("" for none), whose contexts'
  // figures are then read; a page that closes shows none.
  void show(std::uint64_t page, const std::string& path);

 private:
  struct Found {
    std::string path;
    std::string ior;
  };
  struct Watched {
    std::shared_ptr<ComponentWatch> watch;
    ComponentWatch::Clock::time_point due;
    bool busy = false;
    bool poked = false;  // during a round: the next one is due at once
  };
  void walk(const std::string& address);
  void poll();
  void dueNow(Watched& w);
  nlohmann::json walkContext(CosNaming::NamingContext_ptr context, const std::string& prefix,
                             int depth, std::vector<Found>& found);
  void update(const std::string& address, const nlohmann::json& entry,
              const std::vector<Found>& found);

  CORBA::ORB_var orb_;
  std::vector<std::string> addresses_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable pollWake_;
  bool stop_ = false;
  std::map<std::string, nlohmann::json> trees_;  // by address
  std::map<std::string, Watched> watches_;       // by path
  std::map<std::uint64_t, std::string> shown_;   // by page
  std::vector<std::thread> threads_;
};

}  // namespace console

#endif
