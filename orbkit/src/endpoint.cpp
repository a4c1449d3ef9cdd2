/*
 * Reads the address out of the reference's own data without calling the object, so it works for a
 * peer that is down.
 */
#include <orbkit/endpoint.h>

#include <omniORB4/IIOP.h>
#include <omniORB4/omniIOR.h>

namespace orbkit {

std::string endpointOf(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj)) return "";
  // _getIOR hands over a counted reference, which the release() at the end gives back; the catch
  // inside the loop keeps a bad profile from skipping it.
  omniIOR* ior = obj->_PR_getobj()->_getIOR();
  std::string address;
  const IOP::TaggedProfileList& profiles = ior->iopProfiles();
  for (CORBA::ULong i = 0; i < profiles.length() && address.empty(); ++i) {
    if (profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    try {
      IIOP::ProfileBody body;
      IIOP::unmarshalProfile(profiles[i], body);
      address = std::string(body.address.host.in()) + ":" + std::to_string(body.address.port);
    } catch (const CORBA::Exception&) {
      // A malformed profile: look at the next one.
    }
  }
  ior->release();
  return address;
}

}  // namespace orbkit
