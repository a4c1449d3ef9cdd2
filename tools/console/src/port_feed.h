// The console's own subscription to one out-port: an OpenRTM::InPortCdr
// servant of ours that the port pushes to, periodic with push policy
// "all" (kPushRate pushes a second, a buffer of kBufferLength samples at
// the sender), so that neither the console nor a slow page ever holds up
// the sender and, while the console keeps up, no sample is skipped. Each
// put() is decoded with the port's codec and kept in a window of the last
// kKeepSeconds of the samples' own time stamps; a time stamp earlier than
// the newest kept (the sender started its time again) starts the window
// afresh. A sample stamped 0 (a sender that stamps nothing) is placed at
// the time it came. At most kMaxSamples are kept (a minute at 1 kHz). The connector is named
// "console:<port>" so that the diagram shows it as the console's and a
// saved system leaves it out. put() runs on ORB threads; read() from the
// plot thread; the mutex guards the window. The destructor disconnects.
#ifndef CONSOLE_PORT_FEED_H
#define CONSOLE_PORT_FEED_H

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rtm/idl/DataPortSkel.h>

#include <peer/cdr_codec.h>
#include <peer/component.h>
#include <peer/connection.h>

namespace console {

constexpr const char* kConsoleConnectorPrefix = "console:";

struct TimedValues {
  double t = 0;  // seconds: the sample's time stamp, or when it came if it has none
  CORBA::ULong sec = 0;
  CORBA::ULong nsec = 0;
  std::vector<double> values;
};

class PortFeed {
 public:
  static constexpr double kPushRate = 50;
  static constexpr int kBufferLength = 512;
  static constexpr double kKeepSeconds = 60;
  static constexpr std::size_t kMaxSamples = 65536;

  // Connects to the port; Failure when it is not a port of a basic type or
  // refuses the connection.
  PortFeed(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, const peer::PortInfo& port);
  ~PortFeed();
  PortFeed(const PortFeed&) = delete;
  PortFeed& operator=(const PortFeed&) = delete;

  // Calls f(sequence number, sample) for each kept sample from sequence
  // number `from` on (or the oldest kept, whichever is later); returns the
  // number after the last one.
  template <class F>
  std::uint64_t read(std::uint64_t from, F&& f) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t seq = from < first_ ? first_ : from;
    for (; seq < first_ + window_.size(); ++seq) f(seq, window_[seq - first_]);
    return seq;
  }
  // The sequence number of the first kept sample at or after time t.
  std::uint64_t sequenceAt(double t) const;
  // Time stamp of the newest sample; false when none came yet.
  bool newest(double& t) const;
  std::size_t malformed() const;
  const std::string& dataType() const { return dataType_; }

 private:
  class Servant;
  void keep(TimedValues&& sample);

  PortableServer::POA_var poa_;
  Servant* servant_;
  PortableServer::ObjectId_var id_;
  std::string dataType_;
  mutable std::mutex mutex_;
  std::deque<TimedValues> window_;
  std::uint64_t first_ = 0;  // sequence number of window_.front()
  std::size_t malformed_ = 0;
  std::unique_ptr<peer::Connection> connection_;
};

}  // namespace console

#endif
