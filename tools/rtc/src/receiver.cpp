/*
 * Publishes a CORBA servant, connects a peer's out-port to it and hands the decoded samples to the
 * tool. ORB threads fill the queue through put() while other threads empty it through take(), both
 * under the servant's mutex. The servant must be active before the connection is made and stay so
 * until it is closed.
 */
#include "receiver.h"

#include <chrono>

#include <peer/failure.h>

#include "sender.h"

namespace rtctool {

class Receiver::Servant : public POA_OpenRTM::InPortCdr {
 public:
  explicit Servant(std::unique_ptr<peer::SampleCodec> codec) : codec_(std::move(codec)) {}

  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override {
    peer::Sample sample;
    // Decoded before the lock is taken, so a long sample does not hold up take() or wait().
    bool ok = codec_->decode(data, sample);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ok) {
      ++malformed_;
      return OpenRTM::PORT_ERROR;
    }
    queue_.push_back(std::move(sample));
    arrived_.notify_all();
    return OpenRTM::PORT_OK;
  }

  std::vector<peer::Sample> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping empties the queue without copying samples and keeps the lock short.
    std::vector<peer::Sample> out;
    out.swap(queue_);
    return out;
  }

  bool wait(double timeout_s) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate returns at once when samples are already queued and ignores spurious wakeups.
    // Malformed data does not end the wait.
    return arrived_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                             [this] { return !queue_.empty(); });
  }

  std::size_t malformed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return malformed_;
  }

 private:
  std::unique_ptr<peer::SampleCodec> codec_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<peer::Sample> queue_;
  std::size_t malformed_ = 0;
};

Receiver::Receiver(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, const peer::PortInfo& port,
                   std::unique_ptr<peer::SampleCodec> codec, const std::string& connectorName,
                   const peer::PushOptions& options)
    : poa_(PortableServer::POA::_duplicate(poa)), servant_(new Servant(std::move(codec))) {
  // The profile needs the servant's reference, and put() may arrive as soon as connect() runs,
  // even before this constructor returns.
  id_ = poa_->activate_object(servant_);
  CORBA::Object_var self = poa_->id_to_reference(id_.in());
  OpenRTM::InPortCdr_var receiver = OpenRTM::InPortCdr::_narrow(self);
  RTC::ConnectorProfile profile =
      peer::receiverProfile(orb, connectorName, port.ref, receiver, options);
  // A throwing constructor skips the destructor, so the servant is withdrawn here before the error
  // goes on.
  try {
    connection_ = std::make_unique<peer::Connection>(port.ref, port.label, profile, reportOnStderr);
  } catch (...) {
    poa_->deactivate_object(id_.in());
    servant_->_remove_ref();
    throw;
  }
}

Receiver::~Receiver() {
  // Disconnects while the servant can still answer the peer.
  connection_.reset();
  try {
    poa_->deactivate_object(id_.in());
  } catch (const CORBA::Exception&) {
    // Already gone with the POA: nothing more to release there.
  }
  // Drops the reference held since new. The POA holds its own while the servant is active, so the
  // object is freed when both are gone.
  servant_->_remove_ref();
}

std::vector<peer::Sample> Receiver::take() { return servant_->take(); }

bool Receiver::wait(double timeout_s) { return servant_->wait(timeout_s); }

std::size_t Receiver::malformed() const { return servant_->malformed(); }

}  // namespace rtctool
