// Module host processes that a system file asks for: each named process is
// one rtcd, started in its working folder, serving a manager of its own
// that is bound in the file's naming service as
// "<host>.host_cxt/<name>.mgr", through which the components it holds are
// created from their modules. The process is a master manager on a port the
// system picks (so several run side by side), in its own session (a signal
// to the caller's terminal does not reach it), with its output in
// "<folder>/<name>.out" and ".err"; its components are bound under
// "<host>.host_cxt/<instance>.rtc" and take the working folder's rtc.conf
// when there is one. It ends when its manager is asked to shut down.
#ifndef PEER_HOST_PROCESS_H
#define PEER_HOST_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include <peer/manager.h>

namespace peer {

struct HostProcess {
  std::string name;                     // its manager's instance name
  std::string folder;                   // working folder
  std::string naming;                   // "host:port" of the naming service
  std::vector<std::string> modulePath;  // folders its manager loads modules from
};

// The naming path of its manager, under this host's context.
std::string hostManagerPath(const std::string& name);

// rtcd beside the running program (an installation), else the build's.
std::string rtcdProgram();
// The folders of the project's modules: the installation's modules folder,
// else the build's folders of the controller's and the plant's modules.
std::vector<std::string> defaultModulePath();

// Starts the process and returns its id; Failure when it cannot be started
// (no rtcd, a folder that is not there). It does not wait for the manager.
pid_t startHost(const HostProcess& process);

// Waits until the manager at `path` (a whole naming path) answers, up to
// timeout_s; Failure when the process `pid` ends first (with the last line
// of its standard error) or the time runs out.
ManagerRef awaitHost(CORBA::ORB_ptr orb, const std::string& path, pid_t pid,
                     const HostProcess& process, double timeout_s);

// Asks the host's manager to shut down and waits up to timeout_s until it
// no longer answers; a process of ours that ended is reaped. Failure when
// the manager refuses or outlives the time.
void endHost(const ManagerRef& manager, double timeout_s);

}  // namespace peer

#endif
