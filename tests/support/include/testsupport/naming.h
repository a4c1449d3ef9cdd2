// A private naming service for a test: Debian's omniNames on a loopback port
// with its own data folder, stopped and removed when the object goes away.
#ifndef TESTSUPPORT_NAMING_H
#define TESTSUPPORT_NAMING_H

#include <string>

#include "testsupport/process.h"

namespace testsupport {

class NamingService {
 public:
  // port 0 picks a free port. Throws std::runtime_error when omniNames does
  // not come up within a few seconds.
  explicit NamingService(int port = 0);
  ~NamingService();
  NamingService(const NamingService&) = delete;
  NamingService& operator=(const NamingService&) = delete;

  int port() const { return port_; }
  std::string hostPort() const;  // "127.0.0.1:<port>", as corba.nameservers takes it
  std::string corbaloc() const;  // "corbaloc::127.0.0.1:<port>/NameService"
  void stop();
  // Stops omniNames and starts it again on the same port with the data it
  // kept, as a naming service restarted on its host does.
  void restart();

 private:
  void start(bool fresh);

  int port_;
  std::string dir_;
  Process proc_;
};

}  // namespace testsupport

#endif
