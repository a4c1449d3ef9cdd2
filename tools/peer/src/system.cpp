/*
 * Puts steps and their outcomes into words and sums up a Result. stepText phrases a step by
 * whether it is done, and failures() uses it to describe undo steps that failed. ok() and
 * failures() both draw on problems and failed steps, but only failures() looks at undo as well.
 */
#include <peer/system.h>

#include <algorithm>

namespace peer {

const char* stepKindName(StepKind kind) {
  switch (kind) {
    case StepKind::LoadModule:
      return "load";
    case StepKind::Create:
      return "create";
    case StepKind::Connect:
      return "connect";
    case StepKind::Replace:
      return "replace";
    case StepKind::Restore:
      return "restore";
    case StepKind::Disconnect:
      return "disconnect";
    case StepKind::Configure:
      return "set";
    case StepKind::ActivateSet:
      return "activate-set";
    case StepKind::Activate:
      return "activate";
    case StepKind::Deactivate:
      return "deactivate";
    case StepKind::Delete:
      return "delete";
    case StepKind::StartProcess:
      return "start";
    case StepKind::EndProcess:
      return "end";
  }
  // Reached only by a value outside the enumerators; the switch has no default, which lets a
  // compiler warn when a new kind is not handled.
  return "step";
}

// Only a Done step gets the past form; a failed one reads like a planned one. Setting gain of A
// from 1 to 2 reads "set A gain = 2 (now 1)" before and "set A gain = 2" once done, when the old
// value is no longer the present one.
std::string stepText(const Step& s) {
  const bool done = s.outcome == Outcome::Done;
  auto verb = [done](const char* planned, const char* past) {
    return std::string(done ? past : planned) + " ";
  };
  auto now = [done](const std::string& was) {
    return done || was.empty() ? std::string() : " (now " + was + ")";
  };
  switch (s.kind) {
    case StepKind::LoadModule:
      return verb("load", "loaded") + s.subject + " into " + s.where;
    case StepKind::Create:
      return verb("create", "created") + s.component + " (" + s.subject + ")";
    case StepKind::Connect:
      return verb("connect", "connected") + s.subject;
    case StepKind::Replace:
      return verb("replace", "replaced") + s.subject + " (" + s.was + " had other properties)";
    case StepKind::Restore:
      return verb("restore", "restored") + s.subject + " (" + s.value + ")";
    case StepKind::Disconnect:
      return verb("disconnect", "disconnected") + s.subject +
             (s.value.empty() ? std::string() : " (" + s.value + ")");
    case StepKind::Configure:
      return "set " + s.component + " " + s.subject + " = " + s.value + now(s.was);
    case StepKind::ActivateSet:
      return done ? "active set of " + s.component + ": " + s.subject
                  : "activate set " + s.subject + " of " + s.component + now(s.was);
    case StepKind::Activate:
      return verb("activate", "activated") + s.component;
    case StepKind::Deactivate:
      return verb("deactivate", "deactivated") + s.component;
    case StepKind::Delete:
      return verb("delete", "deleted") + s.component;
    case StepKind::StartProcess:
      return verb("start", "started") + "process " + s.subject + " in " + s.where;
    case StepKind::EndProcess:
      return verb("end", "ended") + "process " + s.subject;
  }
  return stepKindName(s.kind);
}

bool Result::ok() const {
  if (!problems.empty()) return false;
  for (const Step& s : steps) {
    if (s.outcome == Outcome::Failed) return false;
  }
  return true;
}

std::vector<std::string> Result::failures() const {
  std::vector<Problem> found = problems;
  for (const Step& s : steps) {
    if (s.outcome == Outcome::Failed) found.push_back({s.line, s.error});
  }
  // Problems and failed steps are merged in file order; being stable, the sort keeps problems
  // ahead of steps on the same line.
  std::stable_sort(found.begin(), found.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  // Added after the sort, so that undo failures stay at the end whatever their line. Being failed,
  // the step has its planned wording, which fits "could not": "could not disconnect ...".
  for (const Step& s : undo) {
    if (s.outcome == Outcome::Failed) {
      found.push_back({s.line, "could not " + stepText(s) + ": " + s.error});
    }
  }
  std::vector<std::string> lines;
  for (const Problem& p : found) lines.push_back(problemText(file, p));
  return lines;
}

}  // namespace peer
