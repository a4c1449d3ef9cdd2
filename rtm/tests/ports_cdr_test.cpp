// What goes on the wire: the bytes OutPort::write sends, how InPort::read
// decodes them, and what a receiver does with bytes that are not one
// well-formed sample.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <rtm/InPort.h>
#include <rtm/OutPort.h>

#include "ports_support.h"

namespace {

using portstest::Bytes;

// Reads digit pairs and skips the spaces that group them: "F8 3F" gives the bytes 0xF8 and 0x3F. A
// single digit left at the end is dropped, since the loop needs two characters to go on.
Bytes hex(const char* text) {
  Bytes bytes;
  for (const char* p = text; p[0] != 0 && p[1] != 0;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return bytes;
}

// The bytes one write() of `value` puts on a flush connection, as a raw
// receiver sees them.
template <class T>
Bytes sentBytes(T value) {
  portstest::startManager();
  portstest::Activated<portstest::CaptureReceiver> receiver;
  // The port sends from the variable it is bound to, so the variable is declared first and
  // outlives the port.
  T bound = value;
  RTC::OutPort<T> port("out", bound);
  portstest::Entries entries = portstest::pushEntries("flush");
  entries.push_back({"dataport.corba_cdr.inport_ior", receiver.ior()});
  RTC::ConnectorProfile prof = portstest::profile({port.getPortRef()}, entries);
  EXPECT_EQ(RTC::RTC_OK, port.connect(prof));
  EXPECT_TRUE(port.write());
  port.disconnect_all();
  const std::vector<Bytes> received = receiver.servant().received();
  receiver.withdraw();
  // With no sample, or more than one, the result is empty, so the size check in the caller fails
  // instead of comparing the wrong sample.
  return received.size() == 1 ? received[0] : Bytes();
}

RTC::TimedDoubleSeq doubles(CORBA::ULong sec, CORBA::ULong nsec, std::vector<double> data) {
  RTC::TimedDoubleSeq value;
  value.tm.sec = sec;
  value.tm.nsec = nsec;
  value.data.length(static_cast<CORBA::ULong>(data.size()));
  for (CORBA::ULong i = 0; i < data.size(); ++i) value.data[i] = data[i];
  return value;
}

TEST(PortCdrTest, WriteSendsLittleEndianCdrWithoutHeader) {
  RTC::TimedLongSeq longs;
  longs.tm.sec = 1;
  longs.tm.nsec = 2;
  longs.data.length(2);
  longs.data[0] = -1;
  longs.data[1] = 7;
  RTC::TimedDouble single;
  single.tm.sec = 3;
  single.tm.nsec = 4;
  single.data = 0.5;

  struct Row {
    const char* name;
    Bytes sent;
    Bytes expected;
    std::vector<std::size_t> padding;  // offsets of padding, which may hold anything
  };
  // In the first row bytes 0 to 7 hold the time and 8 to 11 the element count 1. CDR aligns a
  // double to 8 bytes, so 12 to 15 are padding and 1.5 starts at 16. The empty sequence needs no
  // padding, and in TimedDouble the value follows the time at offset 8, already aligned.
  const std::vector<Row> rows = {
      {"TimedDoubleSeq with one element",
       sentBytes(doubles(1, 2, {1.5})),
       hex("01000000 02000000 01000000 00000000 000000000000F83F"),
       {12, 13, 14, 15}},
      {"TimedDoubleSeq empty", sentBytes(doubles(1, 2, {})), hex("01000000 02000000 00000000"), {}},
      {"TimedLongSeq", sentBytes(longs), hex("01000000 02000000 02000000 FFFFFFFF 07000000"), {}},
      {"TimedDouble", sentBytes(single), hex("03000000 04000000 000000000000E03F"), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.expected.size(), row.sent.size());
    Bytes sent = row.sent;
    for (std::size_t offset : row.padding) sent[offset] = row.expected[offset];
    EXPECT_EQ(row.expected, sent);
  }
}

// An in-port with one push connection made on its own, and the receiver
// that connection created.
class InPortFixture : public ::testing::Test {
 protected:
  void SetUp() override { portstest::startManager(); }

  // The in-port adds its receiver's IOR to the profile during connect(), and the reference is made
  // from that text as a remote peer would do it. The returned pointer still belongs to receiver_:
  // callers must not release it, and it is invalid after the next connect().
  OpenRTM::InPortCdr_ptr connect(const portstest::Entries& extra = {}) {
    portstest::Entries entries = portstest::pushEntries();
    entries.insert(entries.end(), extra.begin(), extra.end());
    RTC::ConnectorProfile prof = portstest::profile({port_.getPortRef()}, entries);
    EXPECT_EQ(RTC::RTC_OK, port_.connect(prof));
    CORBA::Object_var object = orb()->string_to_object(
        portstest::stringEntry(prof.properties, "dataport.corba_cdr.inport_ior").c_str());
    receiver_ = OpenRTM::InPortCdr::_narrow(object);
    return receiver_.in();
  }

  static CORBA::ORB_ptr orb() { return portstest::orb(); }

  OpenRTM::PortStatus put(const Bytes& bytes) {
    OpenRTM::CdrData data(static_cast<CORBA::ULong>(bytes.size()));
    data.length(static_cast<CORBA::ULong>(bytes.size()));
    // The data pointer of an empty vector may be null, which memcpy must not get even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(data.get_buffer(), bytes.data(), bytes.size());
    return receiver_->put(data);
  }

  void TearDown() override { port_.disconnect_all(); }

  // Declared before port_, which binds to it, so that it is constructed first and destroyed last.
  RTC::TimedDoubleSeq value_;
  RTC::InPort<RTC::TimedDoubleSeq> port_{"in", value_};
  OpenRTM::InPortCdr_var receiver_;
};

const Bytes kOneAndAHalf = hex("01000000 02000000 01000000 00000000 000000000000F83F");

TEST_F(InPortFixture, ReadWithoutConnectionLeavesTheVariable) {
  value_ = doubles(9, 9, {9.0});
  EXPECT_FALSE(port_.read());
  EXPECT_FALSE(port_.isNew());
  EXPECT_TRUE(port_.isEmpty());
  EXPECT_EQ(9u, value_.tm.sec);
  ASSERT_EQ(1u, value_.data.length());
}

TEST_F(InPortFixture, ReadsOldestFirstThenReadsTheLastAgain) {
  connect();
  value_ = doubles(9, 9, {9.0});
  EXPECT_FALSE(port_.read()) << "nothing has arrived yet";
  EXPECT_EQ(9u, value_.tm.sec);

  ASSERT_EQ(OpenRTM::PORT_OK, put(kOneAndAHalf));
  ASSERT_EQ(OpenRTM::PORT_OK, put(hex("05000000 06000000 00000000")));
  EXPECT_TRUE(port_.isNew());
  ASSERT_TRUE(port_.read());
  EXPECT_EQ(1u, value_.tm.sec);
  EXPECT_EQ(2u, value_.tm.nsec);
  ASSERT_EQ(1u, value_.data.length());
  EXPECT_EQ(1.5, value_.data[0]);
  ASSERT_TRUE(port_.read());
  EXPECT_EQ(5u, value_.tm.sec);
  EXPECT_EQ(0u, value_.data.length());
  EXPECT_FALSE(port_.isNew());

  // Overwritten so that the next read has to bring the last sample back, not just leave the
  // variable as it was.
  value_ = doubles(9, 9, {9.0});
  EXPECT_TRUE(port_.read()) << "the last sample is read again";
  EXPECT_EQ(5u, value_.tm.sec);
  EXPECT_EQ(0u, value_.data.length());
  EXPECT_FALSE(port_.isNew());
}

TEST_F(InPortFixture, DoNothingEmptyPolicyReturnsFalse) {
  coil::Properties prop;
  // The port's own settings use the key without the "dataport." prefix that a connector profile
  // has, and are given before the connection is made.
  prop.setProperty("buffer.read.empty_policy", "do_nothing");
  port_.init(prop);
  connect();
  ASSERT_EQ(OpenRTM::PORT_OK, put(kOneAndAHalf));
  EXPECT_TRUE(port_.read());
  EXPECT_FALSE(port_.read());
}

TEST_F(InPortFixture, FullBufferWithDoNothingAnswersBufferFull) {
  connect({{"dataport.buffer.length", "1"}, {"dataport.buffer.write.full_policy", "do_nothing"}});
  EXPECT_EQ(OpenRTM::PORT_OK, put(kOneAndAHalf));
  EXPECT_EQ(OpenRTM::BUFFER_FULL, put(kOneAndAHalf));
}

TEST_F(InPortFixture, BigEndianConnectionDecodesBigEndianBytes) {
  // The first name in the list decides: the same sample as kOneAndAHalf, with each field's bytes
  // reversed, decodes to 1.5.
  connect({{"dataport.serializer.cdr.endian", "big,little"}});
  ASSERT_EQ(OpenRTM::PORT_OK, put(hex("00000001 00000002 00000001 00000000 3FF8000000000000")));
  ASSERT_TRUE(port_.read());
  EXPECT_EQ(1u, value_.tm.sec);
  ASSERT_EQ(1u, value_.data.length());
  EXPECT_EQ(1.5, value_.data[0]);
}

TEST_F(InPortFixture, MalformedPutsAreRefusedAndLeaveTheDataAlone) {
  connect();
  ASSERT_EQ(OpenRTM::PORT_OK, put(kOneAndAHalf));
  ASSERT_TRUE(port_.read());

  Bytes trailing = kOneAndAHalf;
  trailing.push_back(0);
  Bytes random;
  // A fixed seed gives the same 64 bytes on every run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition.
  std::uint32_t state = 12345;
  for (int i = 0; i < 64; ++i) {
    state = state * 1103515245u + 12345u;
    random.push_back(static_cast<unsigned char>(state >> 24));
  }
  // Byte 8 is the lowest byte of the element count. With 0x9b the count is at least 155 whatever
  // the other three bytes are, and 155 doubles need 1240 bytes.
  random[8] = 0x9b;  // a length no 64-byte payload can hold
  // The overflow row has the count 0x20000000. Times 8 bytes that is 2 to the power of 32, which
  // is 0 in 32-bit arithmetic, so a length check done in 32 bits would accept it. The row before
  // it claims two elements but carries one.
  const std::vector<std::pair<const char*, Bytes>> rows = {
      {"empty", Bytes()},
      {"time only", hex("01000000 02000000")},
      {"truncated element", Bytes(kOneAndAHalf.begin(), kOneAndAHalf.end() - 1)},
      {"trailing byte", trailing},
      {"length larger than the rest", hex("01000000 02000000 02000000 00000000 000000000000F83F")},
      {"huge length", hex("01000000 02000000 FFFFFFFF 00000000 000000000000F83F")},
      {"length whose byte size overflows 32 bits", hex("01000000 02000000 00000020 00000000")},
      {"random bytes", random},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    EXPECT_EQ(OpenRTM::PORT_ERROR, put(row.second));
    // Refused bytes must not reach the buffer: nothing is new, and the read repeats the good
    // sample from before the loop.
    EXPECT_FALSE(port_.isNew());
    ASSERT_TRUE(port_.read());
    EXPECT_EQ(1u, value_.tm.sec);
    ASSERT_EQ(1u, value_.data.length());
    EXPECT_EQ(1.5, value_.data[0]);
  }
}

TEST_F(InPortFixture, ReceiverAnswersBothRepositoryIds) {
  OpenRTM::InPortCdr_ptr receiver = connect();
  EXPECT_TRUE(receiver->_is_a("IDL:OpenRTM/InPortCdr:1.0"));
  EXPECT_TRUE(receiver->_is_a("IDL:openrtm.aist.go.jp/OpenRTM/InPortCdr:1.0"));
  // Guards against a receiver that says yes to any id.
  EXPECT_FALSE(receiver->_is_a("IDL:OpenRTM/OutPortCdr:1.0"));
  CORBA::String_var ior = portstest::orb()->object_to_string(receiver);
  EXPECT_EQ("IDL:OpenRTM/InPortCdr:1.0", portstest::iorTypeId(std::string(ior)));
}

}  // namespace
