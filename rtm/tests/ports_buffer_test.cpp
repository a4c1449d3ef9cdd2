// The in-port's ring buffer: full and empty policies, settings, and the
// swap hand-off that keeps the lock short.
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../src/dataport/CdrRingBuffer.h"

namespace {

using RTC::BufferStatus;
using RTC::CdrRingBuffer;

// Four copies of one tag byte. The tests tag samples with the number of the write, so a sample
// read back tells which write it came from and whether its bytes stayed together.
std::vector<unsigned char> sample(unsigned char tag) { return std::vector<unsigned char>(4, tag); }

// Setting the same key twice would leave one value, since the pairs go into a property set. An
// empty list gives properties without entries, which is how the rows ask for the defaults.
coil::Properties settings(const std::vector<std::pair<std::string, std::string>>& entries) {
  coil::Properties prop;
  for (const auto& entry : entries) prop.setProperty(entry.first, entry.second);
  return prop;
}

TEST(CdrRingBufferTest, FullPolicies) {
  const BufferStatus::Enum ok = BufferStatus::BUFFER_OK;
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<BufferStatus::Enum> write_results;  // one per write, in order
    std::vector<unsigned char> read_back;           // tags in read order
  };
  // Tags count the writes from 1. In the default row ten writes meet 8 slots: writes 9 and 10 push
  // out tags 1 and 2, and 3 to 10 remain. A refused or timed-out write leaves the stored samples
  // as they were, so those rows read back 1 and 2.
  const std::vector<Row> rows = {
      {"default overwrite drops the oldest",
       {},
       {ok, ok, ok, ok, ok, ok, ok, ok, ok, ok},
       {3, 4, 5, 6, 7, 8, 9, 10}},
      {"explicit overwrite",
       {{"length", "2"}, {"write.full_policy", "overwrite"}},
       {ok, ok, ok},
       {2, 3}},
      {"do_nothing refuses",
       {{"length", "2"}, {"write.full_policy", "do_nothing"}},
       {ok, ok, BufferStatus::BUFFER_FULL, BufferStatus::BUFFER_FULL},
       {1, 2}},
      {"block times out",
       {{"length", "2"}, {"write.full_policy", "block"}, {"write.timeout", "0.02"}},
       {ok, ok, BufferStatus::TIMEOUT},
       {1, 2}},
      {"policy text is case-insensitive",
       {{"length", "1"}, {"write.full_policy", " DO_NOTHING "}},
       {ok, BufferStatus::BUFFER_FULL},
       {1}},
      {"bad length keeps 8",
       {{"length", "-3"}},
       {ok, ok, ok, ok, ok, ok, ok, ok, ok},
       {2, 3, 4, 5, 6, 7, 8, 9}},
      {"zero length keeps 8",
       {{"length", "0"}, {"write.full_policy", "do_nothing"}},
       {ok, ok, ok, ok, ok, ok, ok, ok, BufferStatus::BUFFER_FULL},
       {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CdrRingBuffer buffer;
    buffer.init(settings(row.settings));
    for (std::size_t i = 0; i < row.write_results.size(); ++i) {
      SCOPED_TRACE("write " + std::to_string(i + 1));
      // A new vector for each write, because write() takes it by non-const reference and may leave
      // other storage and contents in it.
      std::vector<unsigned char> bytes = sample(static_cast<unsigned char>(i + 1));
      EXPECT_EQ(row.write_results[i], buffer.write(bytes, true));
    }
    std::vector<unsigned char> got;
    bool little = false;
    for (unsigned char tag : row.read_back) {
      ASSERT_EQ(BufferStatus::BUFFER_OK, buffer.read(got, little));
      EXPECT_EQ(sample(tag), got);
    }
    // One read more than the row lists. It proves that no further sample was kept, which the loop
    // above would not notice.
    EXPECT_EQ(BufferStatus::BUFFER_EMPTY, buffer.read(got, little));
  }
}

// A port's own settings: init() cuts a length beyond 1024 to the bound and
// keeps the default for one that means nothing.
TEST(CdrRingBufferTest, Bounds) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::size_t length;  // after init()
  };
  // 1024 and 1025 pin the bound from both sides. A number that fits a long but is too large is cut
  // to 1024, while one that does not fit is treated like text and leaves 8.
  const std::vector<Row> rows = {
      {"no settings", {}, 8},
      {"length 1024", {{"length", "1024"}}, 1024},
      {"length 1025", {{"length", "1025"}}, 1024},
      {"length 2000000000", {{"length", "2000000000"}}, 1024},
      {"length past a long", {{"length", "99999999999999999999999"}}, 8},
      {"length that is no number", {{"length", "many"}}, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CdrRingBuffer buffer;
    buffer.init(settings(row.settings));
    EXPECT_EQ(row.length, buffer.length());
  }
}

TEST(CdrRingBufferTest, EmptyPolicies) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    BufferStatus::Enum expected;
  };
  const std::vector<Row> rows = {
      {"readback leaves the repeat to the reader", {}, BufferStatus::BUFFER_EMPTY},
      {"do_nothing", {{"read.empty_policy", "do_nothing"}}, BufferStatus::BUFFER_EMPTY},
      {"block times out",
       {{"read.empty_policy", "block"}, {"read.timeout", "0.02"}},
       BufferStatus::TIMEOUT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CdrRingBuffer buffer;
    buffer.init(settings(row.settings));
    std::vector<unsigned char> got;
    bool little = false;
    // Three outcomes share two codes: with readback the buffer itself reports empty at once, as
    // with do_nothing, and only a blocking read that waited out its 0.02 s reports a timeout.
    EXPECT_EQ(row.expected, buffer.read(got, little));
    EXPECT_TRUE(got.empty());
  }
}

TEST(CdrRingBufferTest, BlockingReadWakesOnWrite) {
  CdrRingBuffer buffer;
  buffer.init(settings({{"read.empty_policy", "block"}, {"read.timeout", "5"}}));
  // The delay gives the main thread time to enter read() and wait there. The 5 s limit only bounds
  // the test if the wake-up never comes.
  std::thread writer([&buffer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<unsigned char> bytes = sample(7);
    // Written with false while the reader's flag starts as true, so the check at the end shows
    // that the byte order travels with the sample.
    buffer.write(bytes, false);
  });
  std::vector<unsigned char> got;
  bool little = true;
  EXPECT_EQ(BufferStatus::BUFFER_OK, buffer.read(got, little));
  // The read above is checked with EXPECT and not ASSERT so that this join is always reached:
  // returning with a joinable std::thread would end the program.
  writer.join();
  EXPECT_EQ(sample(7), got);
  EXPECT_FALSE(little);
}

TEST(CdrRingBufferTest, InitEmptiesTheBuffer) {
  CdrRingBuffer buffer;
  std::vector<unsigned char> bytes = sample(1);
  buffer.write(bytes, true);
  buffer.init(settings({{"length", "3"}}));
  EXPECT_EQ(0u, buffer.readable());
  EXPECT_EQ(3u, buffer.length());
}

// Storage circulates: once every vector has grown to the sample size, the
// writer's and the reader's vectors keep their capacity across swaps.
TEST(CdrRingBufferTest, SwapsRecycleStorage) {
  CdrRingBuffer buffer;
  buffer.init(settings({{"length", "2"}}));
  std::vector<unsigned char> writer;
  std::vector<unsigned char> reader;
  bool little = true;
  // Four vectors circulate here: the writer's, the reader's and one for each of the two slots.
  // Eight rounds let each of them pass through the writer and grow to 4096 bytes before anything
  // is measured.
  for (int warm = 0; warm < 8; ++warm) {
    writer.assign(4096, 1);
    buffer.write(writer, true);
    buffer.read(reader, little);
  }
  for (int i = 0; i < 50; ++i) {
    // Taken before assign(): a vector with capacity for 4096 bytes keeps its data pointer, so a
    // changed pointer means that the swap handed the writer a vector that was too small.
    const unsigned char* reused = writer.data();
    writer.assign(4096, static_cast<unsigned char>(i));
    EXPECT_EQ(reused, writer.data()) << "write " << i << " reallocated";
    buffer.write(writer, true);
    ASSERT_EQ(BufferStatus::BUFFER_OK, buffer.read(reader, little));
    EXPECT_GE(writer.capacity(), 4096u);
  }
}

}  // namespace
