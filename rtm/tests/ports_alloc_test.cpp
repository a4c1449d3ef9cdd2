// A connected out-port and in-port allocate nothing in the steady state:
// write() and read() of fixed-size samples reuse the storage of the first
// cycles, on every subscription type, also with image-sized samples that a
// publisher thread sends from storage the port lends it, and with several
// flush connections whose puts run on their senders' threads.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <rtm/InPort.h>
#include <rtm/OutPort.h>

#include "ports_support.h"
#include "testsupport/allocation_counter.h"

namespace {

TEST(PortAllocationTest, SteadyStateCyclesAllocateNothing) {
  portstest::startManager();
  struct Row {
    const char* name;
    const char* subscription;
    CORBA::ULong length;
    int readers;
  };
  const std::vector<Row> rows = {{"flush, 23 joints", "flush", 23, 1},
                                 {"flush to three readers at once, 23 joints", "flush", 23, 3},
                                 {"new, 23 joints", "new", 23, 1},
                                 {"new, 2.4 MB image", "new", 307200, 1},
                                 {"periodic at 100 Hz, 2.4 MB image", "periodic", 307200, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RTC::TimedDoubleSeq out_value;
    std::vector<RTC::TimedDoubleSeq> in_values(static_cast<std::size_t>(row.readers));
    RTC::OutPort<RTC::TimedDoubleSeq> out("out", out_value);
    std::vector<std::unique_ptr<RTC::InPort<RTC::TimedDoubleSeq>>> ins;
    for (RTC::TimedDoubleSeq& in_value : in_values) {
      ins.emplace_back(new RTC::InPort<RTC::TimedDoubleSeq>("in", in_value));
      portstest::Entries entries = portstest::pushEntries(row.subscription);
      entries.push_back({"dataport.publisher.push_rate", "100"});
      RTC::ConnectorProfile prof =
          portstest::profile({out.getPortRef(), ins.back()->getPortRef()}, entries);
      ASSERT_EQ(RTC::RTC_OK, out.connect(prof));
    }
    out_value.data.length(row.length);
    // A cycle at 1 kHz, so that a publisher thread keeps up as it would;
    // true when every reader got a new sample.
    int i = 0;
    auto cycle = [&] {
      out_value.tm.sec = static_cast<CORBA::ULong>(i++);
      out.write();
      bool fresh = true;
      for (auto& in : ins) fresh = in->read() && fresh;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return fresh;
    };
    // Warm-up: the sample vectors circulate between the writer, the buffer's
    // slots and a publisher thread, and each grows once to the sample size.
    // A slow publisher thread (as under a sanitizer) brings its first, still
    // empty, vector in late: wait for its first two samples, then let that
    // vector come round to the writer once.
    int samples = 0;
    while (i < 50 || (samples < 2 && i < 1000)) samples += cycle() ? 1 : 0;
    for (int k = 0; k < 20; ++k) cycle();
    const int last = i + 249;
    EXPECT_EQ(0, testsupport::allocationsDuring([&] {
                while (i <= last) cycle();
              }));
    for (const RTC::TimedDoubleSeq& in_value : in_values) {
      EXPECT_EQ(row.length, in_value.data.length());
      if (std::string(row.subscription) == "flush") {
        EXPECT_EQ(static_cast<CORBA::ULong>(last), in_value.tm.sec);
      }
    }
    out.disconnect_all();
  }
}

}  // namespace
