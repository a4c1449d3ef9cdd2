#include "plant/Peer.h"

#include <sys/utsname.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <omniORB4/Naming.hh>
#include <rtm/NVUtil.h>

namespace plant {

namespace {

std::string portName(const char* profile_name) {
  const std::string full = profile_name;
  const std::string::size_type dot = full.rfind('.');
  return dot == std::string::npos ? full : full.substr(dot + 1);
}

const char* stateName(RTC::LifeCycleState s) {
  switch (s) {
    case RTC::CREATED_STATE:
      return "CREATED";
    case RTC::INACTIVE_STATE:
      return "INACTIVE";
    case RTC::ACTIVE_STATE:
      return "ACTIVE";
    default:
      return "ERROR";
  }
}

}  // namespace

std::string namingPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  struct utsname u;
  uname(&u);
  return std::string(u.nodename) + ".host_cxt/" + name + ".rtc";
}

Peer::Peer(CORBA::ORB_ptr orb, const std::string& naming, const std::string& name, double timeout_s)
    : path_(namingPath(name)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  std::string last_error;
  for (;;) {
    try {
      CORBA::Object_var ns_obj =
          orb->string_to_object(("corbaloc::" + naming + "/NameService").c_str());
      CosNaming::NamingContextExt_var ns = CosNaming::NamingContextExt::_narrow(ns_obj);
      if (CORBA::is_nil(ns)) throw std::runtime_error("not a naming context");
      CORBA::Object_var obj = ns->resolve_str(path_.c_str());
      obj_ = RTC::RTObject::_narrow(obj);
      if (CORBA::is_nil(obj_)) {
        throw std::runtime_error(path_ + " in the naming service at " + naming +
                                 " is not a component");
      }
      RTC::ExecutionContextList_var ecs = obj_->get_owned_contexts();
      if (ecs->length() == 0) throw std::runtime_error(path_ + " owns no execution context");
      ec_ = RTC::ExecutionContextService::_narrow(ecs[0]);
      trigger_ = OpenRTM::ExtTrigExecutionContextService::_narrow(ecs[0]);
      return;
    } catch (const CosNaming::NamingContext::NotFound&) {
      last_error = path_ + " is not bound";
    } catch (const CORBA::TRANSIENT&) {
      last_error = "no naming service answers at " + naming;
    } catch (const CORBA::Exception& e) {
      last_error = std::string("CORBA exception ") + e._name();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("cannot reach " + path_ + " through the naming service at " +
                               naming + ": " + last_error);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string Peer::connect(RTC::PortService_ptr ours, const std::string& peer_port,
                          const std::string& subscription, double push_rate, int buffer_length) {
  RTC::PortServiceList_var ports = obj_->get_ports();
  RTC::PortService_var theirs;
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var p = ports[i]->get_port_profile();
    if (portName(p->name) == peer_port) theirs = RTC::PortService::_duplicate(ports[i]);
  }
  if (CORBA::is_nil(theirs)) throw std::runtime_error(path_ + " has no port " + peer_port);

  RTC::PortProfile_var mine = ours->get_port_profile();
  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup((std::string(mine->name) + "-" + peer_port).c_str());
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(2);
  prof.ports[0] = RTC::PortService::_duplicate(ours);
  prof.ports[1] = RTC::PortService::_duplicate(theirs);
  CORBA::ULong n = 0;
  auto add = [&](const char* key, const std::string& value) {
    prof.properties.length(n + 1);
    prof.properties[n++] = NVUtil::newNV(key, value.c_str());
  };
  add("dataport.interface_type", "corba_cdr");
  add("dataport.dataflow_type", "push");
  add("dataport.subscription_type", subscription);
  if (subscription == "periodic") add("dataport.publisher.push_rate", std::to_string(push_rate));
  if (buffer_length > 0) add("dataport.buffer.length", std::to_string(buffer_length));
  const RTC::ReturnCode_t rc = ours->connect(prof);
  if (rc != RTC::RTC_OK) {
    throw std::runtime_error("connecting " + std::string(mine->name) + " to " + path_ + " port " +
                             peer_port + " failed with return code " + std::to_string(rc));
  }
  return std::string(prof.connector_id);
}

void Peer::activate() {
  const RTC::ReturnCode_t rc = ec_->activate_component(obj_);
  if (rc != RTC::RTC_OK) {
    throw std::runtime_error("activating " + path_ + " failed with return code " +
                             std::to_string(rc) + " (state " + stateName(state()) + ")");
  }
}

void Peer::deactivate() {
  const RTC::ReturnCode_t rc = ec_->deactivate_component(obj_);
  if (rc != RTC::RTC_OK) {
    throw std::runtime_error("deactivating " + path_ + " failed with return code " +
                             std::to_string(rc) + " (state " + stateName(state()) + ")");
  }
}

RTC::LifeCycleState Peer::state() { return ec_->get_component_state(obj_); }

bool Peer::waitForState(RTC::LifeCycleState wanted, double timeout_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (state() != wanted) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void Peer::tick() {
  if (CORBA::is_nil(trigger_)) {
    throw std::runtime_error("the execution context of " + path_ +
                             " cannot be ticked (start it with exec_cxt.periodic.type "
                             "SynchExtTriggerEC)");
  }
  trigger_->tick();
}

std::map<std::string, std::string> Peer::stats() {
  std::map<std::string, std::string> out;
  RTC::ExecutionContextProfile_var prof = ec_->get_profile();
  for (CORBA::ULong i = 0; i < prof->properties.length(); ++i) {
    const std::string name = prof->properties[i].name.in();
    const char* value = nullptr;
    if (name.rfind("stats.", 0) == 0 && (prof->properties[i].value >>= value)) out[name] = value;
  }
  return out;
}

bool waitConnected(RTC::PortService_ptr port, double timeout_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    RTC::ConnectorProfileList_var connectors = port->get_connector_profiles();
    if (connectors->length() > 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace plant
