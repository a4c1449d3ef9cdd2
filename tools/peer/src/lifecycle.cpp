/*
 * Sends lifecycle requests to a component and turns any return code other than RTC_OK into a
 * Failure. Activate, deactivate and reset go through the execution context, while exit goes to the
 * component itself.
 */
#include <peer/lifecycle.h>

#include <peer/failure.h>

namespace peer {

const char* requestCall(Request request) {
  return request == Request::kActivate     ? "activate_component"
         : request == Request::kDeactivate ? "deactivate_component"
                                           : "reset_component";
}

void request(Context& context, Request request, const std::string& label) {
  // Any value other than the first two is treated as a reset, here and in requestCall.
  RTC::ReturnCode_t rc = request == Request::kActivate     ? context.activate()
                         : request == Request::kDeactivate ? context.deactivate()
                                                           : context.reset();
  if (rc != RTC::RTC_OK) {
    // The state is asked for after the refusal, so the message shows the component as it is at
    // that later moment.
    throw Failure(std::string(requestCall(request)) + " of " + label + " returned " +
                  returnCodeName(rc) + " (it is " + stateName(context.state()) + ")");
  }
}

void exitComponent(RTC::RTObject_ptr component, const std::string& label) {
  RTC::ReturnCode_t rc = remote(label + ": exit", [&] { return component->exit(); });
  if (rc != RTC::RTC_OK) throw Failure("exit of " + label + " returned " + returnCodeName(rc));
}

}  // namespace peer
