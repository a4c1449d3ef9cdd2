/*
 * Picks a socket path for this process in a folder that only its user can enter. The folder is
 * made or checked first, then cleared of dead sockets, and only then is a new name formed and
 * noted for removal at exit.
 */
#include <orbkit/socket_folder.h>

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace orbkit {

namespace {

std::string g_socketPath;
pid_t g_socketOwner = 0;

void removeSocketAtExit() {
  // A child made by fork inherits both the path and the exit handler; the pid comparison keeps it
  // from deleting its parent's socket.
  if (!g_socketPath.empty() && ::getpid() == g_socketOwner) ::unlink(g_socketPath.c_str());
}

void rememberSocket(const std::string& path) {
  // An owner of 0 means no path was noted yet, so the handler is registered once only.
  if (g_socketOwner == 0) std::atexit(removeSocketAtExit);
  g_socketPath = path;
  g_socketOwner = ::getpid();
}

void removeStaleSockets(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // "1234-0badc0de" gives pid 1234 with end at the dash; "." and ".." give 0 and are skipped.
    // Signal 0 only probes, and any error but ESRCH, such as EPERM, means that the process exists.
    if (pid <= 0 || *end != '-' || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
      continue;
    }
    const std::string path = folder + "/" + entry->d_name;
    struct stat st;
    sockaddr_un address;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid() ||
        path.size() >= sizeof(address.sun_path)) {
      continue;
    }
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    // A live process is never connected to: it accepts.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 &&
        errno == ECONNREFUSED) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
}

std::string privateFolder(std::string& why) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime != nullptr && runtime[0] == '/'
                                 ? std::string(runtime) + "/tabrimon"
                                 : "/tmp/tabrimon-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot make " + folder;
    return "";
  }
  struct stat st;
  // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test. This
  // matters because mkdir's EEXIST is accepted above for whatever already has the name.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = folder + " is not a folder";
    return "";
  }
  // Any permission bit for group or others refuses the folder: 0750 & 077 leaves 050.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    why = folder + " is not this user's alone (owner and mode 0700 wanted)";
    return "";
  }
  removeStaleSockets(folder);
  return folder;
}

}  // namespace

std::string newSocketPath(std::string& why) {
  const std::string folder = privateFolder(why);
  if (folder.empty()) return "";
  std::random_device random;
  char name[32];
  std::snprintf(name, sizeof(name), "/%ld-%08x", static_cast<long>(::getpid()), random());
  // The path is noted before the socket exists; should the ORB never make it, the unlink at exit
  // just fails without effect.
  rememberSocket(folder + name);
  return folder + name;
}

}  // namespace orbkit
