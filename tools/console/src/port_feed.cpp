/*
 * Receives the samples of one out-port through a CORBA servant and keeps a sliding window of them
 * under running sequence numbers. The constructor checks the port, activates the servant and
 * connects last; from then on put() decodes each sample and passes it to keep(). Readers hold a
 * sequence number as their cursor, which stays meaningful while old samples drop out at the front.
 */
#include "port_feed.h"

#include <time.h>

#include <peer/failure.h>

namespace console {

class PortFeed::Servant : public POA_OpenRTM::InPortCdr {
 public:
  Servant(PortFeed& feed, std::unique_ptr<peer::SampleCodec> codec)
      : feed_(feed), codec_(std::move(codec)) {}

  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override {
    peer::Sample sample;
    // Data that does not decode is counted and answered with PORT_ERROR; it never reaches the
    // window.
    if (!codec_->decode(data, sample)) {
      std::lock_guard<std::mutex> lock(feed_.mutex_);
      ++feed_.malformed_;
      return OpenRTM::PORT_ERROR;
    }
    TimedValues kept;
    kept.t = sample.sec + sample.nsec * 1e-9;
    if (sample.sec == 0 && sample.nsec == 0) {
      // A sender that stamps nothing: the time the sample came.
      timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      kept.t = now.tv_sec + now.tv_nsec * 1e-9;
    }
    kept.sec = sample.sec;
    kept.nsec = sample.nsec;
    kept.values = std::move(sample.values);
    feed_.keep(std::move(kept));
    return OpenRTM::PORT_OK;
  }

 private:
  PortFeed& feed_;
  std::unique_ptr<peer::SampleCodec> codec_;
};

// Both checks throw before the servant exists, so they leave nothing to undo.
PortFeed::PortFeed(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, const peer::PortInfo& port)
    : poa_(PortableServer::POA::_duplicate(poa)), dataType_(port.dataType) {
  if (port.portType != "DataOutPort")
    throw peer::Failure(port.label + " is a " + port.portType + "; only out-ports can be plotted");
  std::unique_ptr<peer::SampleCodec> codec = peer::SampleCodec::forType(port.dataType);
  if (!codec) {
    throw peer::Failure(
        port.label + " carries " + port.dataType +
        ", which cannot be plotted (plotted types: " + peer::SampleCodec::supportedTypes() + ")");
  }
  servant_ = new Servant(*this, std::move(codec));
  id_ = poa_->activate_object(servant_);
  CORBA::Object_var self = poa_->id_to_reference(id_.in());
  OpenRTM::InPortCdr_var receiver = OpenRTM::InPortCdr::_narrow(self);

  peer::PushOptions options;
  options.subscription = "periodic";
  options.policy = "all";
  options.pushRate = kPushRate;
  options.bufferLength = kBufferLength;
  RTC::ConnectorProfile profile = peer::receiverProfile(
      orb, kConsoleConnectorPrefix + peer::shortPortName(port.name), port.ref, receiver, options);
  try {
    connection_ = std::make_unique<peer::Connection>(port.ref, port.label, profile);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the activation and the reference from
    // new are given back here.
    poa_->deactivate_object(id_.in());
    servant_->_remove_ref();
    throw;
  }
}

PortFeed::~PortFeed() {
  // Disconnecting comes first, while the servant can still answer; after that it is deactivated
  // and our own reference dropped.
  connection_.reset();
  try {
    poa_->deactivate_object(id_.in());
  } catch (const CORBA::Exception&) {
    // Already gone with the POA.
  }
  servant_->_remove_ref();
}

void PortFeed::keep(TimedValues&& sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!window_.empty() && sample.t < window_.back().t) {
    // Numbers are not reused after a restart of time: with first_ at 100 and 50 samples kept, the
    // new window begins at 150, just where a reader that was up to date continues.
    first_ += window_.size();
    window_.clear();
  }
  window_.push_back(std::move(sample));
  const double oldest = window_.back().t - kKeepSeconds;
  // The size test keeps the newest sample in the window in any case, and each removal moves first_
  // along so that it still numbers the front.
  while (window_.size() > kMaxSamples || (window_.size() > 1 && window_.front().t < oldest)) {
    window_.pop_front();
    ++first_;
  }
}

// Scans from the oldest sample. If all are earlier than t, or none is kept, the result is the
// number the next sample will get.
std::uint64_t PortFeed::sequenceAt(double t) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t seq = first_;
  for (const TimedValues& s : window_) {
    if (s.t >= t) break;
    ++seq;
  }
  return seq;
}

bool PortFeed::newest(double& t) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (window_.empty()) return false;
  t = window_.back().t;
  return true;
}

std::size_t PortFeed::malformed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return malformed_;
}

}  // namespace console
