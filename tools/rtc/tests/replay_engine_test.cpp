// The lock-step replay against a controller simulated here with the 1.0
// rules: one state-machine step per tick, a failure shows one tick late, an
// in-port queues samples and reads back the last one when empty, and the
// controller reads both in-ports in onActivated and in every onExecute; its
// context counts the failing callbacks, as ours does, unless told not to.
// Each scenario checks the failing lines named, the rows, and which lines'
// samples the cycles ran on, so that a sample read by two cycles or by none
// shows up.
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <peer/failure.h>

#include "replay_engine.h"

namespace rtctool {
namespace {

// The first q_arm_ref_in value is the line's id, the second what its cycle
// does; a q_cur_in sample of one value makes onActivated fail.
enum Cycle { kPublish = 0, kFailBeforePublish = 1, kPublishThenFail = 2, kReturnEarly = 3 };

class FakeController : public ReplayTarget {
 public:
  RTC::LifeCycleState current = RTC::INACTIVE_STATE;
  RTC::LifeCycleState next = RTC::INACTIVE_STATE;
  bool resetFails = false;
  bool countsFailures = true;
  unsigned long long failed = 0;     // failing onActivated and onExecute calls
  std::vector<int> cycles;           // the line id each onExecute ran on
  std::vector<int> activationReads;  // the line id each onActivated read
  int sent = 0;

  RTC::LifeCycleState state() override { return current; }

  RTC::ReturnCode_t activate() override {
    if (current != RTC::INACTIVE_STATE) return RTC::PRECONDITION_NOT_MET;
    next = RTC::ACTIVE_STATE;
    return RTC::RTC_OK;
  }

  RTC::ReturnCode_t reset() override {
    if (current != RTC::ERROR_STATE) return RTC::PRECONDITION_NOT_MET;
    next = RTC::INACTIVE_STATE;
    return RTC::RTC_OK;
  }

  void tick() override {
    if (current == next) {
      if (current == RTC::ACTIVE_STATE && !onExecute()) fail();
      return;
    }
    // A transition: the exit action of the current state, then the entry
    // action of the next one, and nothing else in this tick.
    if (current == RTC::ERROR_STATE) {  // reset requested: onReset
      if (resetFails) {
        next = RTC::ERROR_STATE;
      } else {
        current = RTC::INACTIVE_STATE;
      }
      return;
    }
    // From ACTIVE: onDeactivated, and onAborting when heading for ERROR.
    // From INACTIVE: onActivated.
    current = next;
    if (current == RTC::ACTIVE_STATE && !onActivated()) fail();
  }

  void send(const ReplayLine& line) override {
    arm_.queue.push_back(line.armRef);
    cur_.queue.push_back(line.cur);
    ++sent;
  }

  ReplayRow takeOutputs() override {
    ReplayRow row = published_;
    published_.assign(2, std::nullopt);
    return row;
  }

  std::optional<unsigned long long> failures() override {
    if (!countsFailures) return std::nullopt;
    return failed;
  }

  bool queuesEmpty() const { return arm_.queue.empty() && cur_.queue.empty(); }

 private:
  struct InPort {
    std::deque<std::vector<double>> queue;
    std::optional<std::vector<double>> last;
    const std::optional<std::vector<double>>& read() {
      if (!queue.empty()) {
        last = queue.front();
        queue.pop_front();
      }
      return last;
    }
  };

  void fail() {
    next = RTC::ERROR_STATE;
    ++failed;
  }

  bool onActivated() {
    const auto& arm = arm_.read();
    const auto& cur = cur_.read();
    activationReads.push_back(arm ? static_cast<int>((*arm)[0]) : 0);
    return !(cur && cur->size() == 1);
  }

  bool onExecute() {
    const auto& arm = arm_.read();
    cur_.read();
    if (!arm) return true;
    int id = static_cast<int>((*arm)[0]);
    cycles.push_back(id);
    switch (static_cast<int>((*arm)[1])) {
      case kFailBeforePublish:
        return false;
      case kPublishThenFail:
        publish(id);
        return false;
      case kReturnEarly:
        return true;
      default:
        publish(id);
        return true;
    }
  }

  void publish(int id) {
    published_[0] = std::vector<double>{static_cast<double>(id)};
    published_[1] = std::vector<double>{static_cast<double>(id), 0.5};
  }

  InPort arm_;
  InPort cur_;
  ReplayRow published_ = ReplayRow(2);
};

struct LineKind {
  Cycle cycle;
  bool activationFails;  // its q_cur_in sample makes onActivated fail
};

std::vector<ReplayLine> makeLines(const std::vector<LineKind>& kinds) {
  std::vector<ReplayLine> lines;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    ReplayLine line;
    line.number = static_cast<int>(i + 1);
    line.armRef = {static_cast<double>(i + 1), static_cast<double>(kinds[i].cycle)};
    line.cur =
        kinds[i].activationFails ? std::vector<double>{0} : std::vector<double>{0.1, 0.2, 0.3};
    lines.push_back(line);
  }
  return lines;
}

TEST(ReplayEngine, EveryLineRunsInExactlyOneCycleAndFailuresAreNamed) {
  const LineKind ok{kPublish, false};
  const LineKind fails{kFailBeforePublish, false};
  struct Row {
    const char* name;
    RTC::LifeCycleState start;
    RTC::LifeCycleState startPending;
    std::vector<LineKind> lines;
    std::vector<int> failed;
    std::vector<int> rowIds;  // q_ref of each row; 0 for an empty row
    std::vector<int> cycles;
    RTC::LifeCycleState end;
    bool contextCounts = true;  // the context reports its failures
  };
  const Row rows[] = {
      {"all lines succeed; nothing runs after the last line",
       RTC::INACTIVE_STATE,
       RTC::INACTIVE_STATE,
       {ok, ok, ok},
       {},
       {1, 2, 3},
       {1, 2, 3},
       RTC::ACTIVE_STATE},
      {"a failing cycle is named and the next line still runs once",
       RTC::INACTIVE_STATE,
       RTC::INACTIVE_STATE,
       {ok, fails, ok},
       {2},
       {1, 0, 3},
       {1, 2, 3},
       RTC::ACTIVE_STATE},
      {"a cycle that publishes and then fails keeps its row",
       RTC::INACTIVE_STATE,
       RTC::INACTIVE_STATE,
       {ok, {kPublishThenFail, false}, ok},
       {2},
       {1, 2, 3},
       {1, 2, 3},
       RTC::ACTIVE_STATE},
      {"a cycle that returns early leaves its row empty and fails nothing",
       RTC::INACTIVE_STATE,
       RTC::INACTIVE_STATE,
       {ok, {kReturnEarly, false}, ok},
       {},
       {1, 0, 3},
       {1, 2, 3},
       RTC::ACTIVE_STATE},
      {"failing lines back to back",
       RTC::INACTIVE_STATE,
       RTC::INACTIVE_STATE,
       {fails, fails, ok},
       {1, 2},
       {0, 0, 3},
       {1, 2, 3},
       RTC::ACTIVE_STATE},
      {"the activation that reads the line after a failure fails too",
       RTC::INACTIVE_STATE,
       RTC::INACTIVE_STATE,
       {fails, {kPublish, true}, ok},
       {1, 2},
       {0, 0, 3},
       {1, 3},
       RTC::ACTIVE_STATE},
      {"the last line's failure shows in the context's count; the tick to ERROR runs no cycle",
       RTC::INACTIVE_STATE,
       RTC::INACTIVE_STATE,
       {ok, fails},
       {2},
       {1, 0},
       {1, 2},
       RTC::ERROR_STATE},
      {"the last line's failed activation after a recovery",
       RTC::INACTIVE_STATE,
       RTC::INACTIVE_STATE,
       {fails, {kPublish, true}},
       {1, 2},
       {0, 0},
       {1},
       RTC::ERROR_STATE},
      {"a context that counts no failures: the last line's outcome stays unseen",
       RTC::INACTIVE_STATE,
       RTC::INACTIVE_STATE,
       {ok, fails},
       {},
       {1, 0},
       {1, 2},
       RTC::ACTIVE_STATE,
       false},
      {"a controller in ERROR is reset and activated first",
       RTC::ERROR_STATE,
       RTC::ERROR_STATE,
       {ok},
       {},
       {1},
       {1},
       RTC::ACTIVE_STATE},
      {"a failure pending before line 1 names no line; line 1 still runs once",
       RTC::ACTIVE_STATE,
       RTC::ERROR_STATE,
       {ok, ok},
       {},
       {1, 2},
       {1, 2},
       RTC::ACTIVE_STATE},
  };
  auto check = [](const Row& r) {
    SCOPED_TRACE(r.name);
    FakeController controller;
    controller.current = r.start;
    controller.next = r.startPending;
    controller.countsFailures = r.contextCounts;
    std::ostringstream err;
    ReplayEngine engine(controller, err, [] { return false; });
    std::vector<int> rowIds;
    std::vector<int> rowLines;
    std::vector<ReplayLine> lines = makeLines(r.lines);
    ReplayResult result = engine.run(lines, [&](const ReplayLine& line, const ReplayRow& row) {
      rowLines.push_back(line.number);
      ASSERT_EQ(row.size(), 2u);
      EXPECT_EQ(row[0].has_value(), row[1].has_value());
      rowIds.push_back(row[0] ? static_cast<int>((*row[0])[0]) : 0);
    });
    EXPECT_EQ(result.failedLines, r.failed);
    EXPECT_EQ(rowIds, r.rowIds);
    EXPECT_EQ(rowLines.size(), lines.size());
    EXPECT_EQ(controller.cycles, r.cycles);
    EXPECT_EQ(controller.sent, static_cast<int>(lines.size()));
    EXPECT_TRUE(controller.queuesEmpty());
    EXPECT_EQ(controller.current, r.end);
    for (int n : r.failed) {
      EXPECT_NE(err.str().find("line " + std::to_string(n) + ":"), std::string::npos) << err.str();
    }
    const std::string unseen =
        "line " + std::to_string(lines.size()) + ": whether its cycle failed";
    EXPECT_EQ(err.str().find(unseen) != std::string::npos, !r.contextCounts) << err.str();
  };
  for (const Row& r : rows) check(r);
}

TEST(ReplayEngine, ControllerThatCannotBeBroughtBackIsAFailure) {
  FakeController controller;
  controller.resetFails = true;
  std::ostringstream err;
  ReplayEngine engine(controller, err, [] { return false; });
  std::vector<ReplayLine> lines = makeLines({{kFailBeforePublish, false}, {kPublish, false}});
  int rows = 0;
  EXPECT_THROW(engine.run(lines, [&](const ReplayLine&, const ReplayRow&) { ++rows; }),
               peer::Failure);
  EXPECT_EQ(rows, 1);
  EXPECT_NE(err.str().find("line 1:"), std::string::npos);
}

TEST(ReplayEngine, StopsBeforeTheNextLineWhenAskedTo) {
  FakeController controller;
  std::ostringstream err;
  int rows = 0;
  ReplayEngine engine(controller, err, [&rows] { return rows == 1; });
  std::vector<ReplayLine> lines = makeLines({{kPublish, false}, {kPublish, false}});
  EXPECT_THROW(engine.run(lines, [&](const ReplayLine&, const ReplayRow&) { ++rows; }),
               peer::Failure);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(controller.sent, 1);
}

}  // namespace
}  // namespace rtctool
