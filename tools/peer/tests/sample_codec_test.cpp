// The bytes of samples on the wire: the layouts an out-port of the 1.0 SDK
// puts (little-endian memory stream, no byte-order octet, alignment from
// byte 0; padding bytes may hold anything), and the refusal of bytes that
// are not one well-formed sample.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <peer/cdr_codec.h>

namespace peer {
namespace {

// Checks the codecs against byte tables written out by hand, so an error made alike in encoding
// and decoding cannot cancel out. A codec is picked by type name, then encodes a sample, decodes
// bytes or checks whether values fit the type. In the tables a sample is seconds and nanoseconds
// of four bytes each, then an element count for sequence types, then the elements. bytesOf turns
// such a table into the middleware's buffer, setting the length before it fills the elements.
OpenRTM::CdrData bytesOf(const std::vector<int>& octets) {
  OpenRTM::CdrData data;
  data.length(static_cast<CORBA::ULong>(octets.size()));
  for (std::size_t i = 0; i < octets.size(); ++i) {
    data[static_cast<CORBA::ULong>(i)] = static_cast<CORBA::Octet>(octets[i]);
  }
  return data;
}

// The layout test treats every 0xAB in a row as padding, so a real data byte of that value would
// go unchecked and be overwritten.
const int P = 0xAB;  // a padding byte: any value

TEST(SampleCodec, KnownLayoutsBothWays) {
  struct Row {
    const char* type;
    Sample sample;
    std::vector<int> bytes;  // P marks padding
  };
  // Doubles start at a multiple of 8. In the first row the stamp and count fill bytes 0 to 11, so
  // four padding bytes move 1.5 to byte 16 and the total is 24. An empty sequence ends at byte 12
  // without padding, and TimedDouble needs none because its value already starts at byte 8.
  const Row rows[] = {
      {"TimedDoubleSeq", {1, 2, {1.5}}, {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0,    0,
                                         P, P, P, P, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"TimedDoubleSeq", {1, 2, {}}, {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
      {"TimedLongSeq", {1, 2, {-1, 7}}, {1, 0, 0,    0,    2,    0,    0, 0, 2, 0,
                                         0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}},
      {"TimedDouble", {3, 4, {0.5}}, {3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
  };
  auto check = [](const Row& r) {
    SCOPED_TRACE(r.type);
    std::unique_ptr<SampleCodec> codec = SampleCodec::forType(r.type);
    ASSERT_TRUE(codec);
    OpenRTM::CdrData encoded;
    codec->encode(r.sample, encoded);
    ASSERT_EQ(encoded.length(), r.bytes.size());
    std::vector<int> wire = r.bytes;
    for (std::size_t i = 0; i < wire.size(); ++i) {
      if (wire[i] == P) {
        // Padding is not compared on encoding and gets a different value before decoding, so the
        // decoder must skip it without looking at its content.
        wire[i] = 0x5A;  // what a peer's stale memory may hold
      } else {
        EXPECT_EQ(encoded[static_cast<CORBA::ULong>(i)], wire[i]) << "byte " << i;
      }
    }
    Sample decoded;
    ASSERT_TRUE(codec->decode(bytesOf(wire), decoded));
    EXPECT_EQ(decoded.sec, r.sample.sec);
    EXPECT_EQ(decoded.nsec, r.sample.nsec);
    EXPECT_EQ(decoded.values, r.sample.values);
  };
  for (const Row& r : rows) check(r);
}

TEST(SampleCodec, NonFiniteDoublesTravelUnchanged) {
  std::unique_ptr<SampleCodec> codec = SampleCodec::forType("TimedDoubleSeq");
  Sample s{0, 0, {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL, -0.0}};
  OpenRTM::CdrData bytes;
  codec->encode(s, bytes);
  Sample back;
  ASSERT_TRUE(codec->decode(bytes, back));
  ASSERT_EQ(back.values.size(), 5u);
  EXPECT_TRUE(std::isnan(back.values[0]) && !std::signbit(back.values[0]));
  EXPECT_TRUE(std::isnan(back.values[1]) && std::signbit(back.values[1]));
  EXPECT_EQ(back.values[3], -HUGE_VAL);
  // -0.0 compares equal to 0.0, so only the sign bit shows that it survived.
  EXPECT_TRUE(std::signbit(back.values[4]));
}

TEST(SampleCodec, MalformedBytesAreRefused) {
  std::unique_ptr<SampleCodec> codec = SampleCodec::forType("TimedDoubleSeq");
  struct Row {
    const char* name;
    std::vector<int> bytes;
  };
  // Each row breaks one rule. Two doubles would run from byte 16 to byte 32, but the row with a
  // length past the end has 20 bytes. An empty sequence is complete at 12 bytes, so a thirteenth
  // is refused and not ignored.
  const Row rows[] = {
      {"empty", {}},
      {"shorter than the time stamp", {1, 0, 0, 0, 2}},
      {"no length", {1, 0, 0, 0, 2, 0, 0, 0}},
      {"a length past the end", {1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, P, P, P, P, 0, 0, 0, 0}},
      {"a huge length", {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
      {"a trailing byte", {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 9}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Sample s;
    EXPECT_FALSE(codec->decode(bytesOf(r.bytes), s));
  }
}

TEST(SampleCodec, ValuesMustFitTheType) {
  struct Row {
    const char* type;
    std::vector<double> values;
    bool fits;
  };
  // Integer types take whole numbers within their range, both ends included: 2147483647 fits a
  // long, while 2147483648, 1.5 and NaN do not. A sequence may be empty, but a single-value type
  // needs exactly one value, so both {} and {1, 2} fail for TimedDouble.
  const Row rows[] = {
      {"TimedDoubleSeq", {}, true},
      {"TimedDoubleSeq", {std::nan(""), 1e300}, true},
      {"TimedLongSeq", {-2147483648.0, 2147483647.0}, true},
      {"TimedLongSeq", {2147483648.0}, false},
      {"TimedLongSeq", {1.5}, false},
      {"TimedLongSeq", {std::nan("")}, false},
      {"TimedOctetSeq", {255}, true},
      {"TimedOctetSeq", {-1}, false},
      {"TimedBoolean", {1}, true},
      {"TimedBoolean", {2}, false},
      {"TimedDouble", {1, 2}, false},
      {"TimedDouble", {}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.values.size()));
    std::unique_ptr<SampleCodec> codec = SampleCodec::forType(r.type);
    ASSERT_TRUE(codec);
    EXPECT_EQ(codec->check(r.values).empty(), r.fits) << codec->check(r.values);
  }
  // An unsupported type gives an empty pointer, not an exception, so a caller has to test the
  // result before using it.
  EXPECT_FALSE(SampleCodec::forType("TimedString"));
}

}  // namespace
}  // namespace peer
