// ls: the bindings of a naming context, contexts with a trailing '/'. The
// long form puts each component's state in its first owned execution
// context before the name ("-" for what is not a component, "Unknown" for a
// component that does not answer). The states are asked of all entries at
// once (at most 16 at a time) and within one bound for the whole listing
// (3 s), so that unreachable components cost the listing that bound once,
// not a connect time limit each.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/naming.h>

#include <omniORB4/omniORB.h>

#include "orb.h"
#include "verbs.h"

namespace rtctool {

namespace {

struct LsOptions {
  std::string path = "/localhost";
  bool longForm = false;
};

constexpr std::chrono::milliseconds kListingBound(3000);
constexpr std::size_t kAskedAtOnce = 16;

using Deadline = std::chrono::steady_clock::time_point;

// Bounds the next call on obj by what is left until the deadline; false
// when nothing is left.
bool within(CORBA::Object_ptr obj, Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  omniORB::setClientCallTimeout(obj, static_cast<CORBA::ULong>(left.count()));
  return true;
}

std::string stateOf(CORBA::Object_ptr obj, Deadline deadline) {
  try {
    if (!within(obj, deadline)) return "Unknown";
    RTC::RTObject_var component = RTC::RTObject::_narrow(obj);
    if (CORBA::is_nil(component)) return "-";
    if (!within(component, deadline)) return "Unknown";
    RTC::ExecutionContextList_var contexts = component->get_owned_contexts();
    if (contexts->length() == 0 || CORBA::is_nil(contexts[0])) return "-";
    if (!within(contexts[0], deadline)) return "Unknown";
    return peer::stateName(contexts[0]->get_component_state(component));
  } catch (const CORBA::SystemException&) {
    return "Unknown";
  }
}

// The state of each binding that is not a context ("" for contexts).
std::vector<std::string> statesOf(CosNaming::NamingContext_ptr context,
                                  const std::vector<peer::Binding>& bindings) {
  const Deadline deadline = std::chrono::steady_clock::now() + kListingBound;
  std::vector<std::string> states(bindings.size());
  std::atomic<std::size_t> next(0);
  auto work = [&] {
    for (std::size_t i = next++; i < bindings.size(); i = next++) {
      if (bindings[i].context) continue;
      CosNaming::Name name;
      name.length(1);
      name[0].id = bindings[i].part.id.c_str();
      name[0].kind = bindings[i].part.kind.c_str();
      try {
        CORBA::Object_var entry = context->resolve(name);
        states[i] = stateOf(entry, deadline);
      } catch (const CORBA::Exception&) {
        states[i] = "Unknown";
      }
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t k = 0; k < std::min(kAskedAtOnce, bindings.size()); ++k)
    workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  return states;
}

void printEntry(const LsOptions& o, const std::string& state, const std::string& text) {
  if (o.longForm) std::cout << std::left << std::setw(10) << state;
  std::cout << text << '\n';
}

void runLs(const Globals& g, const LsOptions& o) {
  peer::RtPath path = peer::parsePath(o.path);
  Orb orb(g.endpoint);
  CORBA::Object_var obj = peer::resolvePath(orb.orb(), path);
  CosNaming::NamingContext_var context =
      peer::remote(path.text, [&] { return CosNaming::NamingContext::_narrow(obj); });
  if (CORBA::is_nil(context)) {
    const Deadline deadline = std::chrono::steady_clock::now() + kListingBound;
    printEntry(o, o.longForm ? stateOf(obj, deadline) : "", peer::partText(path.name.back()));
    return;
  }
  const std::vector<peer::Binding> bindings = peer::listContext(context, path);
  const std::vector<std::string> states =
      o.longForm ? statesOf(context, bindings) : std::vector<std::string>(bindings.size());
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    if (bindings[i].context) {
      printEntry(o, "-", peer::partText(bindings[i].part) + "/");
    } else {
      printEntry(o, states[i], peer::partText(bindings[i].part));
    }
  }
  std::cout.flush();
}

}  // namespace

void addLs(CLI::App& app, const Globals& globals) {
  auto o = std::make_shared<LsOptions>();
  CLI::App* ls = app.add_subcommand("ls", "List a naming context (contexts end in '/')");
  ls->add_option("path", o->path, "Naming context or object, e.g. /127.0.0.1:2809/host.host_cxt")
      ->capture_default_str();
  ls->add_flag("-l,--long", o->longForm, "Show each component's state");
  ls->callback([&globals, o] { runLs(globals, *o); });
}

}  // namespace rtctool
