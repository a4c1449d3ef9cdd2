/*
 * Turns samples, a time stamp with a list of doubles, into the CDR bytes of the listed Timed types
 * and back. A table maps each type name to a function that makes its codec; forType() searches it,
 * and the codec made holds no state but that name. Two templates cover the types by shape, one for
 * sequences and one for single values. encode() casts without testing, so values have to pass
 * check() first.
 */
#include <peer/cdr_codec.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include <rtm/CdrCodec.h>
#include <rtm/idl/BasicDataTypeSkel.h>

namespace peer {

namespace {

// Whether a double is exactly a value of the element type E.
template <class E>
std::string checkValue(double v) {
  // Empty text means accepted. Floating elements take every double, so 0.1 passes for a float and
  // is rounded when encoded.
  if constexpr (std::is_floating_point<E>::value) {
    return std::string();
  } else if constexpr (std::is_same<E, bool>::value) {
    return (v == 0 || v == 1) ? std::string() : "is not a boolean (0 or 1)";
  } else {
    // A NaN is refused because it never equals its floor, an infinity because it lies outside the
    // limits. For a 16-bit signed element 1.5 fails the first test and 32768 the last.
    if (!(std::floor(v) == v) || v < static_cast<double>(std::numeric_limits<E>::min()) ||
        v > static_cast<double>(std::numeric_limits<E>::max())) {
      return "is not an integer from " + std::to_string(std::numeric_limits<E>::min()) + " to " +
             std::to_string(std::numeric_limits<E>::max());
    }
    return std::string();
  }
}

template <class T>
bool fromBytes(const OpenRTM::CdrData& bytes, T& value) {
  return RTC::cdrDecode(bytes.get_buffer(), bytes.length(), true, value);
}

// Keeps the type name for both templates, which inherit this constructor so that the table can
// build either from a name alone.
class CodecBase : public SampleCodec {
 public:
  explicit CodecBase(const char* name) : name_(name) {}
  const std::string& typeName() const override { return name_; }

 private:
  std::string name_;
};

// Types shaped { tm, data: sequence of E }.
template <class T>
class SequenceCodec : public CodecBase {
  using Element = std::remove_reference_t<decltype(std::declval<T&>().data[0])>;

 public:
  using CodecBase::CodecBase;

  // Stops at the first bad value and counts from 1: {1, 70000} for TimedShortSeq gives "value 2 is
  // not an integer from -32768 to 32767". An empty list passes and is encoded as an empty
  // sequence.
  std::string check(const std::vector<double>& values) const override {
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::string why = checkValue<Element>(values[i]);
      if (!why.empty()) return "value " + std::to_string(i + 1) + " " + why;
    }
    return std::string();
  }

  void encode(const Sample& sample, OpenRTM::CdrData& bytes) const override {
    T value;
    value.tm.sec = sample.sec;
    value.tm.nsec = sample.nsec;
    // The length has to be set before the loop, which assigns only elements that already exist.
    value.data.length(static_cast<CORBA::ULong>(sample.values.size()));
    for (CORBA::ULong i = 0; i < value.data.length(); ++i) {
      value.data[i] = static_cast<Element>(sample.values[i]);
    }
    cdrEncode(value, bytes);
  }

  bool decode(const OpenRTM::CdrData& bytes, Sample& sample) const override {
    T value;
    // Decoding into a local value leaves the caller's sample untouched when the bytes do not
    // decode.
    if (!fromBytes(bytes, value)) return false;
    sample.sec = value.tm.sec;
    sample.nsec = value.tm.nsec;
    sample.values.resize(value.data.length());
    for (CORBA::ULong i = 0; i < value.data.length(); ++i) {
      sample.values[i] = static_cast<double>(value.data[i]);
    }
    return true;
  }
};

// Types shaped { tm, data: E }.
template <class T>
class ScalarCodec : public CodecBase {
  using Element = decltype(T::data);

 public:
  using CodecBase::CodecBase;

  // The count is tested first, so values[0] exists below; an empty list is refused here, unlike
  // for sequences.
  std::string check(const std::vector<double>& values) const override {
    if (values.size() != 1) {
      return typeName() + " takes exactly one value, not " + std::to_string(values.size());
    }
    std::string why = checkValue<Element>(values[0]);
    return why.empty() ? why : "value 1 " + why;
  }

  void encode(const Sample& sample, OpenRTM::CdrData& bytes) const override {
    T value;
    value.tm.sec = sample.sec;
    value.tm.nsec = sample.nsec;
    // at() throws on an empty sample instead of reading past its end.
    value.data = static_cast<Element>(sample.values.at(0));
    cdrEncode(value, bytes);
  }

  bool decode(const OpenRTM::CdrData& bytes, Sample& sample) const override {
    T value;
    if (!fromBytes(bytes, value)) return false;
    sample.sec = value.tm.sec;
    sample.nsec = value.tm.nsec;
    // Replaces whatever the sample held before, so a reused sample ends with exactly one value.
    sample.values.assign(1, static_cast<double>(value.data));
    return true;
  }
};

struct Entry {
  const char* name;
  std::unique_ptr<SampleCodec> (*make)(const char* name);
};

template <class C>
std::unique_ptr<SampleCodec> make(const char* name) {
  return std::make_unique<C>(name);
}

// The order here is the order in which supportedTypes() lists the names. A new type of either
// shape needs only a line here.
const Entry kTypes[] = {
    {"TimedDoubleSeq", make<SequenceCodec<RTC::TimedDoubleSeq>>},
    {"TimedFloatSeq", make<SequenceCodec<RTC::TimedFloatSeq>>},
    {"TimedLongSeq", make<SequenceCodec<RTC::TimedLongSeq>>},
    {"TimedULongSeq", make<SequenceCodec<RTC::TimedULongSeq>>},
    {"TimedShortSeq", make<SequenceCodec<RTC::TimedShortSeq>>},
    {"TimedUShortSeq", make<SequenceCodec<RTC::TimedUShortSeq>>},
    {"TimedOctetSeq", make<SequenceCodec<RTC::TimedOctetSeq>>},
    {"TimedBooleanSeq", make<SequenceCodec<RTC::TimedBooleanSeq>>},
    {"TimedDouble", make<ScalarCodec<RTC::TimedDouble>>},
    {"TimedFloat", make<ScalarCodec<RTC::TimedFloat>>},
    {"TimedLong", make<ScalarCodec<RTC::TimedLong>>},
    {"TimedULong", make<ScalarCodec<RTC::TimedULong>>},
    {"TimedShort", make<ScalarCodec<RTC::TimedShort>>},
    {"TimedUShort", make<ScalarCodec<RTC::TimedUShort>>},
    {"TimedOctet", make<ScalarCodec<RTC::TimedOctet>>},
    {"TimedBoolean", make<ScalarCodec<RTC::TimedBoolean>>},
};

}  // namespace

// The match is exact, case included. Each call makes a new codec that the caller owns; an unknown
// name gives null.
std::unique_ptr<SampleCodec> SampleCodec::forType(const std::string& typeName) {
  for (const Entry& e : kTypes) {
    if (typeName == e.name) return e.make(e.name);
  }
  return nullptr;
}

std::string SampleCodec::supportedTypes() {
  std::string list;
  for (const Entry& e : kTypes) {
    if (!list.empty()) list += ", ";
    list += e.name;
  }
  return list;
}

}  // namespace peer
