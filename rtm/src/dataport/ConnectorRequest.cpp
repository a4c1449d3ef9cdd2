/*
 * Turns a connector profile into a checked ConnectorRequest, or into a return code and a sentence
 * naming the bad entry. readConnectorRequest merges the settings for one side and checks flow,
 * interface, buffer, flush timeout and byte order in turn, stopping at the first problem;
 * publisher settings follow only for a pushing out-port. PendingRequests then keeps outcomes by id
 * under a mutex until they are taken.
 */
#include "ConnectorRequest.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <coil/stringutil.h>

#include "ConnectorProperties.h"

namespace RTC {

namespace {

// The value of `key`, or false when the entry is absent or empty.
bool given(const coil::Properties& prop, const char* key, std::string& value) {
  // value is overwritten even when the entry is absent, so a text reused between calls never
  // carries an older entry's value. It comes back trimmed and in lower case.
  value = prop.getProperty(key);
  return !coil::normalize(value).empty();
}

bool wholeNumber(const std::string& text, long min, long max, long& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so it must be zeroed
  // first.
  errno = 0;
  const long parsed = std::strtol(begin, &end, 10);
  // Refuses text without digits, trailing characters as in "12x", overflow and values out of
  // range; value is left untouched then.
  if (end == begin || *end != '\0' || errno != 0 || parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

bool seconds(const std::string& text, double max, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double parsed = std::strtod(begin, &end);
  // strtod also accepts "inf" and "nan" and returns infinity on overflow; the finite test refuses
  // all of these.
  if (end == begin || *end != '\0' || !std::isfinite(parsed) || parsed < 0.0 || parsed > max) {
    return false;
  }
  value = parsed;
  return true;
}

// The value among `names` that `text` is, as `values[i]`; false for none.
template <class T, std::size_t N>
bool oneOf(const std::string& text, const char* const (&names)[N], const T (&values)[N], T& out) {
  // Both arrays share the length N, so a name without its matching value does not compile.
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) {
      out = values[i];
      return true;
    }
  }
  return false;
}

std::string describe(const char* key, const std::string& value) {
  return std::string(key) + " \"" + value + "\"";
}

// Fills in only the entries that are given; the others stay unset so that BufferRequest::over can
// tell them from chosen values. On failure, entries read earlier remain in out.
bool readBuffer(const coil::Properties& prop, BufferRequest& out, std::string& problem) {
  std::string text;
  if (given(prop, "buffer.length", text)) {
    long length = 0;
    if (!wholeNumber(text, 1, static_cast<long>(CdrRingBuffer::kMaxLength), length)) {
      problem = describe("buffer.length", text) + " is not a whole number from 1 to " +
                std::to_string(CdrRingBuffer::kMaxLength);
      return false;
    }
    out.length = static_cast<std::size_t>(length);
  }
  if (given(prop, "buffer.write.full_policy", text)) {
    const char* const names[] = {"overwrite", "do_nothing", "block"};
    const CdrRingBuffer::FullPolicy values[] = {
        CdrRingBuffer::FULL_OVERWRITE, CdrRingBuffer::FULL_DO_NOTHING, CdrRingBuffer::FULL_BLOCK};
    CdrRingBuffer::FullPolicy policy = CdrRingBuffer::FULL_OVERWRITE;
    if (!oneOf(text, names, values, policy)) {
      problem =
          describe("buffer.write.full_policy", text) + " is not overwrite, do_nothing or block";
      return false;
    }
    out.fullPolicy = policy;
  }
  if (given(prop, "buffer.read.empty_policy", text)) {
    const char* const names[] = {"readback", "do_nothing", "block"};
    const CdrRingBuffer::EmptyPolicy values[] = {
        CdrRingBuffer::EMPTY_READBACK, CdrRingBuffer::EMPTY_DO_NOTHING, CdrRingBuffer::EMPTY_BLOCK};
    CdrRingBuffer::EmptyPolicy policy = CdrRingBuffer::EMPTY_READBACK;
    if (!oneOf(text, names, values, policy)) {
      problem =
          describe("buffer.read.empty_policy", text) + " is not readback, do_nothing or block";
      return false;
    }
    out.emptyPolicy = policy;
  }
  // Each row binds a reference to an optional in out, so assigning to target in the loop writes
  // straight into the request.
  const struct {
    const char* key;
    std::optional<double>& target;
  } timeouts[] = {{"buffer.write.timeout", out.writeTimeout},
                  {"buffer.read.timeout", out.readTimeout}};
  for (const auto& timeout : timeouts) {
    if (!given(prop, timeout.key, text)) continue;
    double value = 0.0;
    if (!seconds(text, CdrRingBuffer::kMaxTimeout, value)) {
      // The 10 is kMaxTimeout spelled out; change the two together.
      problem = describe(timeout.key, text) + " is not a number of seconds from 0 to 10";
      return false;
    }
    timeout.target = value;
  }
  return true;
}

ReturnCode_t readPublisher(const coil::Properties& prop, ConnectorRequest& request,
                           std::string& problem) {
  std::string text;
  if (given(prop, "subscription_type", text)) {
    const char* const names[] = {"flush", "new", "periodic"};
    const ConnectorRequest::Subscription values[] = {ConnectorRequest::FLUSH, ConnectorRequest::NEW,
                                                     ConnectorRequest::PERIODIC};
    if (!oneOf(text, names, values, request.subscription)) {
      problem = describe("subscription_type", text) + " is not flush, new or periodic";
      return RTC_ERROR;
    }
  }
  // Flush needs no rate, policy or skip count, so such entries are not even checked.
  if (request.subscription == ConnectorRequest::FLUSH) return RTC_OK;
  if (request.subscription == ConnectorRequest::PERIODIC) {
    std::string rate_text;
    // The plain push_rate is a fallback, read only when publisher.push_rate is absent or empty.
    if (!given(prop, "publisher.push_rate", rate_text)) given(prop, "push_rate", rate_text);
    double rate = 0.0;
    if (!coil::stringTo(rate, rate_text.c_str()) || !std::isfinite(rate) || !(rate > 0.0)) {
      problem = describe("publisher.push_rate", rate_text) + " is not a rate above 0 Hz";
      return RTC_ERROR;
    }
    request.pushRate = rate;
  }
  if (given(prop, "publisher.push_policy", text)) {
    const char* const names[] = {"new", "all", "fifo", "skip"};
    const ConnectorRequest::PushPolicy values[] = {
        ConnectorRequest::POLICY_NEW, ConnectorRequest::POLICY_ALL, ConnectorRequest::POLICY_FIFO,
        ConnectorRequest::POLICY_SKIP};
    if (!oneOf(text, names, values, request.pushPolicy)) {
      problem = describe("publisher.push_policy", text) + " is not new, all, fifo or skip";
      return RTC_ERROR;
    }
  }
  if (given(prop, "publisher.skip_count", text)) {
    long skip = 0;
    if (!wholeNumber(text, 0, 1000000, skip)) {
      problem = describe("publisher.skip_count", text) + " is not a whole number from 0";
      return RTC_ERROR;
    }
    // The range check above keeps the value at 1000000 or less, so the narrowing loses nothing.
    request.skipCount = static_cast<int>(skip);
  }
  return RTC_OK;
}

}  // namespace

// Lays the given entries over base: a request with only length 16 over the defaults yields 16
// slots and keeps the overwrite policy and both timeouts.
CdrRingBuffer::Settings BufferRequest::over(const CdrRingBuffer::Settings& base) const {
  CdrRingBuffer::Settings result = base;
  if (length) result.length = *length;
  if (fullPolicy) result.fullPolicy = *fullPolicy;
  if (emptyPolicy) result.emptyPolicy = *emptyPolicy;
  if (writeTimeout) result.writeTimeout = *writeTimeout;
  if (readTimeout) result.readTimeout = *readTimeout;
  return result;
}

// The code tells the kinds of failure apart: BAD_PARAMETER for flow, interface, buffer or flush
// timeout, UNSUPPORTED for the byte order, and RTC_ERROR from the publisher settings.
ReturnCode_t readConnectorRequest(const ConnectorProfile& profile, const char* side,
                                  ConnectorRequest& request, std::string& problem) {
  const coil::Properties prop = connectorProperties(profile, side);
  // Starts from the defaults so that nothing from an earlier use of the object survives.
  request = ConnectorRequest();
  std::string text;
  // The result can be ignored: an absent entry leaves text empty, which the last branch refuses.
  given(prop, "dataflow_type", text);
  if (text == "push") {
    request.flow = ConnectorRequest::PUSH;
  } else if (text == "pull") {
    request.flow = ConnectorRequest::PULL;
  } else {
    problem = describe("dataflow_type", text) + " is not push or pull";
    return BAD_PARAMETER;
  }
  given(prop, "interface_type", text);
  if (text != "corba_cdr") {
    problem = describe("interface_type", text) + " is not corba_cdr";
    return BAD_PARAMETER;
  }
  if (!readBuffer(prop, request.buffer, problem)) return BAD_PARAMETER;
  if (given(prop, "flush.timeout", text)) {
    double limit = 0.0;
    if (!coil::stringTo(limit, text.c_str()) || !std::isfinite(limit) || !(limit > 0.0)) {
      problem = describe("flush.timeout", text) + " is not a number of seconds above 0";
      return BAD_PARAMETER;
    }
    request.flushTimeout = limit;
  }
  if (!cdrByteOrder(prop, request.littleEndian)) {
    problem = describe("serializer.cdr.endian", prop.getProperty("serializer.cdr.endian")) +
              " is neither little nor big";
    return UNSUPPORTED;
  }
  // An in-port or a pull connector skips the publisher entries, even malformed ones.
  if (std::string(side) == "outport" && request.flow == ConnectorRequest::PUSH) {
    return readPublisher(prop, request, problem);
  }
  return RTC_OK;
}

void PendingRequests::put(const std::string& id, ReturnCode_t result,
                          const ConnectorRequest& request) {
  std::lock_guard<std::mutex> guard(m_mutex);
  // A second put for the same id replaces the first.
  m_requests[id] = std::make_pair(result, request);
}

// Hands each stored outcome out once, since the entry is erased; an unknown id gives RTC_ERROR and
// leaves request as it was.
ReturnCode_t PendingRequests::take(const std::string& id, ConnectorRequest& request) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const auto found = m_requests.find(id);
  if (found == m_requests.end()) return RTC_ERROR;
  // Result and request are copied out first because erase destroys the entry that found points to.
  const ReturnCode_t result = found->second.first;
  request = found->second.second;
  m_requests.erase(found);
  return result;
}

}  // namespace RTC
