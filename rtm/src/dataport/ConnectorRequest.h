// ConnectorRequest is what one connection asks of a data port, read once
// from its ConnectorProfile when the port joins the connection and checked
// as values there: the data flow, the interface, the out-port's
// subscription with its push policy, rate and skip count, the buffer
// settings, the byte order and the flush time limit. The ports build their
// connectors from it and read no dataport.* entry themselves.
//
// The entries are the dataport.* ones with dataport.<side>.* laid over
// them; names are compared as given, values of the choices (flow,
// interface, subscription, policies, byte order) trimmed and lower-cased.
// Buffer settings are checked as values: a length is a whole number from 1
// to 1024, a timeout a number of seconds from 0 to 10, a policy one the
// buffer has. An entry with an empty value counts as absent.
#ifndef RTM_SRC_DATAPORT_CONNECTORREQUEST_H
#define RTM_SRC_DATAPORT_CONNECTORREQUEST_H

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <rtm/RTC.h>

#include "CdrRingBuffer.h"

namespace RTC {

// The buffer settings a connection gave; those it left out are the port's.
struct BufferRequest {
  std::optional<std::size_t> length;
  std::optional<CdrRingBuffer::FullPolicy> fullPolicy;
  std::optional<CdrRingBuffer::EmptyPolicy> emptyPolicy;
  std::optional<double> writeTimeout;
  std::optional<double> readTimeout;

  CdrRingBuffer::Settings over(const CdrRingBuffer::Settings& base) const;
};

struct ConnectorRequest {
  enum Flow { PUSH, PULL };
  enum Subscription { FLUSH, NEW, PERIODIC };
  enum PushPolicy { POLICY_NEW, POLICY_ALL, POLICY_FIFO, POLICY_SKIP };

  Flow flow = PUSH;
  Subscription subscription = FLUSH;
  PushPolicy pushPolicy = POLICY_NEW;
  double pushRate = 0.0;  // Hz, periodic only
  int skipCount = 0;
  BufferRequest buffer;
  bool littleEndian = true;
  std::optional<double> flushTimeout;  // seconds, above 0
};

// Reads the request of `profile` for `side` ("inport" or "outport").
// BAD_PARAMETER for an unknown data flow or interface, or a buffer or flush
// setting that is not a value the port takes; UNSUPPORTED for a byte order
// that is neither little nor big; on the out-port's push side RTC_ERROR for
// a subscription, push policy, rate or skip count it has no publisher for.
// `problem` then names the entry and its value.
ReturnCode_t readConnectorRequest(const ConnectorProfile& profile, const char* side,
                                  ConnectorRequest& request, std::string& problem);

// The requests a port read in its publish step, kept by connector id for
// its subscribe step, so that one connect reads its profile once.
class PendingRequests {
 public:
  void put(const std::string& id, ReturnCode_t result, const ConnectorRequest& request);
  // The result kept for `id` (RTC_ERROR when none is), and its request.
  ReturnCode_t take(const std::string& id, ConnectorRequest& request);

 private:
  std::mutex m_mutex;
  std::map<std::string, std::pair<ReturnCode_t, ConnectorRequest>> m_requests;
};

}  // namespace RTC

#endif
