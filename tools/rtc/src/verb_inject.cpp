// inject: sends samples to an in-port. The values come as one comma list
// (one sample) or from a file with one sample per line; the whole set is
// sent -n times, one sample every 1/rate seconds, each stamped with the
// current time. The data type is the port's; --type, when given, must be
// the same. An in-port without connections reads nothing, so the
// connection is held for --hold seconds after the last sample before it is
// removed, to give the component's cycle time to read it.
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include <peer/cdr_codec.h>
#include <peer/component.h>
#include <peer/failure.h>
#include <peer/numbers.h>

#include "orb.h"
#include "sender.h"
#include "stop_signal.h"
#include "verbs.h"

namespace rtctool {

namespace {

// haveValues records whether the positional argument was present at all, which the text alone
// cannot tell: an empty argument and a missing one both leave values empty.
struct InjectOptions {
  std::string port;
  std::string values;
  std::string csv;
  bool haveValues = false;
  std::string type;
  int count = 1;
  double rate = 1;
  double hold = 1;
};

std::vector<std::vector<double>> readSamples(const InjectOptions& o,
                                             const peer::SampleCodec& codec) {
  std::vector<std::vector<double>> samples;
  std::vector<std::string> texts;
  // Runs parallel to texts: where[i] names the origin of texts[i], such as "data.csv:3", for the
  // error messages. The two must be pushed together.
  std::vector<std::string> where;
  if (!o.csv.empty()) {
    std::ifstream in(o.csv);
    if (!in) throw peer::Failure("cannot read " + o.csv);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      // getline removes only the '\n', so a file with CRLF line ends would leave a '\r' behind the
      // last number.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      texts.push_back(line);
      where.push_back(o.csv + ":" + std::to_string(n));
    }
  } else {
    texts.push_back(o.values);
    where.push_back("values");
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::vector<double> values;
    std::string why;
    if (!peer::parseNumberList(texts[i], values, why)) throw peer::Failure(where[i] + ": " + why);
    // The codec answers with the reason for a refusal; an empty string means the values fit the
    // type.
    why = codec.check(values);
    if (!why.empty()) throw peer::Failure(where[i] + ": " + why);
    samples.push_back(std::move(values));
  }
  // Only an empty file gets here, since the other branch adds one text and a text that fails to
  // parse has already thrown.
  if (samples.empty()) throw peer::Failure(o.csv + " holds no samples");
  return samples;
}

// Splits the time since the epoch into whole seconds and the remainder: 1700000000250000000 ns
// becomes sec 1700000000 and nsec 250000000. The system clock is used because a steady clock has
// no relation to calendar time.
peer::Sample stamped(const std::vector<double>& values) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  peer::Sample s;
  s.sec = static_cast<CORBA::ULong>(ns / 1000000000);
  s.nsec = static_cast<CORBA::ULong>(ns % 1000000000);
  s.values = values;
  return s;
}

void runInject(const Globals& g, const InjectOptions& o) {
  peer::PortPath path = peer::parsePortPath(o.port);
  // The parser already refuses values together with --csv; this covers the case where neither was
  // given.
  if (!o.haveValues && o.csv.empty()) throw peer::Failure("give the values or --csv FILE");
  Orb orb(g.endpoint);
  peer::PortInfo port = peer::findPort(orb.orb(), path);
  if (port.portType != "DataInPort") {
    throw peer::Failure(port.label + " is a " + (port.portType.empty() ? "port" : port.portType) +
                        ", not a DataInPort");
  }
  if (!o.type.empty() && o.type != port.dataType) {
    throw peer::Failure("type mismatch: " + port.label + " carries " + port.dataType + ", not " +
                        o.type);
  }
  std::unique_ptr<peer::SampleCodec> codec = peer::SampleCodec::forType(port.dataType);
  if (!codec) {
    throw peer::Failure(port.label + " carries " + port.dataType +
                        ", which rtc cannot send (it sends " + peer::SampleCodec::supportedTypes() +
                        ")");
  }
  // Reading has to wait for the codec, which depends on the port's type, but it comes before the
  // sender is made, so bad input never leads to a connection.
  std::vector<std::vector<double>> samples = readSamples(o, *codec);

  StopSignal stop;
  Sender sender(orb.orb(), port, *codec, "rtc_inject");
  int refused = 0;
  // Kept outside both loops so that the pause also falls between rounds. Two samples with -n 3 and
  // -r 2 make six sends with five pauses of 0.5 s, about 2.5 s in all, and no pause after the
  // last.
  bool first = true;
  for (int round = 0; round < o.count && !stop.raised(); ++round) {
    for (const std::vector<double>& values : samples) {
      // This break leaves only the current round; the outer condition tests the signal again and
      // ends the rest.
      if (!first && stop.sleep(1.0 / o.rate)) break;
      first = false;
      OpenRTM::PortStatus status = sender.send(stamped(values));
      if (status != OpenRTM::PORT_OK) {
        std::cerr << "rtc inject: " << port.label << " answered " << peer::portStatusName(status)
                  << std::endl;
        // A refused sample does not stop the run. It is counted, and the total turns into a
        // failure at the end.
        ++refused;
      }
    }
  }
  // The hold comes before the failure is thrown, so the samples that were accepted still get their
  // time to be read.
  stop.sleep(o.hold);
  if (refused > 0) throw peer::Failure(std::to_string(refused) + " samples were not accepted");
}

}  // namespace

void addInject(CLI::App& app, const Globals& globals) {
  auto o = std::make_shared<InjectOptions>();
  CLI::App* inject = app.add_subcommand(
      "inject", "Send samples to an in-port (put '--' before values that start with '-')");
  inject->add_option("port", o->port, "<component path>:<in-port>")->required();
  CLI::Option* values =
      inject->add_option("values", o->values, "One sample: a comma list, e.g. 1,2.5,nan");
  CLI::Option* csv = inject->add_option("--csv", o->csv, "File with one sample per line");
  values->excludes(csv);
  inject->add_option("--type", o->type, "Expected data type, e.g. TimedDoubleSeq");
  inject->add_option("-n,--count", o->count, "Times to send the samples")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  inject->add_option("-r,--rate", o->rate, "Samples per second")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  inject->add_option("--hold", o->hold, "Seconds to stay connected after the last sample")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  inject->callback([&globals, o, values] {
    // The count is known only once parsing is done, so it is taken here in the callback and not
    // where the option is declared.
    o->haveValues = values->count() > 0;
    runInject(globals, *o);
  });
}

}  // namespace rtctool
