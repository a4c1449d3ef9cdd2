// CorbaPort is a service port: it offers CORBA objects of the component
// (providers) and takes references to the peers' objects (consumers). Each
// registered interface appears in the port's profile (PROVIDED or
// REQUIRED, with its instance and type names). On connect the port
// publishes each provider's stringified IOR in the connector profile as
// port.<type_name>.<instance_name>, and gives every consumer the reference
// published under its own type and instance names; disconnect releases
// the consumers of that connection.
#ifndef RTM_CORBAPORT_H
#define RTM_CORBAPORT_H

#include <string>
#include <vector>

#include <rtm/CorbaConsumer.h>
#include <rtm/PortBase.h>

namespace RTC {

class CorbaPort : public PortBase {
 public:
  explicit CorbaPort(const char* name);
  virtual ~CorbaPort();

  // Activates the servant (if it is not active yet) and offers it. False
  // when an interface of that instance name is registered already. Takes
  // the servant's own type: omniORB's RefCountServantBase is an empty
  // compatibility base that cannot lead back to the servant.
  template <class Servant>
  bool registerProvider(const char* instance_name, const char* type_name, Servant& provider) {
    return registerServant(instance_name, type_name, provider);
  }
  // False when an interface of that instance name is registered already.
  bool registerConsumer(const char* instance_name, const char* type_name,
                        CorbaConsumerBase& consumer);

  virtual void activateInterfaces();
  virtual void deactivateInterfaces();

 protected:
  virtual ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile);
  virtual ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile);
  virtual void unsubscribeInterfaces(const ConnectorProfile& connector_profile);

 private:
  struct Provider {
    std::string key;  // port.<type_name>.<instance_name>
    std::string ior;
    bool activated_here;  // then the port withdraws it again
    PortableServer::ObjectId_var oid;
  };
  struct Consumer {
    std::string key;
    CorbaConsumerBase* consumer;
    std::string connector_id;  // the connection that bound it, if any
  };
  bool registerServant(const char* instance_name, const char* type_name,
                       PortableServer::ServantBase& provider);
  bool isRegistered(const char* instance_name) const;

  std::vector<std::string> m_instances;
  std::vector<Provider> m_providers;
  std::vector<Consumer> m_consumers;
};

}  // namespace RTC

#endif
