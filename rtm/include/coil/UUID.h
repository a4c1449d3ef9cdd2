// Random (version 4) UUIDs in their 36-character text form, e.g.
// "3f2b8c1e-9d4a-4e7b-b1c2-0a9f8e7d6c5b", drawn from the system's random
// device.
#ifndef COIL_UUID_H
#define COIL_UUID_H

#include <string>

namespace coil {

class UUID {
 public:
  // A new random UUID.
  UUID();
  // The 36-character text, valid as long as the object.
  const char* to_string() const { return m_text; }

 private:
  char m_text[37];
};

class UUID_Generator {
 public:
  void init() {}
  // A new UUID owned by the caller. The arguments are accepted for
  // compatibility; the UUID is always a random one.
  UUID* generateUUID(int, int) { return new UUID(); }
};

// The text of a new random UUID.
std::string createUUID();

}  // namespace coil

#endif
