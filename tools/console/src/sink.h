// Where the console's messages to the pages go: the server's live sessions,
// by their number. Both calls are safe from any thread; a session that has
// gone is not ready and drops what is sent to it.
#ifndef CONSOLE_SINK_H
#define CONSOLE_SINK_H

#include <cstdint>
#include <string>

namespace console {

class Sink {
 public:
  virtual ~Sink() = default;
  // False while the session still has much unsent (a slow page): the plots
  // then keep their rows for a later frame.
  virtual bool ready(std::uint64_t session) = 0;
  virtual void send(std::uint64_t session, std::string message, bool binary) = 0;
};

}  // namespace console

#endif
