// replay: lock-step replay of a table through a running controller whose
// execution context runs one cycle per tick (SynchExtTriggerEC). The tool
// sends each line's samples to q_arm_ref_in and q_cur_in, ticks, and
// collects what the five joint out-ports published (flush subscriptions, so
// a tick's samples have arrived when the tick returns). The tick sequence
// is ReplayEngine's. Output: one CSV per out-port in the output folder, one
// row per input line. A replay with failed lines ends with a summary of
// them and exit status 1.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include <peer/cdr_codec.h>
#include <peer/component.h>
#include <peer/failure.h>
#include <peer/numbers.h>

#include "orb.h"
#include "receiver.h"
#include "replay_engine.h"
#include "replay_table.h"
#include "sender.h"
#include "stop_signal.h"
#include "verbs.h"

namespace rtctool {

namespace {

// This order is the column order of the whole verb: receivers_[i], entry i of a ReplayRow and
// files[i] in runReplay all belong to kOutPorts[i], and the name is also the CSV's file name.
const char* const kOutPorts[] = {"q_ref_out", "dq_ref_out", "ddq_ref_out", "q_cur_out",
                                 "q_hand_cur_out"};

struct ReplayOptions {
  std::string controller;
  std::string input;
  std::string output;
  // Index 0 is the context used when -e is not given.
  int context = 0;
};

// Looks a port up by name and insists on its direction, so that a controller with a port of the
// right name but the wrong kind is refused before anything is sent to it.
peer::PortInfo port(peer::Component& controller, const char* name, const char* portType) {
  peer::PortInfo info = controller.port(name);
  if (info.portType != portType) {
    throw peer::Failure(info.label + " is a " + info.portType + ", not a " + portType);
  }
  return info;
}

// The controller over CORBA: its context, our two senders and five
// receivers.
class ControllerLink : public ReplayTarget {
 public:
  ControllerLink(Orb& orb, const peer::RtPath& path, int context)
      : component_(orb.orb(), path), ec_(component_.context(context)) {
    // Checked first, because the lock-step scheme rests on tick() and a context that runs by
    // itself would not keep samples and cycles paired.
    if (!ec_.canTick()) {
      throw peer::Failure(ec_.label() + " cannot be ticked (not an external-trigger context)");
    }
    peer::PortInfo arm = port(component_, "q_arm_ref_in", "DataInPort");
    peer::PortInfo cur = port(component_, "q_cur_in", "DataInPort");
    // Both senders encode with the one codec_ for TimedDoubleSeq, so an in-port of another data
    // type cannot be served.
    for (const peer::PortInfo* in : {&arm, &cur}) {
      if (in->dataType != "TimedDoubleSeq") {
        throw peer::Failure("type mismatch: " + in->label + " carries " + in->dataType +
                            ", not TimedDoubleSeq");
      }
    }
    std::vector<peer::PortInfo> outs;
    // The five ports are looked up before the first receiver is built, so a missing or wrong
    // out-port is reported before any Receiver exists.
    for (const char* name : kOutPorts) outs.push_back(port(component_, name, "DataOutPort"));
    for (const peer::PortInfo& out : outs) {
      // Out-ports may differ in data type: each receiver gets its own codec, and forType gives
      // null for a type it does not know.
      std::unique_ptr<peer::SampleCodec> codec = peer::SampleCodec::forType(out.dataType);
      if (!codec) {
        throw peer::Failure(out.label + " carries " + out.dataType + ", which rtc cannot decode");
      }
      receivers_.push_back(std::make_unique<Receiver>(orb.orb(), orb.poa(), out, std::move(codec),
                                                      "rtc_replay", peer::PushOptions()));
    }
    armSender_ = std::make_unique<Sender>(orb.orb(), arm, *codec_, "rtc_replay");
    curSender_ = std::make_unique<Sender>(orb.orb(), cur, *codec_, "rtc_replay");
  }

  RTC::LifeCycleState state() override { return ec_.state(); }
  RTC::ReturnCode_t activate() override { return ec_.activate(); }
  RTC::ReturnCode_t reset() override { return ec_.reset(); }
  void tick() override { ec_.tick(); }

  // Parses the context's failure count out of its text statistics. No value comes back when the
  // key is missing or the text is not a whole number: "12" gives 12, "12x" stops at the x and
  // gives nothing. Empty text needs its own test, since strtoull then stops at the terminating
  // zero just as it does after a good number.
  std::optional<unsigned long long> failures() override {
    peer::ContextStats stats = ec_.stats();
    const std::string* count = stats.find("stats.failures");
    if (count == nullptr) return std::nullopt;
    char* end = nullptr;
    unsigned long long n = std::strtoull(count->c_str(), &end, 10);
    if (count->empty() || *end != '\0') return std::nullopt;
    return n;
  }

  // The arm reference goes first; if it is refused, sendOne throws and the current angles of that
  // line are not sent.
  void send(const ReplayLine& line) override {
    sendOne(*armSender_, line.armRef, line, "q_arm_ref_in");
    sendOne(*curSender_, line.cur, line, "q_cur_in");
  }

  ReplayRow takeOutputs() override {
    ReplayRow row(receivers_.size());
    for (std::size_t i = 0; i < receivers_.size(); ++i) {
      std::vector<peer::Sample> samples = receivers_[i]->take();
      // A port that published several times since the last call contributes its last sample; one
      // that published nothing leaves its entry unset, which becomes an empty CSV row.
      if (!samples.empty()) row[i] = std::move(samples.back().values);
    }
    return row;
  }

 private:
  void sendOne(Sender& sender, const std::vector<double>& values, const ReplayLine& line,
               const char* name) {
    peer::Sample sample;
    sample.values = values;
    OpenRTM::PortStatus status = sender.send(sample);
    // Any answer but PORT_OK ends the replay through the exception, because the next cycle would
    // otherwise run on an older sample of this port.
    if (status != OpenRTM::PORT_OK) {
      throw peer::Failure("line " + std::to_string(line.number) + ": " + name + " answered " +
                          peer::portStatusName(status));
    }
  }

  // Declaration order matters: ec_ is made from component_, and codec_ must exist before the
  // constructor body hands it to the senders, which are destroyed before it.
  peer::Component component_;
  peer::Context ec_;
  std::unique_ptr<peer::SampleCodec> codec_ = peer::SampleCodec::forType("TimedDoubleSeq");
  std::vector<std::unique_ptr<Receiver>> receivers_;
  std::unique_ptr<Sender> armSender_;
  std::unique_ptr<Sender> curSender_;
};

// Creates the folder with its missing parents, one prefix per round. For "/a/b" the search starts
// at index 1, past the leading slash, so the rounds make "/a" and then, when no slash is left and
// substr takes the whole string, "/a/b". A prefix that already exists is passed over.
void makeFolder(const std::string& folder) {
  std::string::size_type pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    std::string part = folder.substr(0, pos);
    if (part.empty() || ::mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
    throw peer::Failure("cannot create the folder " + part + ": " + std::strerror(errno));
  }
}

void runReplay(const Globals& g, const ReplayOptions& o) {
  // The path and the whole table are read before the ORB starts, so a malformed table is reported
  // without touching the controller.
  peer::RtPath path = peer::parsePath(o.controller);
  std::ifstream input(o.input);
  if (!input) throw peer::Failure("cannot read " + o.input);
  std::vector<ReplayLine> lines = readReplayTable(input, o.input);

  Orb orb(g.endpoint);
  StopSignal stop;
  // Built before the output folder and files, so a controller that is refused leaves earlier CSVs
  // untruncated.
  ControllerLink link(orb, path, o.context);

  makeFolder(o.output);
  std::vector<std::ofstream> files;
  for (const char* name : kOutPorts) {
    std::string file = o.output + "/" + name + ".csv";
    files.emplace_back(file, std::ios::trunc);
    if (!files.back()) throw peer::Failure("cannot write " + file);
  }
  ReplayEngine engine(link, std::cerr, [&stop] { return stop.raised(); });
  // The newline is written even when the port published nothing, which keeps CSV row n on input
  // line n. Flushing after each row lets the rows so far be read while the replay runs or after it
  // is interrupted.
  ReplayResult result = engine.run(lines, [&files](const ReplayLine&, const ReplayRow& row) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i < row.size() && row[i]) files[i] << peer::formatList(*row[i]);
      files[i] << '\n';
      files[i].flush();
    }
  });
  // The rows are already on disk here; the exception adds the summary, such as "2 of 10 lines
  // failed: 3, 5".
  if (!result.failedLines.empty()) {
    std::string numbers;
    for (int n : result.failedLines) numbers += (numbers.empty() ? "" : ", ") + std::to_string(n);
    throw peer::Failure(std::to_string(result.failedLines.size()) + " of " +
                        std::to_string(lines.size()) + " lines failed: " + numbers);
  }
}

}  // namespace

void addReplay(CLI::App& app, const Globals& globals) {
  // The parser fills the options after this function has returned, so the callback shares
  // ownership of them. The globals are captured by reference and must outlive the parsing.
  auto o = std::make_shared<ReplayOptions>();
  CLI::App* replay = app.add_subcommand(
      "replay", "Lock-step replay of a table through a controller on SynchExtTriggerEC");
  replay->add_option("controller", o->controller, "Controller path")->required();
  replay
      ->add_option("input", o->input,
                   "Table: one line per cycle, '<q_arm_ref_in list>;<q_cur_in list>'")
      ->required();
  replay->add_option("-o,--output", o->output, "Output folder (one CSV per out-port)")->required();
  replay->add_option("-e,--context", o->context, "Index of the owned execution context")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  replay->callback([&globals, o] { runReplay(globals, *o); });
}

}  // namespace rtctool
