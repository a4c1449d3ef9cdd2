/*
 * Starts module host processes (rtcd), waits until their managers answer, and shuts them down
 * again. startHost forks and returns at once, so awaitHost must follow before the manager is used;
 * endHost asks the manager to stop and then reaps the child. The pids of started hosts are kept in
 * a list guarded by a mutex, and a pid leaves it when its process is reaped. A host's output goes
 * to <name>.out and <name>.err in its working folder, and awaitHost quotes the latter when the
 * host ends early.
 */
#include "peer/host_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "peer/failure.h"
#include "tabrimon/install_dirs.h"

namespace peer {

namespace {

bool isProgram(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The hosts this process started and has not reaped yet.
std::mutex g_hostsMutex;
// Each access holds g_hostsMutex. startHost adds a pid; reapHosts and awaitHost take it out.
std::vector<pid_t> g_hosts;

void reapHosts() {
  std::lock_guard<std::mutex> lock(g_hostsMutex);
  // waitpid gives 0 while the child runs, its pid once reaped and -1 when it is no longer our
  // child. The last two both drop the entry.
  g_hosts.erase(std::remove_if(g_hosts.begin(), g_hosts.end(),
                               [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
                g_hosts.end());
}

std::size_t hostCount() {
  std::lock_guard<std::mutex> lock(g_hostsMutex);
  return g_hosts.size();
}

// Returns the last line that is not empty, or an empty string if the file is empty or cannot be
// read.
std::string lastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

bool answers(const ManagerRef& manager) {
  try {
    // This asks the remote object itself. An exception counts as no answer, so an unreachable
    // manager and one that is gone look the same.
    return !manager.ref->_non_existent();
  } catch (const CORBA::SystemException&) {
    return false;
  }
}

}  // namespace

std::string hostManagerPath(const std::string& name) {
  struct utsname u;
  uname(&u);
  // On a machine named lab1, the host "arm" gives "lab1.host_cxt/arm.mgr".
  return std::string(u.nodename) + ".host_cxt/" + name + ".mgr";
}

std::string rtcdProgram() {
  const std::string beside = tabrimon::programDir() + "/rtcd";
  // An rtcd next to the running program wins over the one from the build tree.
  return isProgram(beside) ? beside : std::string(PEER_BUILD_RTCD);
}

std::vector<std::string> defaultModulePath() {
  const std::string installed = tabrimon::moduleDir();
  if (!installed.empty()) return {installed};
  return {PEER_BUILD_CONTROLLER_MODULE_DIR, PEER_BUILD_PLANT_MODULE_DIR};
}

pid_t startHost(const HostProcess& process) {
  if (!tabrimon::isDir(process.folder)) {
    throw Failure("process " + process.name + ": no working folder " + process.folder);
  }
  const std::string rtcd = rtcdProgram();
  if (!isProgram(rtcd)) throw Failure("process " + process.name + ": no module host " + rtcd);
  std::string load_path;
  // The folders are joined with commas and no spaces, as in "a,b".
  for (const std::string& dir : process.modulePath)
    load_path += (load_path.empty() ? "" : ",") + dir;
  std::vector<std::string> args = {rtcd, "-d",
                                   "-o", "corba.master_manager:127.0.0.1:",
                                   "-o", "manager.instance_name:" + process.name,
                                   "-o", "corba.nameservers:" + process.naming,
                                   "-o", "naming.formats:%h.host_cxt/%n.rtc",
                                   "-o", "manager.shutdown_auto:NO",
                                   "-o", "manager.modules.load_path:" + load_path};
  const std::string out = process.folder + "/" + process.name + ".out";
  const std::string err = process.folder + "/" + process.name + ".err";
  // These pointers lead into the strings of args, so args must not change or go away before execv.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw Failure("process " + process.name + ": fork failed: " + std::strerror(errno));
  if (pid == 0) {
    // The child: only async-signal-safe calls until exec.
    setsid();
    // The child reports its own failures by exit code alone, 126 for its setup and 127 for a
    // failed exec. awaitHost then sees a process that ended.
    if (chdir(process.folder.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    // Truncating means that lastLine reads the messages of this run and not those of an earlier
    // one.
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(126);
    // The copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 stay open across execv.
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // Nothing of the caller's (its ORB's sockets) stays open in the host.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::lock_guard<std::mutex> lock(g_hostsMutex);
  g_hosts.push_back(pid);
  return pid;
}

ManagerRef awaitHost(CORBA::ORB_ptr orb, const std::string& path, pid_t pid,
                     const HostProcess& process, double timeout_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    int status = 0;
    // Looking at the process first lets a host that died be reported at once instead of after the
    // full timeout.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      {
        std::lock_guard<std::mutex> lock(g_hostsMutex);
        // The pid has just been reaped here. If it stayed in the list, a later endHost would see
        // the count fall because of it and stop waiting for its own host.
        g_hosts.erase(std::remove(g_hosts.begin(), g_hosts.end(), pid), g_hosts.end());
      }
      const std::string why = lastLine(process.folder + "/" + process.name + ".err");
      throw Failure("process " + process.name + " (rtcd) ended before its manager answered" +
                    (why.empty() ? std::string() : ": " + why));
    }
    try {
      ManagerRef manager = resolveManager(orb, path);
      // A name that resolves is not enough, as it may be bound to an object that no longer
      // answers.
      if (answers(manager)) return manager;
    } catch (const Failure&) {
      // Not bound yet.
    }
    // Tested after an attempt, so even a timeout of 0 tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Failure("process " + process.name + ": its manager " + path +
                    " did not answer within " + std::to_string(timeout_s) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void endHost(const ManagerRef& manager, double timeout_s) {
  const RTC::ReturnCode_t rc =
      remote(manager.label + ": shutdown", [&] { return manager.ref->shutdown(); });
  if (rc != RTC::RTC_OK) throw Failure(manager.label + " refused to shut down");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  // An accepted shutdown is only the start of it, so the manager is polled until it stops
  // answering.
  while (answers(manager)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Failure(manager.label + " still answers " + std::to_string(timeout_s) +
                    " s after its shutdown");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The process ends right after its last answer; reap it when it was ours.
  const std::size_t before = hostCount();
  // Waits for at most 50 rounds of 20 ms, about one second, until one host of ours is reaped. With
  // no hosts in the list the loop does not run, and running out of rounds is not an error.
  for (int i = 0; i < 50 && before > 0; ++i) {
    reapHosts();
    if (hostCount() < before) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace peer
