// A component seen from another process: the test is an ordinary CORBA
// client that finds a probe component (hosted by the probe_comp program)
// in a private naming service, narrows it and checks what it answers: the
// component profile, ports, SDO operations, type ids, its execution
// context, the configuration interface, the error path, names in the
// naming service and a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>
#include <rtm/RTC.h>

#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace {

// Used unchecked by the helpers and tests below. That works because gtest runs the environment's
// SetUp before the first test and its TearDown after the last one.
CORBA::ORB_var g_orb;

// Ties the life of the client ORB to the whole test run rather than to one test, so the tests
// share one initialised ORB.
class OrbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int argc = 1;
    // ORB_init takes argc by reference and a non-const argv, so the words live in writable local
    // arrays and the list ends with a null pointer.
    char name[] = "remote_test";
    char* argv[] = {name, nullptr};
    g_orb = CORBA::ORB_init(argc, argv);
  }
  void TearDown() override { g_orb->destroy(); }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new OrbEnvironment);

// The node name from uname(). The tests use it as the id of the "host_cxt" context, so it has to
// equal what the manager puts for %h in its naming format.
std::string hostName() {
  utsname u;
  uname(&u);
  return u.nodename;
}

// Counts occurrences that do not overlap, since each search resumes behind the previous match. The
// searched string must not be empty, or the position would never advance. Counting "\n" gives the
// number of finished lines: "a\nb\n" gives 2.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::string::size_type pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + what.size())) {
    ++n;
  }
  return n;
}

// Builds a naming path from (id, kind) pairs, outermost context first. {{host, "host_cxt"},
// {"Probe0", "rtc"}} becomes a name of length 2 that leads through the host's context to the
// component.
CosNaming::Name toName(const std::vector<std::pair<std::string, std::string>>& parts) {
  CosNaming::Name name;
  name.length(static_cast<CORBA::ULong>(parts.size()));
  for (CORBA::ULong i = 0; i < parts.size(); ++i) {
    // The name takes ownership of the duplicated strings and frees them itself, so it does not
    // depend on the lifetime of parts.
    name[i].id = CORBA::string_dup(parts[i].first.c_str());
    name[i].kind = CORBA::string_dup(parts[i].second.c_str());
  }
  return name;
}

// A naming service, a probe_comp process bound in it, and the client side.
class ProbeProcess {
 public:
  // Passes each setting as a "-o" word followed by a "key: value" word. The externally triggered
  // execution context matters to the tests: the component's cycles come from their tick() calls,
  // which makes the order of callbacks predictable. Words in extra go after these settings.
  explicit ProbeProcess(const std::string& precreate, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {std::string(RTM_TEST_PROGS_DIR) + "/probe_comp", "-o",
                                     "corba.nameservers: " + ns.hostPort(),           "-o",
                                     "exec_cxt.periodic.type: SynchExtTriggerEC",     "-o",
                                     "manager.components.precreate: " + precreate};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The naming service already exists here, because ns is a member initialised before the
    // constructor's body; its address is part of argv.
    proc = testsupport::Process(argv);
    CORBA::Object_var obj = g_orb->string_to_object(ns.corbaloc().c_str());
    root = CosNaming::NamingContext::_narrow(obj);
  }

  // Polls the naming service until the instance is bound, the process has ended or 10 seconds have
  // passed. The last two cases give a nil reference. The caller owns the result and should put it
  // in a _var.
  CORBA::Object_ptr resolve(const std::string& instance) {
    CosNaming::Name name = toName({{hostName(), "host_cxt"}, {instance, "rtc"}});
    CORBA::Object_ptr found = CORBA::Object::_nil();
    testsupport::waitFor(
        [&] {
          // Until the manager has bound its component, resolve() raises NotFound. Any CORBA
          // exception is taken as "not yet" and leads to another try.
          try {
            found = root->resolve(name);
            return true;
          } catch (const CORBA::Exception&) {
            // A process that has ended will not bind anything more, so true stops the wait early;
            // found is still nil and tells the caller of the failure.
            return !proc.running();
          }
        },
        10.0);
    return found;
  }

  // The resolved reference is released by obj, while the narrowed one passes to the caller. The
  // result is nil when nothing was found or when the object is not an RTObject, so tests check it
  // before use.
  RTC::RTObject_ptr component(const std::string& instance) {
    CORBA::Object_var obj = resolve(instance);
    return CORBA::is_nil(obj) ? RTC::RTObject::_nil() : RTC::RTObject::_narrow(obj);
  }

  // Declared before proc and root on purpose: members are constructed in this order and destroyed
  // in reverse, so the naming service is there before the process is started and goes last.
  testsupport::NamingService ns;
  testsupport::Process proc;
  CosNaming::NamingContext_var root;
};

// Gives nil unless the component owns exactly one context and that context can be triggered from
// outside. A nil result therefore also shows that the configured context type did not take effect.
// The caller owns the reference.
OpenRTM::ExtTrigExecutionContextService_ptr contextOf(RTC::RTObject_ptr comp) {
  RTC::ExecutionContextList_var owned = comp->get_owned_contexts();
  return owned->length() == 1 ? OpenRTM::ExtTrigExecutionContextService::_narrow(owned[0])
                              : OpenRTM::ExtTrigExecutionContextService::_nil();
}

// Reads the type id stored in the omniORB reference itself, which is the most derived type its
// creator announced. _is_a() answers a different question, namely whether an interface is
// supported. The object must not be nil, as it is dereferenced here.
std::string typeId(CORBA::Object_ptr obj) { return obj->_PR_getobj()->_mostDerivedRepoId(); }

// Walks through the read-only side of a fresh component that has never been activated, so the
// expected values are those of its creation.
TEST(RemoteComponent, ProfilePortsAndSdoOperations) {
  ProbeProcess probe("Probe");
  RTC::RTObject_var comp = probe.component("Probe0");
  ASSERT_FALSE(CORBA::is_nil(comp)) << probe.proc.err();

  EXPECT_EQ(typeId(comp), "IDL:openrtm.aist.go.jp/OpenRTM/DataFlowComponent:1.0");
  CORBA::String_var ior = g_orb->object_to_string(comp);
  // catior is omniORB's tool that prints the contents of a stringified reference; here it shows
  // which address the server published.
  testsupport::Process catior({"catior", ior.in()});
  catior.wait(10.0);
  EXPECT_NE(catior.out().find("IIOP 1.2 127.0.0.1 "), std::string::npos)
      << "serves on loopback by default: " << catior.out();
  for (const char* id :
       {"IDL:openrtm.aist.go.jp/OpenRTM/DataFlowComponent:1.0", "IDL:omg.org/RTC/RTObject:1.0",
        "IDL:omg.org/RTC/DataFlowComponent:1.0", "IDL:omg.org/RTC/LightweightRTObject:1.0",
        "IDL:omg.org/RTC/ComponentAction:1.0", "IDL:omg.org/RTC/DataFlowComponentAction:1.0",
        "IDL:org.omg/SDOPackage/SDO:1.0", "IDL:org.omg/SDOPackage/SDOSystemElement:1.0",
        "IDL:omg.org/CORBA/Object:1.0"}) {
    EXPECT_TRUE(comp->_is_a(id)) << id;
  }
  // The counterpart of the loop above: a servant that said yes to any id would pass there but fail
  // here.
  for (const char* id : {"IDL:omg.org/RTC/FsmParticipantAction:1.0",
                         "IDL:omg.org/RTC/MultiModeComponentAction:1.0"}) {
    EXPECT_FALSE(comp->_is_a(id)) << id;
  }

  RTC::ComponentProfile_var profile = comp->get_component_profile();
  EXPECT_STREQ(profile->instance_name, "Probe0");
  EXPECT_STREQ(profile->type_name, "Probe");
  EXPECT_STREQ(profile->description, "probe component");
  EXPECT_STREQ(profile->version, "1.0");
  EXPECT_STREQ(profile->vendor, "Tests");
  EXPECT_STREQ(profile->category, "Test");
  EXPECT_EQ(profile->properties.length(), 0u);
  EXPECT_TRUE(CORBA::is_nil(profile->parent));
  ASSERT_EQ(profile->port_profiles.length(), 2u);
  EXPECT_STREQ(profile->port_profiles[0].name, "Probe0.in");
  EXPECT_STREQ(profile->port_profiles[1].name, "Probe0.out");

  RTC::PortServiceList_var ports = comp->get_ports();
  ASSERT_EQ(ports->length(), 2u);
  // Compares by index, so the port list and the profile's port list must agree in order as well as
  // in content. Each port must also lead back to its component.
  for (CORBA::ULong i = 0; i < 2; ++i) {
    RTC::PortProfile_var port = ports[i]->get_port_profile();
    EXPECT_STREQ(port->name, profile->port_profiles[i].name);
    EXPECT_TRUE(port->owner->_is_equivalent(comp));
  }

  CORBA::String_var sdo_id = comp->get_sdo_id();
  CORBA::String_var sdo_type = comp->get_sdo_type();
  EXPECT_STREQ(sdo_id, "Probe0");
  EXPECT_STREQ(sdo_type, "probe component");
  // Unsupported monitoring and unknown names must arrive as the declared SDO exceptions, not as
  // CORBA system exceptions.
  EXPECT_THROW(comp->get_monitoring(), SDOPackage::InterfaceNotImplemented);
  EXPECT_THROW(comp->get_status("nothing"), SDOPackage::InvalidParameter);
  EXPECT_THROW(comp->get_service_profile("nothing"), SDOPackage::InvalidParameter);
  EXPECT_THROW(comp->get_sdo_service("nothing"), SDOPackage::InvalidParameter);
  SDOPackage::OrganizationList_var orgs = comp->get_organizations();
  SDOPackage::OrganizationList_var owned_orgs = comp->get_owned_organizations();
  SDOPackage::NVList_var status = comp->get_status_list();
  SDOPackage::ServiceProfileList_var services = comp->get_service_profiles();
  SDOPackage::DeviceProfile_var device = comp->get_device_profile();
  // Lengths are unsigned, so a sum of 0 means that each of the four lists is empty.
  EXPECT_EQ(orgs->length() + owned_orgs->length() + status->length() + services->length(), 0u);
  EXPECT_STREQ(device->device_type, "");

  OpenRTM::ExtTrigExecutionContextService_var ec = contextOf(comp);
  ASSERT_FALSE(CORBA::is_nil(ec));
  EXPECT_EQ(typeId(ec), "IDL:openrtm.aist.go.jp/OpenRTM/ExtTrigExecutionContextService:1.0");
  EXPECT_EQ(comp->get_context_handle(ec), 0);
  EXPECT_TRUE(comp->is_alive(ec));
  RTC::ExecutionContextProfile_var ec_profile = ec->get_profile();
  EXPECT_TRUE(ec_profile->owner->_is_equivalent(comp));
  // The owner is listed as a participant of its own context as well.
  ASSERT_EQ(ec_profile->participants.length(), 1u);
  EXPECT_TRUE(ec_profile->participants[0]->_is_equivalent(comp));
  EXPECT_EQ(ec->get_component_state(comp), RTC::INACTIVE_STATE);
  EXPECT_TRUE(probe.proc.running());
}

// Changes the configuration through CORBA and looks for the effect in what the component prints,
// so the test covers the whole way from the configuration object to the value the running
// component uses.
TEST(RemoteComponent, ConfigurationChangesReachTheRunningComponent) {
  ProbeProcess probe("Probe?probe.print=YES");
  RTC::RTObject_var comp = probe.component("Probe0");
  ASSERT_FALSE(CORBA::is_nil(comp)) << probe.proc.err();
  OpenRTM::ExtTrigExecutionContextService_var ec = contextOf(comp);
  SDOPackage::Configuration_var config = comp->get_configuration();
  ASSERT_FALSE(CORBA::is_nil(config));
  EXPECT_EQ(typeId(config), "IDL:org.omg/SDOPackage/Configuration:1.0");

  SDOPackage::ConfigurationSetList_var sets = config->get_configuration_sets();
  ASSERT_EQ(sets->length(), 1u);
  EXPECT_STREQ(sets[0].id, "default");
  ASSERT_EQ(sets[0].configuration_data.length(), 1u);
  const char* text = nullptr;
  EXPECT_STREQ(sets[0].configuration_data[0].name, "gain");
  // Extraction fails when the Any holds another type than a string. On success text points into
  // the Any, so it is valid only while sets is alive.
  ASSERT_TRUE(sets[0].configuration_data[0].value >>= text) << "values are strings";
  EXPECT_STREQ(text, "1");
  SDOPackage::ConfigurationSet_var active = config->get_active_configuration_set();
  EXPECT_STREQ(active->id, "default");
  SDOPackage::ParameterList_var params = config->get_configuration_parameters();
  ASSERT_EQ(params->length(), 1u);
  EXPECT_STREQ(params[0].name, "gain");
  // An unknown set id is answered with InternalError when read but with InvalidParameter when
  // activated; an empty id counts as unknown there too.
  EXPECT_THROW(config->get_configuration_set("nothing"), SDOPackage::InternalError);
  EXPECT_THROW(config->activate_configuration_set("nothing"), SDOPackage::InvalidParameter);
  EXPECT_THROW(config->activate_configuration_set(""), SDOPackage::InvalidParameter);

  ec->activate_component(comp);
  // Ticks the context before each look at the output, since without ticks the component would not
  // run. It searches everything printed so far, so each step below needs a gain not used before
  // (1, 2.5, 7, 3); otherwise an old line would satisfy it.
  auto seen = [&](const std::string& line) {
    return testsupport::waitFor(
        [&] {
          ec->tick();
          return probe.proc.out().find(line) != std::string::npos;
        },
        5.0);
  };
  ASSERT_TRUE(seen("Probe0 gain=1\n"));

  // One way of changing the gain, and the line that proves the component has taken it over.
  struct Row {
    const char* what;
    std::function<void()> change;
    const char* line;
  };
  // Builds a configuration set with gain as its single parameter. The gain goes in as a string, as
  // the values read above are strings.
  auto set_of = [](const char* id, const char* gain) {
    SDOPackage::ConfigurationSet set;
    set.id = CORBA::string_dup(id);
    set.description = CORBA::string_dup("");
    set.configuration_data.length(1);
    set.configuration_data[0].name = CORBA::string_dup("gain");
    set.configuration_data[0].value <<= gain;
    return set;
  };
  // The order of the rows matters: the second one makes "fast" the active set, and the third then
  // changes a parameter of that set.
  const Row rows[] = {
      {"values of the active set",
       [&] { EXPECT_TRUE(config->set_configuration_set_values(set_of("default", "2.5"))); },
       "Probe0 gain=2.5\n"},
      {"a new set, activated",
       [&] {
         EXPECT_TRUE(config->add_configuration_set(set_of("fast", "7")));
         EXPECT_TRUE(config->activate_configuration_set("fast"));
       },
       "Probe0 gain=7\n"},
      {"one parameter of the active set",
       [&] {
         CORBA::Any value;
         value <<= "3";
         EXPECT_TRUE(config->set_configuration_parameter("gain", value));
       },
       "Probe0 gain=3\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.change();
    EXPECT_TRUE(seen(row.line)) << probe.proc.out();
  }
  // Setting a single parameter must not have switched the active set, so "fast" is still expected.
  active = config->get_active_configuration_set();
  EXPECT_STREQ(active->id, "fast");
  EXPECT_FALSE(config->remove_configuration_set("fast")) << "the active set stays";
}

// Checks that an exception in a callback puts the component in its error state without ending the
// process, and that reset_component() leads out of that state.
TEST(RemoteComponent, AThrowingOnExecuteIsReportedOnceAndTheProcessKeepsServing) {
  ProbeProcess probe("Probe?probe.throw=onExecute&probe.print=YES");
  RTC::RTObject_var comp = probe.component("Probe0");
  ASSERT_FALSE(CORBA::is_nil(comp)) << probe.proc.err();
  OpenRTM::ExtTrigExecutionContextService_var ec = contextOf(comp);
  ec->activate_component(comp);
  // Five ticks are enough for activation, the failing onExecute, the change to the error state and
  // two rounds of onError, as the output below shows.
  for (int i = 0; i < 5; ++i) {
    ec->tick();
  }
  EXPECT_EQ(ec->get_component_state(comp), RTC::ERROR_STATE);
  std::string err = probe.proc.err();
  // Further ticks must not repeat the message, and the single newline counted next means that
  // nothing else was written to stderr.
  EXPECT_EQ(count(err, "Probe0: onExecute raised CORBA::BAD_PARAM"), 1) << err;
  EXPECT_EQ(count(err, "\n"), 1) << err;
  // One search for the joined lines checks both order and adjacency: a second onExecute between
  // them would break the match.
  EXPECT_NE(probe.proc.out().find("Probe0 onExecute\nProbe0 onDeactivated\nProbe0 onAborting\n"
                                  "Probe0 onError\nProbe0 onError\n"),
            std::string::npos)
      << probe.proc.out();
  EXPECT_EQ(ec->reset_component(comp), RTC::RTC_OK);
  // The reset takes effect in the context's cycle, so a tick is needed before the state is read.
  ec->tick();
  EXPECT_EQ(ec->get_component_state(comp), RTC::INACTIVE_STATE);
  CORBA::String_var id = comp->get_sdo_id();
  EXPECT_STREQ(id, "Probe0");
}

// Follows an orderly shutdown from the signal to the naming service, with one active and one
// inactive component.
TEST(ManagerProcess, SigtermFinalizesTheComponentsUnbindsAndExitsWithZero) {
  // A comma separates the two components and each carries its own options; the instances are
  // numbered Probe0 and Probe1.
  ProbeProcess probe("Probe?probe.print=YES,Probe?probe.print=YES");
  RTC::RTObject_var first = probe.component("Probe0");
  RTC::RTObject_var second = probe.component("Probe1");
  ASSERT_FALSE(CORBA::is_nil(first));
  ASSERT_FALSE(CORBA::is_nil(second));
  // Activating just the first component makes the two differ: onDeactivated is expected before
  // onFinalize for Probe0, while Probe1 is only looked at for onFinalize and onShutdown.
  OpenRTM::ExtTrigExecutionContextService_var ec = contextOf(first);
  ec->activate_component(first);
  ec->tick();

  probe.proc.signal(SIGTERM);
  // Waiting for the end first means the output read afterwards holds the shutdown messages as
  // well.
  int status = probe.proc.wait(10.0);
  EXPECT_EQ(testsupport::exitCode(status), 0) << probe.proc.err();
  std::string out = probe.proc.out();
  EXPECT_NE(out.find("Probe0 onDeactivated\nProbe0 onFinalize\nProbe0 onShutdown\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Probe1 onFinalize\nProbe1 onShutdown\n"), std::string::npos) << out;
  EXPECT_NE(out.find("manager returned\n"), std::string::npos) << out;
  EXPECT_EQ(probe.proc.err(), "");
  for (const char* instance : {"Probe0", "Probe1"}) {
    SCOPED_TRACE(instance);
    // Both names were resolved before the signal, so NotFound now means they were unbound. The
    // exact exception matters: an unreachable naming service would raise another one.
    EXPECT_THROW(probe.root->resolve(toName({{hostName(), "host_cxt"}, {instance, "rtc"}})),
                 CosNaming::NamingContext::NotFound);
  }
  // The shutdown removes the components' own bindings but leaves the host's context, which other
  // processes may share.
  CORBA::Object_var host_cxt = probe.root->resolve(toName({{hostName(), "host_cxt"}}));
  EXPECT_FALSE(CORBA::is_nil(host_cxt)) << "contexts stay";
}

// Here no signal is sent: exit() on the sole component has to bring runManager() to its end.
TEST(ManagerProcess, TheExitOfItsLastComponentEndsTheManager) {
  ProbeProcess probe("Probe?probe.print=YES");
  RTC::RTObject_var comp = probe.component("Probe0");
  ASSERT_FALSE(CORBA::is_nil(comp));
  // The call must return RTC_OK to the client although the process is about to end.
  EXPECT_EQ(comp->exit(), RTC::RTC_OK);
  EXPECT_EQ(testsupport::exitCode(probe.proc.wait(10.0)), 0) << probe.proc.err();
  std::string out = probe.proc.out();
  EXPECT_NE(out.find("Probe0 onFinalize\nProbe0 onShutdown\nmanager returned\n"), std::string::npos)
      << out;
}

// Mixes an ORB option with the manager's "-o" pairs, so each side has to pick out its own words
// and leave the rest alone.
TEST(ManagerProcess, OrbWordsOfTheCommandLineReachTheOrb) {
  int port = testsupport::freePort();
  // Naming is switched off, so no naming service is needed and stderr can be required to stay
  // empty.
  testsupport::Process proc(
      {std::string(RTM_TEST_PROGS_DIR) + "/probe_comp", "-o", "naming.enable: NO", "-ORBendPoint",
       "giop:tcp:127.0.0.1:" + std::to_string(port), "-o", "manager.components.precreate: Probe"});
  // An open port is the evidence that -ORBendPoint reached the ORB, as the number was chosen by
  // the test.
  EXPECT_TRUE(testsupport::waitFor([&] { return testsupport::portOpen(port); }, 10.0))
      << proc.err();
  EXPECT_TRUE(proc.running());
  EXPECT_EQ(proc.err(), "");
}

// The first format is the one component() relies on. The second covers the other placeholders:
// "%%" gives a plain "%", and %t-%v-%V-%c with type Probe, version 1.0, vendor Tests and category
// Test gives "Probe-1.0-Tests-Test", with the manager's name as the kind.
TEST(Naming, EveryFormatIsBoundAndNameclientListsIt) {
  ProbeProcess probe("Probe",
                     {"-o", "naming.formats: %h.host_cxt/%n.rtc, a%%b.cxt/%t-%v-%V-%c.%M"});
  ASSERT_FALSE(CORBA::is_nil(probe.component("Probe0"))) << probe.proc.err();
  // nameclt is omniORB's naming client; it parses the dotted name on its own, so the binding is
  // also checked with a tool other than this test's code.
  testsupport::Process nameclt({"nameclt", "-ORBInitRef", "NameService=" + probe.ns.corbaloc(),
                                "list", hostName() + ".host_cxt"});
  nameclt.wait(10.0);
  EXPECT_NE(nameclt.out().find("Probe0.rtc"), std::string::npos) << nameclt.out() << nameclt.err();
  // The id ends at the last dot: the version's dot stays in it.
  CORBA::Object_var second =
      probe.root->resolve(toName({{"a%b", "cxt"}, {"Probe-1.0-Tests-Test", "manager"}}));
  EXPECT_TRUE(second->_is_a("IDL:omg.org/RTC/RTObject:1.0"));
}

// Starts the process first and the naming service second, on a port picked in advance, so that the
// periodic update has to bind the names.
TEST(Naming, ANamingServiceThatStartsLaterGetsTheNames) {
  int port = testsupport::freePort();
  testsupport::Process proc({std::string(RTM_TEST_PROGS_DIR) + "/probe_comp", "-o",
                             "corba.nameservers: 127.0.0.1:" + std::to_string(port), "-o",
                             "naming.update.interval: 0.2", "-o",
                             "manager.components.precreate: Probe"});
  // The first line on stderr shows that the process has already met the missing service. Starting
  // the service before that would not test the later update.
  ASSERT_TRUE(testsupport::waitFor([&] { return !proc.err().empty() || !proc.running(); }, 10.0));
  testsupport::NamingService ns(port);
  CORBA::Object_var obj = g_orb->string_to_object(ns.corbaloc().c_str());
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        // The naming service has only just started: a call that fails then
        // is made again, as the probe's own naming updates do.
        try {
          CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
          CORBA::Object_var found =
              root->resolve(toName({{hostName(), "host_cxt"}, {"Probe0", "rtc"}}));
          return true;
        } catch (const CORBA::Exception&) {
          return false;
        }
      },
      10.0));
  // Updates run every 0.2 seconds, yet the failure is reported once and not per attempt.
  EXPECT_EQ(count(proc.err(), "\n"), 1) << proc.err();
}

// A name left behind by something else must not keep the component from being registered.
TEST(Naming, AStaleBindingIsReplaced) {
  testsupport::NamingService ns;
  CORBA::Object_var obj = g_orb->string_to_object(ns.corbaloc().c_str());
  CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
  // The test creates the host's context itself, so the manager also has to cope with one that
  // already exists.
  CosNaming::NamingContext_var host = root->bind_new_context(toName({{hostName(), "host_cxt"}}));
  // Something that is not a component sits where the component's name goes.
  host->bind(toName({{"Probe0", "rtc"}}), root);

  testsupport::Process proc({std::string(RTM_TEST_PROGS_DIR) + "/probe_comp", "-o",
                             "corba.nameservers: " + ns.hostPort(), "-o",
                             "manager.components.precreate: Probe"});
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        try {
          CORBA::Object_var found =
              root->resolve(toName({{hostName(), "host_cxt"}, {"Probe0", "rtc"}}));
          // The name resolves from the start, so success of resolve() proves nothing here. The
          // bound naming context answers false, and the wait ends when a component has taken its
          // place.
          return found->_is_a("IDL:omg.org/RTC/RTObject:1.0");
        } catch (const CORBA::Exception&) {
          return false;
        }
      },
      10.0))
      << proc.err();
}

// Two components share one unreachable service, so a warning per component would show up as two
// lines.
TEST(Naming, AnUnreachableNamingServiceGetsOneWarningAndTheComponentsRun) {
  int port = testsupport::freePort();
  testsupport::Process proc({std::string(RTM_TEST_PROGS_DIR) + "/probe_comp", "-o",
                             "corba.nameservers: 127.0.0.1:" + std::to_string(port), "-o",
                             "manager.components.precreate: Probe?probe.print=YES,Probe"});
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return proc.out().find("ready\n") != std::string::npos || !proc.running(); }, 10.0));
  EXPECT_NE(proc.out().find("Probe0 onStartup"), std::string::npos);
  std::string err = proc.err();
  EXPECT_EQ(count(err, "\n"), 1) << err;
  EXPECT_NE(err.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << err;
  EXPECT_TRUE(proc.running());
  // Leaving must also work when there is no naming service to unbind the names from.
  proc.signal(SIGTERM);
  EXPECT_EQ(testsupport::exitCode(proc.wait(10.0)), 0);
}

}  // namespace
