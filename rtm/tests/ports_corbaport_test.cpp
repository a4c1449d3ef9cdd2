// Service ports: interface profiles, the provider's IOR in the connector
// profile, and the consumer bound on connect and released on disconnect.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <rtm/CorbaPort.h>

#include "ports_support.h"

namespace {

// Registers one servant as provider on one port and a consumer of the same instance name and type
// on another, then follows the consumer's reference through connect, a call and disconnect.
TEST(CorbaPortTest, ConsumerIsBoundToTheProviderWhileConnected) {
  portstest::startManager();
  portstest::CaptureReceiver service;
  RTC::CorbaPort provider_port("service");
  RTC::CorbaPort consumer_port("client");
  RTC::CorbaConsumer<OpenRTM::InPortCdr> consumer;
  ASSERT_TRUE(provider_port.registerProvider("cdr0", "InPortCdr", service));
  // A repeated instance name is refused; the length check below also shows that it added no second
  // interface.
  EXPECT_FALSE(provider_port.registerProvider("cdr0", "InPortCdr", service));
  ASSERT_TRUE(consumer_port.registerConsumer("cdr0", "InPortCdr", consumer));

  struct Row {
    const char* name;
    RTC::PortBase* port;
    RTC::PortInterfacePolarity polarity;
  };
  for (const Row& row : {Row{"provider", &provider_port, RTC::PROVIDED},
                         Row{"consumer", &consumer_port, RTC::REQUIRED}}) {
    SCOPED_TRACE(row.name);
    RTC::PortProfile_var prof = row.port->get_port_profile();
    ASSERT_EQ(1u, prof->interfaces.length());
    EXPECT_STREQ("cdr0", prof->interfaces[0].instance_name);
    EXPECT_STREQ("InPortCdr", prof->interfaces[0].type_name);
    EXPECT_EQ(row.polarity, prof->interfaces[0].polarity);
    EXPECT_EQ("CorbaPort", portstest::stringEntry(prof->properties, "port.port_type"));
  }

  RTC::ConnectorProfile prof =
      portstest::profile({provider_port.getPortRef(), consumer_port.getPortRef()}, {});
  // The call updates prof in place: the IOR entry and the connector_id used below are read back
  // from it.
  ASSERT_EQ(RTC::RTC_OK, consumer_port.connect(prof));
  // find() gives 0 only if the entry starts with "IOR:".
  EXPECT_EQ(0u, portstest::stringEntry(prof.properties, "port.InPortCdr.cdr0").find("IOR:"));
  ASSERT_FALSE(CORBA::is_nil(consumer._ptr()));
  // The constructor argument only reserves room for four octets; the length stays 0 until set.
  OpenRTM::CdrData data(4);
  data.length(4);
  EXPECT_EQ(OpenRTM::PORT_OK, consumer->put(data));
  EXPECT_EQ(1u, service.received().size());

  // Disconnecting through the provider's port must also release the reference held on the
  // consumer's side.
  EXPECT_EQ(RTC::RTC_OK, provider_port.disconnect(prof.connector_id));
  EXPECT_TRUE(CORBA::is_nil(consumer._ptr()));
}

}  // namespace
