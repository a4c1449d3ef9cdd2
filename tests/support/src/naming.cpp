#include "testsupport/naming.h"

#include <stdexcept>
#include <string>

namespace testsupport {

NamingService::NamingService(int port) : port_(port == 0 ? freePort() : port) {
  if (portOpen(port_))
    throw std::runtime_error("naming service port busy: " + std::to_string(port_));
  dir_ = tempDir("omninames");
  const std::string p = std::to_string(port_);
  proc_ = Process({OMNINAMES_PATH, "-start", p, "-datadir", dir_, "-logdir", dir_, "-ORBendPoint",
                   "giop:tcp:127.0.0.1:" + p},
                  ProcessOptions{dir_, {}, dir_ + "/out.txt", dir_ + "/err.txt", ""});
  if (!waitFor([&] { return portOpen(port_) || !proc_.running(); }, 10.0) || !proc_.running()) {
    std::string err = readFile(dir_ + "/err.txt") + readFile(dir_ + "/out.txt");
    proc_.stop();
    removeTree(dir_);
    throw std::runtime_error("omniNames did not start on port " + p + ": " + err);
  }
}

NamingService::~NamingService() { stop(); }

void NamingService::stop() {
  proc_.stop();
  if (!dir_.empty()) removeTree(dir_);
  dir_.clear();
}

std::string NamingService::hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string NamingService::corbaloc() const { return "corbaloc::" + hostPort() + "/NameService"; }

}  // namespace testsupport
