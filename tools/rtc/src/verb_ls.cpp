// ls: the bindings of a naming context, contexts with a trailing '/'. The
// long form puts each component's state in its first owned execution
// context before the name ("-" for what is not a component, "Unknown" for a
// component that does not answer).
#include <iomanip>
#include <iostream>
#include <memory>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/naming.h>

#include "orb.h"
#include "verbs.h"

namespace rtctool {

namespace {

struct LsOptions {
  std::string path = "/localhost";
  bool longForm = false;
};

std::string stateOf(CORBA::Object_ptr obj) {
  try {
    RTC::RTObject_var component = RTC::RTObject::_narrow(obj);
    if (CORBA::is_nil(component)) return "-";
    RTC::ExecutionContextList_var contexts = component->get_owned_contexts();
    if (contexts->length() == 0 || CORBA::is_nil(contexts[0])) return "-";
    return peer::stateName(contexts[0]->get_component_state(component));
  } catch (const CORBA::SystemException&) {
    return "Unknown";
  }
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
    printEntry(o, o.longForm ? stateOf(obj) : "", peer::partText(path.name.back()));
    return;
  }
  for (const peer::Binding& b : peer::listContext(context, path)) {
    if (b.context) {
      printEntry(o, "-", peer::partText(b.part) + "/");
      continue;
    }
    std::string state;
    if (o.longForm) {
      CosNaming::Name name;
      name.length(1);
      name[0].id = b.part.id.c_str();
      name[0].kind = b.part.kind.c_str();
      try {
        CORBA::Object_var entry = context->resolve(name);
        state = stateOf(entry);
      } catch (const CORBA::Exception&) {
        state = "Unknown";
      }
    }
    printEntry(o, state, peer::partText(b.part));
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
