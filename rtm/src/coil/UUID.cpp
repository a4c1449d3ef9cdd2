/*
 * Makes random version 4 UUIDs as text.
 */
#include <coil/UUID.h>

#include <cstdio>
#include <random>

namespace coil {

UUID::UUID() {
  // One device per thread, so that threads share no generator and it is not set up again for each
  // UUID.
  static thread_local std::random_device device;
  unsigned char bytes[16];
  for (int i = 0; i < 16; i += 4) {
    unsigned int word = device();
    for (int j = 0; j < 4; ++j) {
      // Takes the word from its low byte up: 0x11223344 gives 44, 33, 22, 11.
      bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
  }
  // Only the top bits are fixed: 0xff becomes 0x4f here and 0xbf in byte 8.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::snprintf(m_text, sizeof m_text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

std::string createUUID() { return UUID().to_string(); }

}  // namespace coil
