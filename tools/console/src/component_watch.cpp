/*
 * Polls one component on a thread of its own and publishes what it learned as JSON. loop() copies
 * the reference under the mutex, lets poll() make the remote calls without it, and stores the new
 * view under it again. snapshot() therefore never waits for the component, and poke() and rebind()
 * only set a flag that starts the next poll early.
 */
#include "component_watch.h"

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
    // Values under these two endings are left out of the published view, whatever they hold.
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
  // Both forms are published: the short name, and the name exactly as the profile gives it.
  const std::string name = port.name.in();
  return {{"name", peer::shortPortName(name)},
          {"profile_name", name},
          {"port_type", peer::nvString(port.properties, "port.port_type")},
          {"data_type", peer::dataTypeName(peer::nvString(port.properties, "dataport.data_type"))},
          {"interfaces", interfaces},
          {"connectors", connectors}};
}

}  // namespace

// The thread starts last, once the first view is in place, since loop() and snapshot() both use
// these members at once.
ComponentWatch::ComponentWatch(CORBA::ORB_ptr orb, std::string path, std::string ior)
    : orb_(CORBA::ORB::_duplicate(orb)), path_(std::move(path)), ior_(std::move(ior)) {
  view_ = {{"path", path_}, {"status", "unknown"}};
  thread_ = std::thread(&ComponentWatch::loop, this);
}

ComponentWatch::~ComponentWatch() {
  {
    // stop_ is set under the mutex so that the thread cannot test it, miss the change and then
    // sleep through the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ComponentWatch::rebind(const std::string& ior) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unchanged reference returns without waking the thread, so repeated calls cause no extra
  // polls.
  if (ior == ior_) return;
  ior_ = ior;
  poked_ = true;
  wake_.notify_all();
}

void ComponentWatch::poke() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A poke during a poll stays set and makes the coming wait return at once, so a poll follows
  // that began after the action. Several pokes before then merge into one.
  poked_ = true;
  wake_.notify_all();
}

nlohmann::json ComponentWatch::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The status is changed in a copy: with a poll 1.2 s old the caller sees "not answering" beside
  // the last known ports, while view_ keeps its own status.
  nlohmann::json view = view_;
  if (polling_ &&
      std::chrono::steady_clock::now() - pollStart_ > std::chrono::duration<double>(kSlowSeconds)) {
    view["status"] = "not answering";
  }
  return view;
}

// Runs without the mutex. A CORBA exception here drops the whole reading, so a view is never half
// new.
nlohmann::json ComponentWatch::poll(RTC::RTObject_ptr ref) {
  RTC::ComponentProfile_var profile = ref->get_component_profile();
  nlohmann::json ports = nlohmann::json::array();
  for (CORBA::ULong p = 0; p < profile->port_profiles.length(); ++p)
    ports.push_back(portView(profile->port_profiles[p]));

  nlohmann::json contexts = nlohmann::json::array();
  RTC::ExecutionContextList_var owned = ref->get_owned_contexts();
  std::string state;
  for (CORBA::ULong i = 0; i < owned->length(); ++i) {
    peer::Context ec(ref, owned[i], "execution context " + std::to_string(i) + " of " + path_);
    nlohmann::json figures = nlohmann::json::object();
    double rate = 0;
    try {
      peer::ContextStats stats = ec.stats();
      rate = stats.rate;
      for (const auto& f : stats.figures) figures[f.first] = f.second;
    } catch (const peer::Failure&) {
      // A context that gives no statistics still has a rate; its figures stay an empty object.
      rate = owned[i]->get_rate();
    }
    const std::string s = peer::stateName(ec.state());
    // The component's overall state is that in its first owned context; with no contexts it
    // becomes "Unknown" below.
    if (i == 0) state = s;
    contexts.push_back({{"index", i},
                        {"kind", kindName(owned[i]->get_kind())},
                        {"rate", rate},
                        {"state", s},
                        {"figures", figures}});
  }
  return {{"path", path_},
          {"name", profile->instance_name.in()},
          {"type_name", profile->type_name.in()},
          {"category", profile->category.in()},
          {"status", "ok"},
          {"state", state.empty() ? "Unknown" : state},
          {"ports", ports},
          {"contexts", contexts}};
}

void ComponentWatch::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // Copied while the mutex is held, because rebind() may replace ior_ during the calls.
    const std::string ior = ior_;
    polling_ = true;
    pollStart_ = std::chrono::steady_clock::now();
    lock.unlock();
    nlohmann::json view;
    try {
      CORBA::Object_var obj = orb_->string_to_object(ior.c_str());
      // The unchecked narrow does not ask the remote object for its type, so the first call to the
      // component is the one in poll().
      RTC::RTObject_var ref = RTC::RTObject::_unchecked_narrow(obj);
      view = poll(ref);
    } catch (const CORBA::SystemException& e) {
      const std::string why = peer::describe(e);
      const bool slow =
          why.find("timed out") != std::string::npos ||
          std::strcmp(e.NP_minorString() ? e.NP_minorString() : "", "TRANSIENT_CallTimedout") == 0;
      view = {{"path", path_}, {"status", slow ? "not answering" : "gone"}, {"error", why}};
    } catch (const peer::Failure& e) {
      view = {{"path", path_}, {"status", "gone"}, {"error", e.what()}};
    } catch (const CORBA::Exception& e) {
      view = {{"path", path_}, {"status", "gone"}, {"error", e._name()}};
    }
    lock.lock();
    polling_ = false;
    // A component that stops answering keeps its last ports and state on
    // the diagram, greyed by its status.
    if (view.value("status", "") != "ok" && view_.contains("ports")) {
      // The old view is kept and only status and error are replaced. Before the first successful
      // poll there are no ports to keep, and the bare error view is published.
      nlohmann::json kept = view_;
      kept["status"] = view["status"];
      kept["error"] = view["error"];
      view = kept;
    }
    view_ = std::move(view);
    // The wait releases the mutex and counts from the end of a poll: one that takes 0.1 s is
    // repeated about every 0.35 s.
    wake_.wait_for(lock, std::chrono::duration<double>(kPollSeconds),
                   [this] { return stop_ || poked_; });
    poked_ = false;
  }
}

}  // namespace console
