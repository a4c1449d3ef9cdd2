// Lock-step replay of a table through a controller whose execution context
// runs one cycle inside each tick(), with the 1.0 life-cycle rules: an
// activation takes effect at the next tick, a failing callback leaves ERROR
// pending until the next tick, and the reported state is never a pending
// one. ReplayTarget is the controller as the replay sees it; the engine
// decides what is sent and when it ticks, so that every line's samples are
// read by exactly one cycle and a failing line is named and recovered from.
// The tick sequence is described in replay_engine.cpp.
#ifndef RTC_TOOL_REPLAY_ENGINE_H
#define RTC_TOOL_REPLAY_ENGINE_H

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include <rtm/idl/RTCSkel.h>

#include "replay_table.h"

namespace rtctool {

// For each out-port, the last sample it published, or nothing.
using ReplayRow = std::vector<std::optional<std::vector<double>>>;

class ReplayTarget {
 public:
  virtual ~ReplayTarget() = default;
  virtual RTC::LifeCycleState state() = 0;
  virtual RTC::ReturnCode_t activate() = 0;
  virtual RTC::ReturnCode_t reset() = 0;
  // Runs one pass of the execution context; what it publishes has arrived
  // when tick() returns.
  virtual void tick() = 0;
  // Sends the line's q_arm_ref_in and q_cur_in samples, once each.
  virtual void send(const ReplayLine& line) = 0;
  // What each out-port published since the last call.
  virtual ReplayRow takeOutputs() = 0;
  // How many callbacks have failed in the execution context (our contexts'
  // stats.failures, counted in the pass where they fail); nothing when the
  // context does not tell.
  virtual std::optional<unsigned long long> failures() = 0;
};

struct ReplayResult {
  std::vector<int> failedLines;  // line numbers, in order
};

class ReplayEngine {
 public:
  using RowSink = std::function<void(const ReplayLine& line, const ReplayRow& row)>;

  // Failures are named on err; stop() is asked before each line.
  ReplayEngine(ReplayTarget& target, std::ostream& err, std::function<bool()> stop);

  // Calls sink once per line, in order, as soon as that line's row is known.
  // Throws Failure when the controller cannot be brought where the replay
  // needs it (e.g. a reset that does not lead to INACTIVE).
  ReplayResult run(const std::vector<ReplayLine>& lines, const RowSink& sink);

 private:
  // What ran in the last tick whose failure would not show yet.
  struct Pending {
    enum Kind { kNothing, kEarlier, kActivation, kLine } kind = kNothing;
    int line = 0;
  };

  Pending prepare();
  void tickInto(ReplayRow& row);
  void require(RTC::ReturnCode_t rc, const char* call);
  void requireState(RTC::LifeCycleState expected, const char* when);
  void reportFailure(const Pending& pending, ReplayResult& result);
  void settleLastLine(const Pending& pending, std::optional<unsigned long long> failuresBefore,
                      ReplayResult& result);

  ReplayTarget& target_;
  std::ostream& err_;
  std::function<bool()> stop_;
};

}  // namespace rtctool

#endif
