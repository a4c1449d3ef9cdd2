/*
 * Starts children with fork and exec, sends their output to files and watches them by polling. The
 * state all methods of Process turn on is pid_: it is positive while a child is still to be
 * reaped, and wait() sets it to -1 once waitpid has collected the child, leaving the result in
 * status_. running() and stop() learn of the end through wait(), and the destructor through
 * stop().
 */
#include "testsupport/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

int openOrDie(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags, 0644);
  // Runs in the forked child, where _exit skips the atexit handlers and stdio buffers copied from
  // the test.
  if (fd < 0) _exit(127);
  return fd;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw std::invalid_argument("Process: empty argv");
  std::string dir;
  if (options.stdout_path.empty() || options.stderr_path.empty()) dir = tempDir("proc");
  stdout_path_ = options.stdout_path.empty() ? dir + "/stdout" : options.stdout_path;
  stderr_path_ = options.stderr_path.empty() ? dir + "/stderr" : options.stderr_path;

  // The pointers in args and envp refer to strings in argv and envStore, which must stay unchanged
  // until exec; execve needs both arrays to end in a null pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  for (const auto& e : options.env) envStore.push_back(e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    ::setpgid(0, 0);
    int in = openOrDie(options.stdin_path.empty() ? "/dev/null" : options.stdin_path, O_RDONLY);
    // Appending keeps earlier output when a path is used again, as when omniNames is restarted
    // with the same out.txt.
    int out = openOrDie(stdout_path_, O_WRONLY | O_CREAT | O_APPEND);
    int err = openOrDie(stderr_path_, O_WRONLY | O_CREAT | O_APPEND);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
}

Process::~Process() {
  if (pid_ > 0) stop(3.0);
}

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // Stops the child held so far, whose pid would otherwise be overwritten and never reaped.
    if (pid_ > 0) stop(3.0);
    pid_ = other.pid_;
    status_ = other.status_;
    stdout_path_ = std::move(other.stdout_path_);
    stderr_path_ = std::move(other.stderr_path_);
    other.pid_ = -1;
  }
  return *this;
}

// With a timeout of 0, wait() looks just once; if the child has ended, this call reaps it and
// keeps its status for a later wait().
bool Process::running() { return pid_ > 0 && wait(0) == -1; }

int Process::wait(double timeout_s) {
  if (pid_ <= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = st;
      // The system may reuse the number of a reaped child, so it is forgotten here and signal()
      // does nothing from now on.
      pid_ = -1;
      return status_;
    }
    // No child is left to wait for, so the last known status stands; an interrupted call (EINTR)
    // is tried again instead.
    if (r < 0 && errno != EINTR) {
      pid_ = -1;
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Process::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

// The child leads a process group of its own, so whatever it started goes
// with it.
static void signalGroup(pid_t pid, int sig) {
  // A negative pid addresses the whole group. The plain pid is the fallback while the group does
  // not exist yet, as just after fork().
  if (::kill(-pid, sig) != 0) ::kill(pid, sig);
}

int Process::stop(double timeout_s) {
  if (pid_ <= 0) return status_;
  // wait() resets pid_, but the last kill below still needs the group's number.
  const pid_t pid = pid_;
  signalGroup(pid, SIGTERM);
  int st = wait(timeout_s);
  if (st == -1) {
    signalGroup(pid, SIGKILL);
    st = wait(10.0);
  }
  // Anything the child left running in its group goes too.
  ::kill(-pid, SIGKILL);
  return st;
}

std::string Process::out() const { return readFile(stdout_path_); }
std::string Process::err() const { return readFile(stderr_path_); }

// On Linux, a child that calls exit(3) has the wait status 768, which gives 3 here; one ended by
// SIGKILL gives -1.
int exitCode(int status) {
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool waitFor(const std::function<bool()>& pred, double timeout_s, double poll_s) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    // Tested before the clock, so pred runs at least once even with a timeout of 0, and again
    // after the last sleep.
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(poll_s));
  }
}

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a port, which getsockname then reads back.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool portOpen(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::string tempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the six X in place, so tmpl then holds the real folder name.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

void removeTree(const std::string& path) {
  // With ec, filesystem errors are not thrown, which matters because ~NamingService() ends up
  // here.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace testsupport
