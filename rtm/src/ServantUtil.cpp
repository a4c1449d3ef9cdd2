/*
 * Takes a servant out of its POA and polls its reference count until the calls still running in it
 * have let go.
 */
#include "ServantUtil.h"

#include <chrono>
#include <thread>

namespace RTC {

bool deactivateServant(PortableServer::POA_ptr poa, PortableServer::Servant servant) {
  try {
    PortableServer::ObjectId_var id = poa->servant_to_id(servant);
    poa->deactivate_object(id);
    return true;
  } catch (const CORBA::Exception&) {
    return false;
  }
}

bool waitReleased(PortableServer::Servant servant, double timeout_s) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  // The count is tested before the deadline, so even a zero timeout succeeds when a single
  // reference is left.
  while (servant->_refcount_value() > 1) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace RTC
