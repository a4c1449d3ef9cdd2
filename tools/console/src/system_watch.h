// The system as the page sees it: the naming tree of each naming service
// (contexts, components, managers, other objects) and a ComponentWatch per
// component found there. One thread per naming service walks its tree every
// kWalkSeconds (a naming service that does not answer holds only its own
// thread), so the tree follows a change within a second. snapshot() puts
// the trees and the components' last views together at once, without a
// call on any peer. A component whose binding goes away has its watch
// retired on the walking thread. The mutex guards trees_ and watches_.
#ifndef CONSOLE_SYSTEM_WATCH_H
#define CONSOLE_SYSTEM_WATCH_H

#include <condition_variable>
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

  // namingServices: "host:port" each.
  SystemWatch(CORBA::ORB_ptr orb, const std::vector<std::string>& namingServices);
  ~SystemWatch();
  SystemWatch(const SystemWatch&) = delete;
  SystemWatch& operator=(const SystemWatch&) = delete;

  // {"naming": [{"address", "status", "error", "tree"}], "components": [...]}
  nlohmann::json snapshot() const;
  // Polls the component again soon (after an action on it); unknown paths are ignored.
  void poke(const std::string& path);

 private:
  struct Found {
    std::string path;
    std::string ior;
  };
  void walk(const std::string& address);
  nlohmann::json walkContext(CosNaming::NamingContext_ptr context, const std::string& prefix,
                             int depth, std::vector<Found>& found);
  void update(const std::string& address, const nlohmann::json& entry,
              const std::vector<Found>& found);

  CORBA::ORB_var orb_;
  std::vector<std::string> addresses_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::map<std::string, nlohmann::json> trees_;                     // by address
  std::map<std::string, std::unique_ptr<ComponentWatch>> watches_;  // by path
  std::vector<std::thread> threads_;
};

}  // namespace console

#endif
