/*
 * The sending end of a data port: it sets up connectors from connection profiles and passes each
 * written sample to them. For a connection, publishInterfaces() reads the request and creates a
 * pull connector, while subscribeInterfaces() takes the stored request back and creates a push
 * connector. For a write, beginSample() gives a stream if someone needs the data, and deliver()
 * then hands the one encoded sample to all connectors. m_connectorsMutex guards the connector and
 * status lists; the atomic m_demand lets a writer skip encoding without taking that lock.
 */
#include <rtm/OutPortBase.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include <coil/stringutil.h>

#include "dataport/CdrRingBuffer.h"
#include "dataport/CdrSample.h"
#include "dataport/ConnectorProperties.h"
#include "dataport/ConnectorRequest.h"
#include "dataport/InPortCdrConsumer.h"
#include "dataport/OutPortConnector.h"
#include "dataport/PortOrb.h"
#include "dataport/Publisher.h"

namespace RTC {

namespace {

// The longest flush time limit a port may be given, in seconds.
const double kMaxFlushTimeoutS = 60.0;

// A flush time limit in seconds as call milliseconds (at least 1); false
// when the text is not a number of seconds above 0 and at most `most`.
bool flushTimeoutMs(const std::string& text, double most, CORBA::ULong& ms) {
  double seconds = 0.0;
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!coil::stringTo(seconds, text.c_str()) || !(seconds > 0.0 && seconds <= most)) return false;
  // Rounded up so that a short limit never becomes 0: 0.0015 s gives 2 ms and 0.0002 s gives 1 ms.
  ms = std::max<CORBA::ULong>(1, static_cast<CORBA::ULong>(std::ceil(seconds * 1000.0)));
  return true;
}

// A publisher buffer's settings: the port's buffer.* with the connection's
// laid over them.
CdrRingBuffer::Settings bufferSettings(const coil::Properties& port_prop,
                                       const ConnectorRequest& request) {
  // Keeps its default values when the port has no buffer.* properties.
  CdrRingBuffer::Settings own;
  if (const coil::Properties* node = port_prop.findNode("buffer")) {
    own = CdrRingBuffer::lenientSettings(*node);
  }
  return request.buffer.over(own);
}

}  // namespace

// No sample is held until a write finds demand, so m_current starts null. The flush limit set here
// stays in force unless init() reads a valid flush.timeout.
OutPortBase::OutPortBase(const char* name, const char* data_type)
    : PortBase(name),
      m_connectorCount(0),
      m_demand(0),
      m_samples(new CdrSamplePool()),
      m_pending(new PendingRequests()),
      m_current(0),
      m_encoded(0),
      m_flushTimeoutMs(kFlushCallTimeoutMs) {
  addProperty("port.port_type", "DataOutPort");
  addProperty("dataport.data_type", data_type);
  addProperty("dataport.subscription_type", "flush,new,periodic");
  addProperty("dataport.dataflow_type", "push,pull");
  addProperty("dataport.interface_type", "corba_cdr");
}

OutPortBase::~OutPortBase() {
  withdraw();
  std::vector<OutPortConnector*> connectors;
  {
    std::lock_guard<std::mutex> guard(m_connectorsMutex);
    // The list is emptied under the lock but the connectors are deleted after it, so that no
    // connector's destructor runs with m_connectorsMutex held.
    connectors.swap(m_connectors);
    m_connectorCount = 0;
  }
  for (OutPortConnector* connector : connectors) delete connector;
  // Gives up the port's own hold only, since a sample can be shared with publishers.
  if (m_current != 0) m_current->release();
}

void OutPortBase::init(coil::Properties& prop) {
  m_properties << prop;
  takeConnectionLimit(m_properties);
  // Without the property, or with a bad value, the limit stays as it was; "0.25" sets it to 250
  // ms.
  const std::string text = m_properties.getProperty("flush.timeout");
  if (text.empty()) return;
  CORBA::ULong ms = 0;
  if (!flushTimeoutMs(text, kMaxFlushTimeoutS, ms)) {
    std::cerr << "OutPort " << getName() << ": flush.timeout " << text
              << " is not a time in seconds above 0 and at most " << kMaxFlushTimeoutS << "; "
              << m_flushTimeoutMs / 1000.0 << " s is used" << std::endl;
    return;
  }
  m_flushTimeoutMs = ms;
}

coil::Properties& OutPortBase::properties() { return m_properties; }

void OutPortBase::activateInterfaces() {}

void OutPortBase::deactivateInterfaces() {}

DataPortStatus::Enum OutPortBase::getStatus(int index) {
  std::lock_guard<std::mutex> guard(m_connectorsMutex);
  // The statuses come from the last deliver(), so a connector added since then has none yet and
  // its index gives UNKNOWN_ERROR.
  if (index < 0 || static_cast<std::size_t>(index) >= m_statuses.size()) {
    return DataPortStatus::UNKNOWN_ERROR;
  }
  return m_statuses[static_cast<std::size_t>(index)];
}

DataPortStatusList OutPortBase::getStatusList() {
  std::lock_guard<std::mutex> guard(m_connectorsMutex);
  return m_statuses;
}

std::size_t OutPortBase::connectorCount() const {
  std::lock_guard<std::mutex> guard(m_connectorsMutex);
  return m_connectors.size();
}

// Publishers call this through the handler made in createPublisher(). Removing the connector right
// here would destroy the publisher that is still in the call, so the removal is left to
// dropConnectionLater().
void OutPortBase::connectorLost(const std::string& connector_id, const char* reason) {
  // One write, so that lines of publishers losing peers at once never mix.
  const std::string line = std::string("OutPort ") + getName() + ": connector " + connector_id +
                           " " + reason + "; the connection is dropped\n";
  std::cerr << line << std::flush;
  dropConnectionLater(connector_id);
}

cdrMemoryStream* OutPortBase::beginSample() {
  // Null tells the writer that no connector needs the data now, so it can save the encoding.
  // m_current is used without a lock, so two writes on one port must not overlap.
  if (m_demand.load(std::memory_order_acquire) <= 0) return 0;
  // A sample that a publisher still sends from stays with it; the writer
  // takes another one.
  if (m_current == 0 || m_current->shared()) {
    if (m_current != 0) m_current->release();
    m_current = m_samples->take();
  }
  return &m_current->beginEncoding();
}

bool OutPortBase::deliver(bool encoded) {
  CdrSample* sample = 0;
  // Without an encoded sample the connectors are still called, with a null one, so that each
  // reports its status.
  if (encoded) {
    m_current->finishEncoding();
    sample = m_current;
    ++m_encoded;
  }
  // Held until all sends are finished, so no connector can be removed and deleted during a write.
  // In return, connecting and disconnecting wait for a running write, including its flush calls.
  std::lock_guard<std::mutex> guard(m_connectorsMutex);
  const std::size_t count = m_connectors.size();
  m_statuses.resize(count);
  m_started.resize(count);
  // With several flush connections, all but the last one send from their
  // own threads while this thread sends to the last, so that their calls
  // overlap and hung peers cost one time limit together.
  std::size_t last_flush = count;
  // For example, with flush, periodic, flush the last flush is index 2 and flushing is 2:
  // connector 0 is started, 1 and 2 are written from this thread, and then 0 is finished. A single
  // flush connection needs no second thread and is simply written.
  std::size_t flushing = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (m_connectors[i]->sendsInWrite()) {
      last_flush = i;
      ++flushing;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    // A start() that returns false leaves the connector to the plain write() below, so no
    // connector is passed over.
    m_started[i] = flushing > 1 && i != last_flush && m_connectors[i]->start(sample);
  }
  // A port without connectors reports false, as nothing was delivered.
  bool delivered = count > 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!m_started[i]) m_statuses[i] = m_connectors[i]->write(sample);
  }
  for (std::size_t i = 0; i < count; ++i) {
    // Each started send is awaited here, before the lock is released and the next write can begin.
    if (m_started[i]) m_statuses[i] = m_connectors[i]->finish();
    if (m_statuses[i] != DataPortStatus::PORT_OK) delivered = false;
  }
  return delivered;
}

ReturnCode_t OutPortBase::connect(ConnectorProfile& connector_profile) {
  // Done before the base class handles the connection, so that the profile it works on already has
  // a byte order.
  addDefaultByteOrder(connector_profile);
  return PortBase::connect(connector_profile);
}

// Takes ownership of the connector. One with the same id is replaced in its slot, so the other
// connectors keep their index and status.
void OutPortBase::addConnector(OutPortConnector* connector) {
  OutPortConnector* replaced = 0;
  {
    std::lock_guard<std::mutex> guard(m_connectorsMutex);
    for (OutPortConnector*& slot : m_connectors) {
      if (slot->id() == connector->id()) {
        replaced = slot;
        slot = connector;
      }
    }
    if (replaced == 0) m_connectors.push_back(connector);
    m_connectorCount = static_cast<int>(m_connectors.size());
    // The new demand is added before the old is taken away. In the other order, a writer that
    // reads m_demand without the lock could see 0 during a replacement and skip a sample.
    if (connector->takesEverySample()) m_demand.fetch_add(1);
    if (replaced != 0 && replaced->takesEverySample()) m_demand.fetch_sub(1);
  }
  delete replaced;
}

ReturnCode_t OutPortBase::publishInterfaces(ConnectorProfile& connector_profile) {
  const std::string id(connector_profile.connector_id);
  ConnectorRequest request;
  std::string problem;
  const ReturnCode_t read = readConnectorRequest(connector_profile, "outport", request, problem);
  // The outcome is stored even when the request is refused, so subscribeInterfaces() returns the
  // same code without reading the profile again.
  m_pending->put(id, read, request);
  if (read != RTC_OK) {
    std::cerr << "OutPort " << getName() << ": connector " << id << " refused: " << problem
              << std::endl;
  }
  if (read != RTC_OK || request.flow == ConnectorRequest::PUSH) return read;
  // Nothing is kept unless every step succeeds: the connector withdraws
  // its provider when it is destroyed.
  std::unique_ptr<OutPortPullConnector> connector;
  try {
    connector.reset(new OutPortPullConnector(id));
    // The provider's reference goes into the profile both as text and as an object, so the other
    // side can use either form to fetch data.
    CORBA::String_var ior = portOrb()->object_to_string(connector->providerRef());
    appendStringEntry(connector_profile.properties, "dataport.corba_cdr.outport_ior", ior);
    appendObjectEntry(connector_profile.properties, "dataport.corba_cdr.outport_ref",
                      connector->providerRef());
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  } catch (const std::exception&) {
    return BAD_PARAMETER;
  }
  // From here on the port owns the connector.
  addConnector(connector.release());
  return RTC_OK;
}

ReturnCode_t OutPortBase::subscribeInterfaces(const ConnectorProfile& connector_profile) {
  const std::string id(connector_profile.connector_id);
  ConnectorRequest request;
  const ReturnCode_t read = m_pending->take(id, request);
  if (read != RTC_OK || request.flow == ConnectorRequest::PULL) return read;
  // A connection may shorten the flush time limit, never lengthen it.
  CORBA::ULong flush_ms = m_flushTimeoutMs;
  if (request.flushTimeout) {
    // Asking for more than the port allows refuses the connection instead of cutting the value
    // down: with a port limit of 2000 ms, 3 s is refused and 0.5 s gives 500 ms.
    if (*request.flushTimeout > m_flushTimeoutMs / 1000.0) {
      std::cerr << "OutPort " << getName() << ": connector " << id << " refused: flush.timeout "
                << *request.flushTimeout << " is above the port's " << m_flushTimeoutMs / 1000.0
                << " s" << std::endl;
      return BAD_PARAMETER;
    }
    flush_ms = std::max<CORBA::ULong>(
        1, static_cast<CORBA::ULong>(std::ceil(*request.flushTimeout * 1000.0)));
  }

  OpenRTM::InPortCdr_var peer;
  try {
    CORBA::Object_var object =
        peerObject(connector_profile.properties, "dataport.corba_cdr.inport_ior",
                   "dataport.corba_cdr.inport_ref");
    // Narrowing yields nil for an object of another type and may throw if the peer has to be
    // asked; both end in BAD_PARAMETER.
    if (!CORBA::is_nil(object)) peer = OpenRTM::InPortCdr::_narrow(object);
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  }
  if (CORBA::is_nil(peer)) return BAD_PARAMETER;

  try {
    addConnector(new OutPortPushConnector(
        id, createPublisher(id, peer, publishedMessageLimit(connector_profile.properties), request,
                            flush_ms)));
  } catch (const CORBA::Exception&) {
    return RTC_ERROR;
  } catch (const std::exception&) {
    return RTC_ERROR;
  }
  return RTC_OK;
}

std::unique_ptr<Publisher> OutPortBase::createPublisher(const std::string& id,
                                                        OpenRTM::InPortCdr_ptr peer,
                                                        std::size_t peer_limit,
                                                        const ConnectorRequest& request,
                                                        CORBA::ULong flush_ms) {
  // The handler holds the id by value but the port by pointer, so publishers must not outlive the
  // port; its destructor deletes their connectors.
  LostHandler on_lost = [this, id](const char* reason) { connectorLost(id, reason); };
  // Flush gets the negotiated time limit, because the writer itself waits for the call. The other
  // kinds use kThreadCallTimeoutMs instead.
  if (request.subscription == ConnectorRequest::FLUSH) {
    return std::unique_ptr<Publisher>(new PublisherFlush(
        std::unique_ptr<InPortCdrConsumer>(new InPortCdrConsumer(peer, flush_ms, peer_limit)),
        on_lost));
  }
  // A rate of 0 is passed for every subscription that is not periodic.
  const double rate = request.subscription == ConnectorRequest::PERIODIC ? request.pushRate : 0.0;
  std::unique_ptr<InPortCdrConsumer> consumer(
      new InPortCdrConsumer(peer, kThreadCallTimeoutMs, peer_limit));
  // This publisher gets no buffer settings; it is handed m_demand instead, so that it can take
  // part in deciding whether a sample is encoded.
  if (request.pushPolicy == ConnectorRequest::POLICY_NEW) {
    return std::unique_ptr<Publisher>(
        new PublisherNewest(std::move(consumer), on_lost, rate, m_demand));
  }
  PublisherThread::PushPolicy policy = PublisherThread::PUSH_ALL;
  if (request.pushPolicy == ConnectorRequest::POLICY_FIFO) policy = PublisherThread::PUSH_FIFO;
  if (request.pushPolicy == ConnectorRequest::POLICY_SKIP) policy = PublisherThread::PUSH_SKIP;
  return std::unique_ptr<Publisher>(new PublisherThread(std::move(consumer), on_lost, rate, policy,
                                                        request.skipCount,
                                                        bufferSettings(m_properties, request)));
}

void OutPortBase::stopInterfaces(const ConnectorProfile& connector_profile) {
  // Removes the connector only if it calls the peer. A pull connector stays until
  // unsubscribeInterfaces().
  removeConnector(std::string(connector_profile.connector_id), true);
}

void OutPortBase::unsubscribeInterfaces(const ConnectorProfile& connector_profile) {
  removeConnector(std::string(connector_profile.connector_id), false);
}

// An unknown id changes nothing, so both the stop and the unsubscribe step may run for one
// connection.
void OutPortBase::removeConnector(const std::string& id, bool only_calling) {
  OutPortConnector* removed = 0;
  {
    std::lock_guard<std::mutex> guard(m_connectorsMutex);
    for (auto it = m_connectors.begin(); it != m_connectors.end(); ++it) {
      if ((*it)->id() != id) continue;
      if (only_calling && !(*it)->callsPeer()) break;
      removed = *it;
      if (removed->takesEverySample()) m_demand.fetch_sub(1);
      const std::size_t index = static_cast<std::size_t>(it - m_connectors.begin());
      // The status goes with its connector, which keeps the two lists aligned. The check is needed
      // because a connector added after the last write has no status yet.
      if (index < m_statuses.size()) m_statuses.erase(m_statuses.begin() + index);
      m_connectors.erase(it);
      break;
    }
    m_connectorCount = static_cast<int>(m_connectors.size());
  }
  // Deleted after the lock is released; with nothing removed the pointer is null and this does
  // nothing.
  delete removed;
}

}  // namespace RTC
