/*
 * Numbers objects by the lowest free slot: with 0, 1 and 2 taken, deleting 1 nulls that slot, and
 * the next object gets "1" again.
 */
#include <rtm/NumberingPolicy.h>

#include <coil/stringutil.h>

namespace RTC {

std::string DefaultNumberingPolicy::onCreate(void* obj) {
  for (size_t i = 0; i < m_objects.size(); ++i) {
    if (m_objects[i] == 0) {
      m_objects[i] = obj;
      return coil::otos(i);
    }
  }
  m_objects.push_back(obj);
  return coil::otos(m_objects.size() - 1);
}

void DefaultNumberingPolicy::onDelete(void* obj) {
  for (void*& slot : m_objects) {
    if (slot == obj) {
      slot = 0;
      return;
    }
  }
}

}  // namespace RTC
