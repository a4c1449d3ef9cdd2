/*
 * Runs omniNames as a child process in a temporary folder that holds its data, logs and output.
 * The constructor and restart() both go through start(), which returns once the port accepts
 * connections and throws otherwise. stop() ends the child before it deletes the folder.
 */
#include "testsupport/naming.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

NamingService::NamingService(int port) : port_(port == 0 ? freePort() : port) {
  if (portOpen(port_))
    throw std::runtime_error("naming service port busy: " + std::to_string(port_));
  dir_ = tempDir("omninames");
  start(true);
}

void NamingService::start(bool fresh) {
  const std::string p = std::to_string(port_);
  std::vector<std::string> argv{OMNINAMES_PATH};
  // -start makes a new data log; without it omniNames carries on the one
  // in its data folder.
  if (fresh) argv.insert(argv.end(), {"-start", p});
  argv.insert(argv.end(),
              {"-datadir", dir_, "-logdir", dir_, "-ORBendPoint", "giop:tcp:127.0.0.1:" + p});
  proc_ = Process(argv, ProcessOptions{dir_, {}, dir_ + "/out.txt", dir_ + "/err.txt", ""});
  // A child that ends cuts the wait short; running() is asked again because an open port alone
  // does not show that this child survived.
  if (!waitFor([&] { return portOpen(port_) || !proc_.running(); }, 10.0) || !proc_.running()) {
    std::string err = readFile(dir_ + "/err.txt") + readFile(dir_ + "/out.txt");
    proc_.stop();
    removeTree(dir_);
    // An empty dir_ tells stop() that no folder is left to remove.
    dir_.clear();
    throw std::runtime_error("omniNames did not start on port " + p + ": " + err);
  }
}

void NamingService::restart() {
  // Stops only the process, since the public stop() would also delete the data that start(false)
  // carries on.
  proc_.stop();
  start(false);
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
