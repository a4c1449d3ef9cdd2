// When a port answers calls through its reference: not while it is being
// built (the reference exists, the servant is not in the POA yet), from the
// moment its reference is asked for (as adding it to a component does)
// until it is deactivated, and never after.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <rtm/CorbaPort.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include "testsupport/manager.h"

namespace {

class ManagerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    testsupport::startManager("port_servant_test",
                              {"-o", "naming.enable:NO", "-o", "corba.endpoints:127.0.0.1:"}, true);
  }
  void TearDown() override { RTC::Manager::instance().shutdown(); }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);

// True when a call through ref finds no servant.
bool gone(RTC::PortService_ptr ref) {
  try {
    return ref->_non_existent();
  } catch (const CORBA::OBJECT_NOT_EXIST&) {
    return true;
  }
}

TEST(PortServant, AnswersFromItsFirstReferenceUntilDeactivated) {
  RTC::TimedDoubleSeq value;
  struct Row {
    const char* kind;
    std::function<RTC::PortBase*()> make;
  };
  const Row rows[] = {
      {"InPort", [&] { return new RTC::InPort<RTC::TimedDoubleSeq>("in", value); }},
      {"OutPort", [&] { return new RTC::OutPort<RTC::TimedDoubleSeq>("out", value); }},
      {"CorbaPort", [] { return new RTC::CorbaPort("service"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    std::unique_ptr<RTC::PortBase> port(row.make());
    // The reference a peer could have seen in the profile before the port
    // was complete.
    RTC::PortService_var early = RTC::PortService::_duplicate(port->getProfile().port_ref);
    ASSERT_FALSE(CORBA::is_nil(early));
    EXPECT_TRUE(gone(early)) << "answers before its reference was asked for";

    RTC::PortService_var ref = RTC::PortService::_duplicate(port->getPortRef());
    EXPECT_TRUE(ref->_is_equivalent(early));
    EXPECT_FALSE(gone(ref));
    RTC::PortProfile_var profile = ref->get_port_profile();
    EXPECT_TRUE(profile->port_ref->_is_equivalent(ref));

    port->deactivate();
    EXPECT_TRUE(gone(ref)) << "answers after deactivate()";
    port->getPortRef();
    EXPECT_TRUE(gone(ref)) << "a deactivated port came back";
  }
}

}  // namespace
