// The verbs that work on a component in one of its owned execution contexts
// (-e N, the first by default): activate, deactivate, reset, state, tick
// (external-trigger contexts only) and stats (the context's timing figures,
// which it lists as "stats.*" properties of its profile); and exit, which
// ends the component.
#include <iostream>
#include <memory>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/lifecycle.h>
#include <peer/numbers.h>

#include "orb.h"
#include "verbs.h"

namespace rtctool {

namespace {

// One set of fields serves all the verbs here: ticks is read by tick alone, and exit reads only
// the path.
struct ContextOptions {
  std::string path;
  int context = 0;
  int ticks = 1;
};

// Serves activate, deactivate and reset, which differ only in the request value passed in. The
// component is resolved first, then its context by index, and the request is made on that context.
void runRequest(const Globals& g, const ContextOptions& o, peer::Request request) {
  peer::RtPath path = peer::parsePath(o.path);
  Orb orb(g.endpoint);
  peer::Component component(orb.orb(), path);
  peer::Context ec = component.context(o.context);
  peer::request(ec, request, path.text);
}

void runState(const Globals& g, const ContextOptions& o) {
  // The ORB is declared before the component so that it is destroyed after it; the references
  // obtained through it must not outlive it.
  Orb orb(g.endpoint);
  peer::Component component(orb.orb(), peer::parsePath(o.path));
  std::cout << peer::stateName(component.context(o.context).state()) << std::endl;
}

void runTick(const Globals& g, const ContextOptions& o) {
  Orb orb(g.endpoint);
  peer::Component component(orb.orb(), peer::parsePath(o.path));
  peer::Context ec = component.context(o.context);
  // The ticks run one after another with no pause between them. An exception from one ends the
  // loop, and the cycles already run stay done.
  for (int i = 0; i < o.ticks; ++i) ec.tick();
}

void runStats(const Globals& g, const ContextOptions& o) {
  Orb orb(g.endpoint);
  peer::Component component(orb.orb(), peer::parsePath(o.path));
  peer::Context ec = component.context(o.context);
  peer::ContextStats stats = ec.stats();
  std::cout << "rate: " << peer::formatShortest(stats.rate) << " Hz\n";
  for (const auto& figure : stats.figures)
    std::cout << figure.first << ": " << figure.second << '\n';
  // A context without figures is not an error: its rate has been printed above, and this line
  // explains why nothing follows it.
  if (stats.figures.empty()) {
    std::cout << ec.label() << " gives no timing figures (no stats.* properties)\n";
  }
  std::cout.flush();
}

void runExit(const Globals& g, const ContextOptions& o) {
  peer::RtPath path = peer::parsePath(o.path);
  Orb orb(g.endpoint);
  // Ending a component involves no execution context, so the bare reference is resolved here
  // instead of building a peer::Component and choosing a context.
  RTC::RTObject_var component = peer::resolveComponent(orb.orb(), path);
  peer::exitComponent(component, path.text);
}

// Adds a subcommand with the arguments the verbs share and returns it, so that the caller can add
// its own options and the callback. The options are bound to the fields of *o but do not keep it
// alive; the caller's callback has to capture the shared pointer by value.
CLI::App* verb(CLI::App& app, const char* name, const char* help,
               const std::shared_ptr<ContextOptions>& o, bool withContext) {
  CLI::App* sub = app.add_subcommand(name, help);
  sub->add_option("path", o->path, "Component, e.g. /127.0.0.1:2809/host.host_cxt/Name0.rtc")
      ->required();
  if (withContext) {
    sub->add_option("-e,--context", o->context, "Index of the owned execution context")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
  }
  return sub;
}

}  // namespace

void addContextVerbs(CLI::App& app, const Globals& globals) {
  struct RequestVerb {
    const char* name;
    const char* help;
    peer::Request request;
  };
  const RequestVerb requests[] = {
      {"activate", "Activate a component in its execution context", peer::Request::kActivate},
      {"deactivate", "Deactivate a component in its execution context", peer::Request::kDeactivate},
      {"reset", "Reset a component from Error in its execution context", peer::Request::kReset},
  };
  for (const RequestVerb& r : requests) {
    // Each verb gets its own options object, so that the defaults and values of one subcommand
    // cannot show up in another.
    auto o = std::make_shared<ContextOptions>();
    // Copied out of the table because r refers to a local array that is gone by the time the
    // callback runs. Capturing r by reference would leave the callback reading dead storage.
    peer::Request request = r.request;
    verb(app, r.name, r.help, o, true)->callback([&globals, o, request] {
      runRequest(globals, *o, request);
    });
  }

  auto state = std::make_shared<ContextOptions>();
  verb(app, "state", "Print the component's state: Created, Inactive, Active or Error", state, true)
      ->callback([&globals, state] { runState(globals, *state); });

  auto tick = std::make_shared<ContextOptions>();
  CLI::App* tickVerb =
      verb(app, "tick", "Run cycles of an external-trigger execution context", tick, true);
  // Added to the returned subcommand because only tick has a count. The check keeps it at 1 or
  // more, so a successful run makes at least one cycle.
  tickVerb->add_option("-n,--count", tick->ticks, "Number of ticks")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  tickVerb->callback([&globals, tick] { runTick(globals, *tick); });

  auto stats = std::make_shared<ContextOptions>();
  verb(app, "stats", "Print the execution context's rate and timing figures", stats, true)
      ->callback([&globals, stats] { runStats(globals, *stats); });

  auto exit = std::make_shared<ContextOptions>();
  verb(app, "exit", "End a component (calls its exit())", exit, false)->callback([&globals, exit] {
    runExit(globals, *exit);
  });
}

}  // namespace rtctool
