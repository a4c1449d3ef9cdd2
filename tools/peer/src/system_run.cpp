/*
 * Builds a plan step, runs a call so that a Failure ends up in its step instead of stopping the
 * caller, and removes a connector by id. An undo can thus wrap disconnect in attempt and carry on
 * when one part fails.
 */
#include "system_run.h"

namespace peer {
namespace engine {

Step makeStep(StepKind kind, const std::string& component, const std::string& subject,
              const std::string& value, const std::string& was, const std::string& where,
              int line) {
  Step step;
  step.kind = kind;
  step.component = component;
  step.subject = subject;
  step.value = value;
  step.was = was;
  step.where = where;
  step.line = line;
  return step;
}

// Appends the step with the outcome of the call.
void attempt(std::vector<Step>& out, Step step, const std::function<void()>& call) {
  // Only Failure is caught; another exception would leave before the step is appended.
  try {
    call();
    step.outcome = Outcome::Done;
  } catch (const Failure& e) {
    step.outcome = Outcome::Failed;
    step.error = e.what();
  }
  out.push_back(step);
}

void disconnect(const PortInfo& port, const std::string& id, const std::string& what) {
  RTC::ReturnCode_t rc =
      remote(port.label + ": disconnect", [&] { return port.ref->disconnect(id.c_str()); });
  if (rc != RTC::RTC_OK) {
    throw Failure("disconnecting " + what + " (" + id + ") failed: " + returnCodeName(rc));
  }
}

}  // namespace engine
}  // namespace peer
