// Random and mutated payloads through an in-port's receiver: nothing
// crashes, every refused payload leaves the port's data as it was, and
// every accepted one is exactly what read() then delivers.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <rtm/CdrCodec.h>
#include <rtm/InPort.h>

#include "ports_support.h"

namespace {

using portstest::Bytes;

template <class T>
Bytes encode(const T& value) {
  cdrMemoryStream cdr;
  cdr.setByteSwapFlag(true);
  value >>= cdr;
  const unsigned char* begin = static_cast<const unsigned char*>(cdr.bufPtr());
  return Bytes(begin, begin + cdr.bufSize());
}

// Equal time stamps and bit-identical elements (random payloads carry NaNs).
template <class T>
bool same(const T& a, const T& b) {
  return a.tm.sec == b.tm.sec && a.tm.nsec == b.tm.nsec && a.data.length() == b.data.length() &&
         (a.data.length() == 0 ||
          std::memcmp(&a.data[0], &b.data[0], a.data.length() * sizeof(b.data[0])) == 0);
}

template <class T>
T sample(CORBA::ULong length, std::mt19937& rng) {
  T value;
  value.tm.sec = rng();
  value.tm.nsec = rng();
  value.data.length(length);
  for (CORBA::ULong i = 0; i < length; ++i) value.data[i] = static_cast<int>(rng() % 1000) - 500;
  return value;
}

// A payload made from a valid encoding by one of the mutations, or plain
// random bytes.
Bytes mutate(const Bytes& valid, std::mt19937& rng) {
  Bytes bytes = valid;
  auto any_byte = [&rng] { return static_cast<unsigned char>(rng()); };
  switch (rng() % 7) {
    case 0:  // flip a few bytes
      for (unsigned n = 1 + rng() % 3; n > 0 && !bytes.empty(); --n) {
        bytes[rng() % bytes.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
      }
      break;
    case 1:  // truncate
      bytes.resize(bytes.empty() ? 0 : rng() % bytes.size());
      break;
    case 2:  // extend
      for (unsigned n = 1 + rng() % 16; n > 0; --n) bytes.push_back(any_byte());
      break;
    case 3: {  // a huge or random sequence length
      // 0x20000000 and 0x40000000 elements overflow a 32-bit size check.
      const std::uint32_t lengths[] = {0xFFFFFFFFu, 0x80000000u, 0x40000000u,
                                       0x20000000u, 0x1FFFFFFFu, static_cast<std::uint32_t>(rng())};
      const std::uint32_t length = lengths[rng() % 6];
      if (bytes.size() >= 12) std::memcpy(&bytes[8], &length, 4);
      break;
    }
    case 4:  // the length off by a little
      if (bytes.size() >= 12) {
        std::uint32_t length;
        std::memcpy(&length, &bytes[8], 4);
        length += static_cast<std::uint32_t>(rng() % 5) - 2;
        std::memcpy(&bytes[8], &length, 4);
      }
      break;
    case 5:  // random bytes
      bytes.resize(rng() % 96);
      for (unsigned char& b : bytes) b = any_byte();
      break;
    default:  // unchanged: the valid sample itself
      break;
  }
  return bytes;
}

template <class T>
void fuzz(int rounds, std::uint32_t seed) {
  portstest::startManager();
  T value;
  RTC::InPort<T> port("fuzz", value);
  RTC::ConnectorProfile prof = portstest::profile({port.getPortRef()}, portstest::pushEntries());
  ASSERT_EQ(RTC::RTC_OK, port.connect(prof));
  CORBA::Object_var object = portstest::orb()->string_to_object(
      portstest::stringEntry(prof.properties, "dataport.corba_cdr.inport_ior").c_str());
  OpenRTM::InPortCdr_var receiver = OpenRTM::InPortCdr::_narrow(object);

  std::mt19937 rng(seed);
  const CORBA::ULong lengths[] = {0, 1, 2, 3, 23};
  std::vector<Bytes> valid;
  for (CORBA::ULong length : lengths) valid.push_back(encode(sample<T>(length, rng)));

  T expected = sample<T>(23, rng);
  const Bytes first = encode(expected);
  OpenRTM::CdrData data;
  data.length(static_cast<CORBA::ULong>(first.size()));
  std::memcpy(data.get_buffer(), first.data(), first.size());
  ASSERT_EQ(OpenRTM::PORT_OK, receiver->put(data));
  ASSERT_TRUE(port.read());

  int accepted = 0;
  for (int round = 0; round < rounds; ++round) {
    const Bytes payload = mutate(valid[rng() % valid.size()], rng);
    data.length(static_cast<CORBA::ULong>(payload.size()));
    if (!payload.empty()) std::memcpy(data.get_buffer(), payload.data(), payload.size());
    const OpenRTM::PortStatus status = receiver->put(data);
    if (status == OpenRTM::PORT_OK) {
      ++accepted;
      ASSERT_TRUE(RTC::cdrDecode(payload.data(), payload.size(), true, expected))
          << "round " << round << ": accepted a payload that does not decode";
    } else {
      ASSERT_EQ(OpenRTM::PORT_ERROR, status) << "round " << round;
    }
    ASSERT_TRUE(port.read()) << "round " << round;
    ASSERT_TRUE(same(expected, value)) << "round " << round << ", status " << status;
  }
  EXPECT_GT(accepted, rounds / 10) << "the mutations should leave some payloads valid";
  EXPECT_LT(accepted, rounds / 2) << "most mutations should break the payload";
  port.disconnect_all();
}

TEST(PortFuzzTest, TimedDoubleSeqPayloads) { fuzz<RTC::TimedDoubleSeq>(60000, 20240611u); }

TEST(PortFuzzTest, TimedLongSeqPayloads) { fuzz<RTC::TimedLongSeq>(60000, 19700101u); }

}  // namespace
