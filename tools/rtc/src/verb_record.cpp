// record: receives what an out-port publishes and writes one CSV row per
// sample (its values; with -t the time stamp "sec.nanosec" first), until
// Ctrl-C or SIGTERM, until -n samples have arrived, or until --timeout
// seconds have passed. A timeout before -n samples is a failure.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include <peer/cdr_codec.h>
#include <peer/component.h>
#include <peer/failure.h>
#include <peer/numbers.h>

#include "orb.h"
#include "receiver.h"
#include "stop_signal.h"
#include "verbs.h"

namespace rtctool {

namespace {

// A count of 0 means no limit and a timeout of 0 means no deadline. The parser accepts only
// positive numbers for both, so 0 always means the option was not given.
struct RecordOptions {
  std::string port;
  int count = 0;
  std::string output;
  double timeout = 0;
  bool timestamp = false;
  std::string subscription = "flush";
  double pushRate = 0;
};

// The nanoseconds are padded to nine digits so that the text reads as a decimal fraction: 12 s and
// 5000000 ns give "12.005000000", where "12.5000000" would read as twelve and a half.
std::string stampText(const peer::Sample& s) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu.%09lu", static_cast<unsigned long>(s.sec),
                static_cast<unsigned long>(s.nsec));
  return text;
}

void runRecord(const Globals& g, const RecordOptions& o) {
  peer::PortPath path = peer::parsePortPath(o.port);
  if (o.subscription == "periodic" && o.pushRate <= 0) {
    throw peer::Failure("a periodic subscription needs a push rate (-r)");
  }
  Orb orb(g.endpoint);
  peer::PortInfo port = peer::findPort(orb.orb(), path);
  if (port.portType != "DataOutPort") {
    throw peer::Failure(port.label + " is a " + (port.portType.empty() ? "port" : port.portType) +
                        ", not a DataOutPort");
  }
  std::unique_ptr<peer::SampleCodec> codec = peer::SampleCodec::forType(port.dataType);
  if (!codec) {
    throw peer::Failure(port.label + " carries " + port.dataType +
                        ", which rtc cannot decode (it decodes " +
                        peer::SampleCodec::supportedTypes() + ")");
  }
  peer::PushOptions push;
  push.subscription = o.subscription;
  push.pushRate = o.pushRate;
  std::ofstream file;
  if (!o.output.empty()) {
    // Opened before the receiver is made, so a path that cannot be written fails without touching
    // the port. An existing file is emptied here, before any sample has arrived.
    file.open(o.output, std::ios::trunc);
    if (!file) throw peer::Failure("cannot write " + o.output);
  }
  // file is declared outside the branch above because this reference may point to it for the rest
  // of the function.
  std::ostream& out = o.output.empty() ? std::cout : file;

  StopSignal stop;
  // The codec is moved into the receiver, so the local pointer is empty from here on.
  Receiver receiver(orb.orb(), orb.poa(), port, std::move(codec), "rtc_record", push);
  // Counted from after the receiver has been built, so the time spent looking up the port and
  // connecting does not use up the timeout.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.timeout);
  int written = 0;
  bool timedOut = false;
  // The count is tested before the deadline, so a run that has all its samples ends as a success
  // even if the time has run out as well.
  while (!stop.raised() && (o.count == 0 || written < o.count)) {
    if (o.timeout > 0 && std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      break;
    }
    // The short wait bounds how late a signal or the deadline is noticed when no samples come.
    receiver.wait(0.05);
    for (const peer::Sample& s : receiver.take()) {
      // One batch can hold more than is still wanted: with -n 5, three rows written and four
      // samples taken, two are written and the other two dropped.
      if (o.count > 0 && written >= o.count) break;
      // The comma is left out for a sample without values, so its row is the time stamp alone.
      if (o.timestamp) out << stampText(s) << (s.values.empty() ? "" : ",");
      out << peer::formatList(s.values) << '\n';
      ++written;
    }
    // Flushed once per pass and not per row, so a reader of the file or pipe sees new rows soon
    // without a flush for each sample.
    out.flush();
  }
  // Reported before the timeout is judged, so the warning appears however the recording ended;
  // malformed samples alone do not make it fail.
  std::size_t malformed = receiver.malformed();
  if (malformed > 0) {
    std::cerr << "rtc record: " << malformed << " malformed samples from " << port.label
              << " were refused" << std::endl;
  }
  // Without -n the timeout is simply the planned end of the recording. With it, the rows already
  // written stay in the output even though the command fails.
  if (timedOut && o.count > 0) {
    throw peer::Failure("timed out after " + peer::formatShortest(o.timeout) + " s with " +
                        std::to_string(written) + " of " + std::to_string(o.count) +
                        " samples from " + port.label);
  }
}

}  // namespace

void addRecord(CLI::App& app, const Globals& globals) {
  auto o = std::make_shared<RecordOptions>();
  CLI::App* record = app.add_subcommand("record", "Write an out-port's samples as CSV rows");
  record->add_option("port", o->port, "<component path>:<out-port>")->required();
  record->add_option("-n,--count", o->count, "Stop after this many samples")
      ->check(CLI::PositiveNumber);
  record->add_option("-o,--output", o->output, "CSV file (default: standard output)");
  record->add_option("--timeout", o->timeout, "Stop after this many seconds")
      ->check(CLI::PositiveNumber);
  record->add_flag("-t,--timestamp", o->timestamp, "Put the time stamp first in each row");
  record->add_option("-s,--subscription", o->subscription, "Subscription type")
      ->check(CLI::IsMember({"flush", "new", "periodic"}))
      ->capture_default_str();
  record->add_option("-r,--rate", o->pushRate, "Push rate in Hz (periodic)");
  record->callback([&globals, o] { runRecord(globals, *o); });
}

}  // namespace rtctool
