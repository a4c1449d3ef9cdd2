// The launcher's port report on ports made for the purpose: none at all,
// and eleven ports, the first with a provided and a required interface and
// properties of both kinds.
#include "harness.h"
#include "port_report.h"

#include <gtest/gtest.h>
#include <rtm/NVUtil.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A port that shows a fixed profile and refuses nothing.
class FixedPort : public POA_RTC::PortService {
 public:
  explicit FixedPort(const RTC::PortProfile& profile) : profile_(profile) {}
  // The caller of a CORBA operation owns the returned structure and deletes it, so a fresh copy is
  // handed out and profile_ stays with the servant.
  RTC::PortProfile* get_port_profile() override { return new RTC::PortProfile(profile_); }
  // An empty list stands for no connections, as the CORBA C++ mapping does not allow a null
  // pointer to be returned here.
  RTC::ConnectorProfileList* get_connector_profiles() override {
    return new RTC::ConnectorProfileList;
  }
  RTC::ConnectorProfile* get_connector_profile(const char*) override {
    return new RTC::ConnectorProfile;
  }
  RTC::ReturnCode_t connect(RTC::ConnectorProfile&) override { return RTC::RTC_OK; }
  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile&) override { return RTC::RTC_OK; }
  RTC::ReturnCode_t disconnect(const char*) override { return RTC::RTC_OK; }
  RTC::ReturnCode_t notify_disconnect(const char*) override { return RTC::RTC_OK; }
  RTC::ReturnCode_t disconnect_all() override { return RTC::RTC_OK; }

 private:
  RTC::PortProfile profile_;
};

RTC::PortInterfaceProfile interfaceProfile(const char* instance, const char* type,
                                           RTC::PortInterfacePolarity polarity) {
  RTC::PortInterfaceProfile profile;
  // The string member adopts a plain char pointer, so the duplicate is released together with the
  // profile.
  profile.instance_name = CORBA::string_dup(instance);
  profile.type_name = CORBA::string_dup(type);
  profile.polarity = polarity;
  return profile;
}

std::string report(const RTC::PortServiceList& ports) {
  ::testing::internal::CaptureStdout();
  // Standard output is redirected from the line above until the captured text is fetched, so the
  // report has to be written in between.
  printPortReport(ports);
  return ::testing::internal::GetCapturedStdout();
}

TEST(PortReport, ReportsNoPortsAsANumberAndAnEmptyLine) {
  harness::manager();
  EXPECT_EQ(report(RTC::PortServiceList()), "Number of Ports: 0\n\n");
}

TEST(PortReport, ReportsEachPortWithItsInterfacesAndProperties) {
  PortableServer::POA_ptr poa = harness::manager().getPOA();
  // Owns the servants for the whole test; the object adapter and the references in ports depend on
  // them until the deactivation at the end.
  std::vector<std::unique_ptr<FixedPort>> servants;
  RTC::PortServiceList ports;
  ports.length(11);
  // Indices run from 0 to 10, so the last port checks a two-digit number: "Port10 (name):
  // probe0.port10".
  for (CORBA::ULong i = 0; i < 11; ++i) {
    RTC::PortProfile profile;
    profile.name = CORBA::string_dup(("probe0.port" + std::to_string(i)).c_str());
    if (i == 0) {
      profile.interfaces.length(2);
      profile.interfaces[0] = interfaceProfile("echo0", "Echo", RTC::PROVIDED);
      profile.interfaces[1] = interfaceProfile("log0", "Log", RTC::REQUIRED);
      profile.properties.length(2);
      profile.properties[0] = NVUtil::newNV("port.port_type", "CorbaPort");
      // A CORBA long rather than a string: the report is expected to print the key with "not a
      // string value" in place of 3.
      profile.properties[1] = NVUtil::newNV("count", static_cast<CORBA::Long>(3));
    }
    servants.emplace_back(new FixedPort(profile));
    // Activation gives the servant an object id, the id gives a reference, and narrowing gives the
    // typed port; the list element takes over the reference that _narrow returns.
    PortableServer::ObjectId_var id = poa->activate_object(servants.back().get());
    CORBA::Object_var object = poa->id_to_reference(id);
    ports[i] = RTC::PortService::_narrow(object);
  }

  std::string expected =
      "Number of Ports: 11\n"
      "\n"
      "Port0 (name): probe0.port0\n"
      "---interfaces---\n"
      "I/F name: echo0\n"
      "I/F type: Echo\n"
      "Polarity: PROVIDED\n"
      "I/F name: log0\n"
      "I/F type: Log\n"
      "Polarity: REQUIRED\n"
      "---properties---\n"
      "port.port_type: CorbaPort\n"
      "count: not a string value\n"
      "----------------\n"
      "\n";
  // Ports 1 to 10 have neither interfaces nor properties, yet both headings and the closing rule
  // are still expected for them.
  for (int i = 1; i < 11; ++i) {
    expected += "Port" + std::to_string(i) + " (name): probe0.port" + std::to_string(i) +
                "\n---interfaces---\n---properties---\n----------------\n\n";
  }
  EXPECT_EQ(report(ports), expected);

  // The ids from activation lasted for one loop pass, so each is asked for again from its servant.
  // This has to come before the vector destroys the servants.
  for (const auto& servant : servants) {
    PortableServer::ObjectId_var id = poa->servant_to_id(servant.get());
    poa->deactivate_object(id);
  }
}

}  // namespace
