// Child processes for multi-process tests. A Process owns its child: the
// destructor stops it (SIGTERM, then SIGKILL) and reaps it, so a failing test
// never leaves a process behind.
#ifndef TESTSUPPORT_PROCESS_H
#define TESTSUPPORT_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessOptions {
  std::string cwd;               // working directory; empty: the test's own
  std::vector<std::string> env;  // extra NAME=VALUE entries
  std::string stdout_path;       // file for standard output; empty: a temp file
  std::string stderr_path;       // file for standard error; empty: a temp file
  std::string stdin_path;        // file for standard input; empty: /dev/null
};

class Process {
 public:
  Process() = default;
  Process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Waits up to timeout_s for the child to end; returns its wait status
  // (as from waitpid), or -1 when it is still running.
  int wait(double timeout_s);
  void signal(int sig);
  // SIGTERM, up to timeout_s for it to end, then SIGKILL; returns the status.
  int stop(double timeout_s = 5.0);

  std::string out() const;  // everything written to standard output so far
  std::string err() const;  // everything written to standard error so far
  const std::string& stdoutPath() const { return stdout_path_; }
  const std::string& stderrPath() const { return stderr_path_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string stdout_path_;
  std::string stderr_path_;
};

// Exit code of a wait status, or -1 when the child did not exit normally.
int exitCode(int status);

// Polls pred every poll_s seconds until it is true or timeout_s has passed.
bool waitFor(const std::function<bool()>& pred, double timeout_s, double poll_s = 0.02);

// A TCP port on 127.0.0.1 that nothing listens on at the time of the call.
int freePort();
// True when something accepts TCP connections on 127.0.0.1:port.
bool portOpen(int port);
// A new empty folder under the system's temporary folder.
std::string tempDir(const std::string& prefix = "tabrimon");
// Removes a folder and everything in it.
void removeTree(const std::string& path);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace testsupport

#endif
