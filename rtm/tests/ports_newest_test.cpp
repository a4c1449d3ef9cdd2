// A "new" publisher sends from its own thread and asks for a sample only
// when it is ready for one, so writing an image-sized sample while the
// consumer is busy costs no encoding; what the consumer gets once it is
// free is the newest sample. The policies that need every sample still
// queue each one.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <rtm/OutPort.h>

#include "testsupport/process.h"

#include "ports_support.h"

namespace {

using portstest::Entries;

const CORBA::ULong kImage = 307200;

// An InPortCdr whose put() waits while its gate is closed and records the
// time stamp (tm.sec, the first four bytes) of every sample it is sent.
class GatedReceiver : public virtual POA_OpenRTM::InPortCdr,
                      public virtual PortableServer::RefCountServantBase {
 public:
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++entered_;
    gate_.wait(lock, [this] { return open_; });
    const CORBA::Octet* b = data.get_buffer();
    seconds_.push_back(data.length() < 4 ? 0 : b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
    return OpenRTM::PORT_OK;
  }
  void setOpen(bool open) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      open_ = open;
    }
    gate_.notify_all();
  }
  void reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    entered_ = 0;
    seconds_.clear();
  }
  int entered() {
    std::lock_guard<std::mutex> guard(mutex_);
    return entered_;
  }
  std::vector<unsigned long> seconds() {
    std::lock_guard<std::mutex> guard(mutex_);
    return seconds_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = true;
  int entered_ = 0;
  std::vector<unsigned long> seconds_;
};

// Shows how many samples the port has encoded.
class CountingOutPort : public RTC::OutPort<RTC::TimedDoubleSeq> {
 public:
  using RTC::OutPort<RTC::TimedDoubleSeq>::OutPort;
  using RTC::OutPortBase::encodedSamples;
};

class PortNewestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portstest::startManager();
    value_.data.length(kImage);
  }
  void TearDown() override {
    receiver_.servant().setOpen(true);
    out_.disconnect_all();
  }

  void connect(Entries entries) {
    entries.push_back({"dataport.corba_cdr.inport_ior", receiver_.ior()});
    RTC::ConnectorProfile prof = portstest::profile({out_.getPortRef()}, entries);
    ASSERT_EQ(RTC::RTC_OK, out_.connect(prof));
  }
  bool write(CORBA::ULong sec) {
    value_.tm.sec = sec;
    return out_.write();
  }
  // Writes `sec` once a millisecond, as a cycle writes its latest value,
  // until the publisher has taken it.
  bool writeUntilTaken(CORBA::ULong sec) {
    const unsigned long encoded = out_.encodedSamples();
    return testsupport::waitFor(
        [&] {
          write(sec);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return out_.encodedSamples() > encoded;
        },
        10);
  }
  GatedReceiver& receiver() { return receiver_.servant(); }

  RTC::TimedDoubleSeq value_;
  CountingOutPort out_{"image_out", value_};
  portstest::Activated<GatedReceiver> receiver_;
};

TEST_F(PortNewestTest, BusyConsumerCostsNoEncodingAndThenGetsTheNewestSample) {
  Entries periodic = portstest::pushEntries("periodic");
  periodic.push_back({"dataport.publisher.push_rate", "10"});
  struct Row {
    const char* name;
    Entries entries;
  };
  const std::vector<Row> rows = {{"new", portstest::pushEntries("new")},
                                 {"periodic at 10 Hz", periodic}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    receiver().reset();
    connect(row.entries);
    if (HasFatalFailure()) return;
    const unsigned long encoded = out_.encodedSamples();

    // The first sample goes out; the consumer holds on to it.
    receiver().setOpen(false);
    ASSERT_TRUE(writeUntilTaken(1));
    ASSERT_TRUE(testsupport::waitFor([&] { return receiver().entered() == 1; }, 10));
    for (CORBA::ULong sec = 2; sec <= 100; ++sec) {
      ASSERT_TRUE(write(sec)) << "a superseded sample counts as delivered";
      ASSERT_EQ(RTC::DataPortStatus::PORT_OK, out_.getStatus(0));
    }
    EXPECT_EQ(encoded + 1, out_.encodedSamples()) << "samples encoded for a busy consumer";

    // Once free, the consumer takes the newest sample written from then on,
    // not an older one.
    receiver().setOpen(true);
    ASSERT_TRUE(writeUntilTaken(101));
    EXPECT_EQ(encoded + 2, out_.encodedSamples());
    ASSERT_TRUE(testsupport::waitFor([&] { return receiver().seconds().size() == 2; }, 10));
    EXPECT_EQ((std::vector<unsigned long>{1, 101}), receiver().seconds());

    // Disconnecting while the publisher is inside put() waits for the call
    // and frees nothing it still uses.
    receiver().setOpen(false);
    ASSERT_TRUE(writeUntilTaken(102));
    ASSERT_TRUE(testsupport::waitFor([&] { return receiver().entered() == 3; }, 10));
    std::thread disconnecting([&] { out_.disconnect_all(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    receiver().setOpen(true);
    disconnecting.join();
    EXPECT_EQ(0u, out_.connectorCount());
    EXPECT_FALSE(write(103));
    EXPECT_EQ((std::vector<unsigned long>{1, 101, 102}), receiver().seconds());
  }
}

TEST_F(PortNewestTest, PolicyAllQueuesEverySample) {
  Entries entries = portstest::pushEntries("new");
  entries.push_back({"dataport.publisher.push_policy", "all"});
  connect(entries);
  if (HasFatalFailure()) return;
  receiver().setOpen(false);
  for (CORBA::ULong sec = 1; sec <= 5; ++sec) EXPECT_TRUE(write(sec));
  receiver().setOpen(true);
  ASSERT_TRUE(testsupport::waitFor([&] { return receiver().seconds().size() == 5; }, 10));
  EXPECT_EQ((std::vector<unsigned long>{1, 2, 3, 4, 5}), receiver().seconds());
  EXPECT_EQ(5u, out_.encodedSamples());
}

}  // namespace
