// The life-cycle requests our tools make on a component, each refused with
// one message whoever asks: activate, deactivate and reset in one of its
// execution contexts ("activate_component of <label> returned
// PRECONDITION_NOT_MET (it is Active)"), and exit.
#ifndef PEER_LIFECYCLE_H
#define PEER_LIFECYCLE_H

#include <string>

#include <peer/component.h>

namespace peer {

enum class Request { kActivate, kDeactivate, kReset };

const char* requestCall(Request request);  // "activate_component", ...

// Failure unless the context answers RTC_OK.
void request(Context& context, Request request, const std::string& label);
// Failure unless the component's exit() answers RTC_OK.
void exitComponent(RTC::RTObject_ptr component, const std::string& label);

}  // namespace peer

#endif
