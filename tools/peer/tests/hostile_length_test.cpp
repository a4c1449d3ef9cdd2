// A sample whose sequence length promises more than its bytes hold is
// refused before the decoder allocates for it. The program replaces
// operator new to see the largest block asked for while decoding.
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include <peer/cdr_codec.h>

namespace {

std::atomic<std::size_t> g_largest{0};

void* allocate(std::size_t size) {
  std::size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace peer {
namespace {

OpenRTM::CdrData bytesOf(const std::vector<unsigned char>& octets) {
  OpenRTM::CdrData data;
  data.length(static_cast<CORBA::ULong>(octets.size()));
  for (std::size_t i = 0; i < octets.size(); ++i) data[static_cast<CORBA::ULong>(i)] = octets[i];
  return data;
}

// 0x20000000 doubles are 4 GiB, a size that wraps to 0 in 32 bits; the
// lengths of the other element sizes wrap the same way.
TEST(HostileLength, RefusedWithoutAllocating) {
  struct Row {
    const char* type;
    std::vector<unsigned char> bytes;
  };
  const Row rows[] = {
      {"TimedDoubleSeq", {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0}},
      {"TimedDoubleSeq",
       {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"TimedLongSeq", {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0}},
      {"TimedShortSeq", {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.type) + ", " + std::to_string(r.bytes.size()) + " bytes");
    std::unique_ptr<SampleCodec> codec = SampleCodec::forType(r.type);
    ASSERT_TRUE(codec);
    const OpenRTM::CdrData bytes = bytesOf(r.bytes);
    Sample sample;
    g_largest = 0;
    EXPECT_FALSE(codec->decode(bytes, sample));
    EXPECT_LT(g_largest.load(), 1u << 20) << "bytes allocated at once";
    EXPECT_TRUE(sample.values.empty());
  }
}

}  // namespace
}  // namespace peer
