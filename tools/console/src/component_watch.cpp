#include "component_watch.h"

#include <algorithm>
#include <cstring>

#include <peer/component.h>
#include <peer/failure.h>
#include <peer/nv.h>
#include <peer/rtpath.h>

namespace console {

namespace {

bool endsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

const char* kindName(RTC::ExecutionKind kind) {
  switch (kind) {
    case RTC::PERIODIC:
      return "periodic";
    case RTC::EVENT_DRIVEN:
      return "event-driven";
    default:
      return "other";
  }
}

nlohmann::json properties(const SDOPackage::NVList& list) {
  nlohmann::json out = nlohmann::json::object();
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    const std::string name = list[i].name.in();
    if (endsWith(name, "_ior") || endsWith(name, "_ref")) continue;
    out[name] = peer::anyText(list[i].value);
  }
  return out;
}

nlohmann::json portView(const RTC::PortProfile& port) {
  nlohmann::json connectors = nlohmann::json::array();
  for (CORBA::ULong c = 0; c < port.connector_profiles.length(); ++c) {
    const RTC::ConnectorProfile& cp = port.connector_profiles[c];
    connectors.push_back({{"id", cp.connector_id.in()},
                          {"name", cp.name.in()},
                          {"ends", cp.ports.length()},
                          {"properties", properties(cp.properties)}});
  }
  nlohmann::json interfaces = nlohmann::json::array();
  for (CORBA::ULong i = 0; i < port.interfaces.length(); ++i) {
    const RTC::PortInterfaceProfile& ip = port.interfaces[i];
    interfaces.push_back({{"name", ip.instance_name.in()},
                          {"type", ip.type_name.in()},
                          {"polarity", ip.polarity == RTC::PROVIDED ? "provided" : "required"}});
  }
  const std::string name = port.name.in();
  return {{"name", peer::shortPortName(name)},
          {"profile_name", name},
          {"port_type", peer::nvString(port.properties, "port.port_type")},
          {"data_type", peer::dataTypeName(peer::nvString(port.properties, "dataport.data_type"))},
          {"interfaces", interfaces},
          {"connectors", connectors}};
}

}  // namespace

ComponentWatch::ComponentWatch(CORBA::ORB_ptr orb, std::string path, std::string ior)
    : orb_(CORBA::ORB::_duplicate(orb)), path_(std::move(path)), ior_(std::move(ior)) {
  view_ = {{"path", path_}, {"status", "unknown"}};
}

bool ComponentWatch::rebind(const std::string& ior) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ior == ior_) return false;
  ior_ = ior;
  needStructure_ = true;
  return true;
}

void ComponentWatch::poke() {
  std::lock_guard<std::mutex> lock(mutex_);
  needStructure_ = true;
}

void ComponentWatch::shown(int change) {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_ += change;
}

nlohmann::json ComponentWatch::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::json view = view_;
  if (polling_ && Clock::now() - pollStart_ > std::chrono::duration<double>(kSlowSeconds)) {
    view["status"] = "not answering";
  }
  return view;
}

nlohmann::json ComponentWatch::readStructure(RTC::RTObject_ptr ref, int& calls) {
  ++calls;
  RTC::ComponentProfile_var profile = ref->get_component_profile();
  nlohmann::json ports = nlohmann::json::array();
  for (CORBA::ULong p = 0; p < profile->port_profiles.length(); ++p)
    ports.push_back(portView(profile->port_profiles[p]));

  ++calls;
  contexts_ = ref->get_owned_contexts();
  services_.clear();
  nlohmann::json contexts = nlohmann::json::array();
  for (CORBA::ULong i = 0; i < contexts_->length(); ++i) {
    RTC::ExecutionContext_ptr ec = contexts_[i];
    services_.push_back(RTC::ExecutionContextService::_narrow(ec));
    nlohmann::json context = {{"index", i}, {"figures", nlohmann::json::object()}};
    if (CORBA::is_nil(services_.back())) {
      calls += 2;
      context["kind"] = kindName(ec->get_kind());
      context["rate"] = ec->get_rate();
    } else {
      ++calls;
      RTC::ExecutionContextProfile_var ecp = services_.back()->get_profile();
      context["kind"] = kindName(ecp->kind);
    }
    contexts.push_back(context);
  }
  nlohmann::json view = {{"path", path_},
                         {"name", profile->instance_name.in()},
                         {"type_name", profile->type_name.in()},
                         {"category", profile->category.in()},
                         {"status", "ok"},
                         {"ports", ports},
                         {"contexts", contexts}};
  readFigures(view, calls);
  readStates(view, calls);
  return view;
}

void ComponentWatch::readStates(nlohmann::json& view, int& calls) {
  for (CORBA::ULong i = 0; i < contexts_->length(); ++i) {
    ++calls;
    const std::string s = peer::stateName(contexts_[i]->get_component_state(ref_));
    view["contexts"][i]["state"] = s;
  }
  view["state"] = "Unknown";
  if (contexts_->length() > 0) view["state"] = view["contexts"][0]["state"];
  view["status"] = "ok";
}

// The rate comes with the figures where the context has a profile.
void ComponentWatch::readFigures(nlohmann::json& view, int& calls) {
  for (std::size_t i = 0; i < services_.size(); ++i) {
    if (CORBA::is_nil(services_[i])) continue;
    ++calls;
    RTC::ExecutionContextProfile_var ecp = services_[i]->get_profile();
    nlohmann::json figures = nlohmann::json::object();
    for (CORBA::ULong p = 0; p < ecp->properties.length(); ++p) {
      const char* name = ecp->properties[p].name.in();
      if (std::strncmp(name, "stats.", 6) == 0)
        figures[name] = peer::anyText(ecp->properties[p].value);
    }
    view["contexts"][i]["rate"] = ecp->rate;
    view["contexts"][i]["figures"] = figures;
  }
}

ComponentWatch::Clock::time_point ComponentWatch::round() {
  std::unique_lock<std::mutex> lock(mutex_);
  const Clock::time_point start = Clock::now();
  const std::string ior = ior_;
  const bool structure = needStructure_ || CORBA::is_nil(ref_) ||
                         start - lastStructure_ > std::chrono::duration<double>(kStructureSeconds);
  needStructure_ = false;
  const bool figures = !structure && shown_ > 0 && (figuresTurn_ = !figuresTurn_);
  nlohmann::json view = view_;
  polling_ = true;
  pollStart_ = start;
  lock.unlock();

  int calls = 0;
  bool failed = true;
  try {
    if (structure) {
      CORBA::Object_var obj = orb_->string_to_object(ior.c_str());
      ref_ = RTC::RTObject::_unchecked_narrow(obj);
      view = readStructure(ref_, calls);
    } else if (figures) {
      readFigures(view, calls);
    } else {
      readStates(view, calls);
    }
    failed = false;
  } catch (const CORBA::SystemException& e) {
    const std::string why = peer::describe(e);
    const bool slow =
        why.find("timed out") != std::string::npos ||
        std::strcmp(e.NP_minorString() ? e.NP_minorString() : "", "TRANSIENT_CallTimedout") == 0;
    view["status"] = slow ? "not answering" : "gone";
    view["error"] = why;
  } catch (const CORBA::Exception& e) {
    view["status"] = "gone";
    view["error"] = e._name();
  }

  lock.lock();
  polling_ = false;
  if (failed) {
    // The next round that answers reads everything again; until then the
    // diagram keeps the last ports and state, greyed by the status.
    ref_ = RTC::RTObject::_nil();
  } else if (structure) {
    lastStructure_ = start;
  }
  if (!failed) view.erase("error");
  // A rebinding during the round wins over what it read.
  if (ior_ == ior) view_ = std::move(view);
  return start + std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(std::max(calls, 1) / kCallsPerSecond));
}

}  // namespace console
