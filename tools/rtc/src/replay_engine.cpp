#include "replay_engine.h"

#include <string>

#include <peer/component.h>
#include <peer/failure.h>

// The tick sequence.
//
// Facts it rests on: a tick runs exactly one step of the state machine, and
// publication (flush) happens inside it. From INACTIVE with an activation
// requested, the tick runs onActivated only, and the controller reads both
// in-ports there. ACTIVE with nothing pending: onExecute, which reads both
// in-ports first. A failing onExecute (or onActivated) leaves ERROR pending:
// the state still reads ACTIVE, and the next tick runs onDeactivated and
// onAborting instead of a cycle, after which the state reads ERROR. ERROR
// with a reset requested: onReset, then INACTIVE. An in-port queues what
// arrives and, when its queue is empty, reads back the last sample.
//
// So a failure can only be seen one tick late, and any extra tick while
// ACTIVE would run another cycle. The replay therefore lets the next line's
// own tick be the one that shows the previous line's failure:
//
//   before line 1: ERROR -> reset_component, tick (onReset) -> INACTIVE;
//     INACTIVE -> activate_component, tick (onActivated, nothing sent yet)
//     until ACTIVE. ACTIVE is taken as it is.
//   line i, controller not known to be in ERROR:
//     send both samples, tick.
//     ACTIVE after it: no failure was pending, so this tick was line i's
//       cycle, on line i's samples. Line i's outcome is now the pending one.
//     ERROR after it: what ran before (line i-1's cycle, or the activation
//       before line 1) failed and is named; this tick ran onDeactivated and
//       onAborting, no cycle, so line i's samples are still queued: recover.
//   recover line i (the controller is in ERROR, line i's samples queued):
//     reset_component, tick (onReset) -> INACTIVE;
//     activate_component, tick (onActivated reads line i's samples);
//     tick: line i's one cycle, on the samples read back. If it shows ERROR
//     instead, that activation failed: line i is named, and the next line
//     recovers at once, with no tick before its reset.
//   after the last line, when its outcome is pending: no tick could show
//     it without running one more cycle when the line did not fail. The
//     context's count of failed callbacks, read before the last line's ticks
//     and after them, shows it instead: when it grew, the last line failed,
//     ERROR is pending, and one more tick (onDeactivated and onAborting, no
//     cycle) takes the controller to ERROR, as after any failing line. A
//     context that keeps no such count leaves the last line's outcome
//     unseen, and the replay says so.
//
// Each sample is sent once and is taken from the queue by exactly one
// cycle, or by the onActivated whose cycle reads it back. A line's row is
// the last sample of each out-port over all the ticks that belong to it.

namespace rtctool {

ReplayEngine::ReplayEngine(ReplayTarget& target, std::ostream& err, std::function<bool()> stop)
    : target_(target), err_(err), stop_(std::move(stop)) {}

void ReplayEngine::tickInto(ReplayRow& row) {
  target_.tick();
  ReplayRow published = target_.takeOutputs();
  if (row.size() < published.size()) row.resize(published.size());
  for (std::size_t i = 0; i < published.size(); ++i) {
    if (published[i]) row[i] = std::move(published[i]);
  }
}

void ReplayEngine::require(RTC::ReturnCode_t rc, const char* call) {
  if (rc != RTC::RTC_OK) {
    throw peer::Failure(std::string(call) + " on the controller returned " +
                        peer::returnCodeName(rc));
  }
}

void ReplayEngine::requireState(RTC::LifeCycleState expected, const char* when) {
  RTC::LifeCycleState s = target_.state();
  if (s != expected) {
    throw peer::Failure(std::string("the controller is ") + peer::stateName(s) + " " + when +
                        ", not " + peer::stateName(expected));
  }
}

void ReplayEngine::reportFailure(const Pending& pending, ReplayResult& result) {
  switch (pending.kind) {
    case Pending::kLine:
      err_ << "rtc replay: line " << pending.line
           << ": the cycle failed (the controller went to ERROR)" << std::endl;
      result.failedLines.push_back(pending.line);
      break;
    case Pending::kActivation:
      err_ << "rtc replay: the activation before line 1 failed (the controller went to ERROR)"
           << std::endl;
      break;
    case Pending::kEarlier:
    case Pending::kNothing:
      err_ << "rtc replay: the controller went to ERROR before line 1" << std::endl;
      break;
  }
}

ReplayEngine::Pending ReplayEngine::prepare() {
  ReplayRow discarded;
  RTC::LifeCycleState s = target_.state();
  if (s == RTC::ERROR_STATE) {
    require(target_.reset(), "reset_component");
    tickInto(discarded);
    requireState(RTC::INACTIVE_STATE, "after its reset");
    s = RTC::INACTIVE_STATE;
  }
  if (s == RTC::ACTIVE_STATE) return {Pending::kEarlier, 0};
  if (s != RTC::INACTIVE_STATE) {
    throw peer::Failure(std::string("the controller is ") + peer::stateName(s) +
                        " in its execution context; it cannot be activated");
  }
  require(target_.activate(), "activate_component");
  const int kMaxTicks = 3;
  for (int i = 0; i < kMaxTicks && s != RTC::ACTIVE_STATE; ++i) {
    tickInto(discarded);
    s = target_.state();
  }
  if (s != RTC::ACTIVE_STATE) {
    throw peer::Failure(std::string("the controller is still ") + peer::stateName(s) + " after " +
                        std::to_string(kMaxTicks) + " ticks since its activation");
  }
  return {Pending::kActivation, 0};
}

ReplayResult ReplayEngine::run(const std::vector<ReplayLine>& lines, const RowSink& sink) {
  ReplayResult result;
  if (lines.empty()) return result;
  Pending pending = prepare();
  bool inError = false;
  std::optional<unsigned long long> failuresBefore;
  for (const ReplayLine& line : lines) {
    if (stop_()) {
      throw peer::Failure("interrupted before line " + std::to_string(line.number), 130);
    }
    if (&line == &lines.back()) failuresBefore = target_.failures();
    target_.send(line);
    ReplayRow row;
    if (!inError) {
      tickInto(row);
      RTC::LifeCycleState s = target_.state();
      if (s == RTC::ACTIVE_STATE) {
        pending = {Pending::kLine, line.number};
        sink(line, row);
        continue;
      }
      if (s != RTC::ERROR_STATE) {
        throw peer::Failure(std::string("the controller left ACTIVE by itself at line ") +
                            std::to_string(line.number) + " (it is " + peer::stateName(s) + ")");
      }
      reportFailure(pending, result);
    }
    require(target_.reset(), "reset_component");
    tickInto(row);
    requireState(RTC::INACTIVE_STATE, "after its reset");
    require(target_.activate(), "activate_component");
    tickInto(row);
    RTC::LifeCycleState s = target_.state();
    if (s == RTC::ACTIVE_STATE) {
      tickInto(row);
      s = target_.state();
    }
    if (s == RTC::ACTIVE_STATE) {
      pending = {Pending::kLine, line.number};
      inError = false;
    } else if (s == RTC::ERROR_STATE) {
      err_ << "rtc replay: line " << line.number
           << ": the activation that read its samples failed (the controller went to ERROR)"
           << std::endl;
      result.failedLines.push_back(line.number);
      pending = {};
      inError = true;
    } else {
      throw peer::Failure(std::string("the controller is ") + peer::stateName(s) +
                          " after its activation at line " + std::to_string(line.number));
    }
    sink(line, row);
  }
  if (pending.kind == Pending::kLine) settleLastLine(pending, failuresBefore, result);
  return result;
}

void ReplayEngine::settleLastLine(const Pending& pending,
                                  std::optional<unsigned long long> failuresBefore,
                                  ReplayResult& result) {
  std::optional<unsigned long long> failuresAfter = target_.failures();
  if (!failuresBefore || !failuresAfter) {
    err_ << "rtc replay: line " << pending.line
         << ": whether its cycle failed cannot be seen (the execution context does not count "
            "failed callbacks in stats.failures)"
         << std::endl;
    return;
  }
  if (*failuresAfter == *failuresBefore) return;
  ReplayRow discarded;
  tickInto(discarded);
  requireState(RTC::ERROR_STATE, "after its last line failed");
  reportFailure(pending, result);
}

}  // namespace rtctool
