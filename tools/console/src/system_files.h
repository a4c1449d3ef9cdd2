// The system files of the folder the console is given (--systems, the
// working folder by default) as the page opens and runs them. Names come
// from the page relative to that folder; a name whose file, with every
// symbolic link resolved, lies outside the folder is refused, so nothing
// outside it is read or written. sys-list lists the .yaml files at the
// folder's top (those below it open by their relative names);
// sys-open reads one and checks it as `rtc up` would before any change:
// every fault the file reader or the running system shows, at its line,
// and otherwise the plan of changes; sys-up brings it up and sys-down takes
// it down, each step told to the page as it runs (`tell`) and logged on
// standard error. The console puts its own naming service in place of the
// file's naming entry, as `rtc up --naming` does. Stateless apart from its
// settings: safe from every thread; run on a worker.
#ifndef CONSOLE_SYSTEM_FILES_H
#define CONSOLE_SYSTEM_FILES_H

#include <functional>
#include <string>

#include <nlohmann/json.hpp>
#include <omniORB4/CORBA.h>

namespace console {

class SystemFiles {
 public:
  using Tell = std::function<void(const nlohmann::json&)>;

  // folder: must exist; naming: "host:port" put in place of each file's own.
  SystemFiles(CORBA::ORB_ptr orb, const std::string& folder, const std::string& naming);

  const std::string& folder() const { return folder_; }
  // The file a name of the page stands for inside the folder, every link
  // resolved; for writing the file need not exist yet, its folder must.
  // Throws Failure for a name that leads outside the folder.
  std::string locate(const std::string& name, bool forWriting) const;

  static bool handles(const std::string& op);
  static bool changes(const std::string& op) { return op == "sys-up" || op == "sys-down"; }
  nlohmann::json run(const std::string& op, const nlohmann::json& request, const Tell& tell);

 private:
  CORBA::ORB_var orb_;
  std::string folder_;  // absolute, links resolved
  std::string naming_;
};

}  // namespace console

#endif
