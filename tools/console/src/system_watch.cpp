/*
 * Keeps a picture of the naming trees and the components bound in them, refreshed in the
 * background. Each address has a thread looping in walk(): walkContext() gathers the tree and the
 * components found without holding the mutex, then update() stores the tree and brings the set of
 * component watches into line with it. When a walk fails, the last tree and the watches stay, and
 * just the status and the error change. snapshot() and poke() take the same mutex and work on what
 * the last walks left.
 */
#include "system_watch.h"

#include <omniORB4/Naming.hh>

#include <peer/failure.h>
#include <peer/naming.h>
#include <peer/rtpath.h>

namespace console {

namespace {
// Bounds the recursion, since naming contexts can be bound in a cycle. The root is walked at depth
// 0, so a context found at depth 8 is still listed but gets no "children".
constexpr int kMaxDepth = 8;
}

SystemWatch::SystemWatch(CORBA::ORB_ptr orb, const std::vector<std::string>& namingServices)
    : orb_(CORBA::ORB::_duplicate(orb)), addresses_(namingServices) {
  // Every tree is there before the first walk can update one.
  for (const std::string& address : addresses_)
    trees_[address] = {{"address", address}, {"status", "unknown"}};
  for (const std::string& address : addresses_)
    threads_.emplace_back(&SystemWatch::walk, this, address);
}

SystemWatch::~SystemWatch() {
  {
    // Set under the mutex, so a walker cannot test stop_, miss the notification and then sleep a
    // full period. The lock must be gone before the joins, because a walker takes it again after
    // its walk.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// Returns the children of one context as a JSON array and appends each component below it to
// found, depth first. A system exception from any call leaves the whole walk, so a half-read tree
// is never stored.
nlohmann::json SystemWatch::walkContext(CosNaming::NamingContext_ptr context,
                                        const std::string& prefix, int depth,
                                        std::vector<Found>& found) {
  nlohmann::json children = nlohmann::json::array();
  peer::RtPath label;
  label.text = prefix;
  for (const peer::Binding& b : peer::listContext(context, label)) {
    const std::string text = peer::partText(b.part);
    const std::string path = prefix + "/" + text;
    nlohmann::json node = {{"name", text}, {"path", path}};
    CosNaming::Name name;
    name.length(1);
    name[0].id = b.part.id.c_str();
    name[0].kind = b.part.kind.c_str();
    CORBA::Object_var obj;
    try {
      obj = context->resolve(name);
    } catch (const CORBA::UserException&) {
      continue;  // unbound between list and resolve
    }
    if (b.context) {
      node["kind"] = "context";
      if (depth < kMaxDepth) {
        // Unchecked, because the listing already says this is a context; a checked narrow could
        // cost one more remote call for each.
        CosNaming::NamingContext_var sub = CosNaming::NamingContext::_unchecked_narrow(obj);
        node["children"] = walkContext(sub, path, depth + 1, found);
      }
    } else if (b.part.kind == "rtc") {
      node["kind"] = "component";
      CORBA::String_var ior = orb_->object_to_string(obj);
      found.push_back({path, ior.in()});
    } else if (b.part.kind == "mgr") {
      node["kind"] = "manager";
    } else {
      node["kind"] = "object";
    }
    children.push_back(node);
  }
  return children;
}

void SystemWatch::walk(const std::string& address) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // The walk makes remote calls that can block, so the mutex is held just for the loop test, the
    // storing of results and the wait.
    lock.unlock();
    nlohmann::json entry = {{"address", address}};
    std::vector<Found> found;
    bool answered = false;
    try {
      peer::RtPath root = peer::parsePath("/" + address);
      CosNaming::NamingContext_var context = peer::rootContext(orb_, root);
      entry["tree"] = walkContext(context, "/" + address, 0, found);
      entry["status"] = "ok";
      answered = true;
    } catch (const peer::Failure& e) {
      entry["status"] = "not answering";
      entry["error"] = e.what();
    } catch (const CORBA::SystemException& e) {
      entry["status"] = "not answering";
      entry["error"] = "naming service at " + address + ": " + peer::describe(e);
    }
    lock.lock();
    if (answered) {
      update(address, entry, found);
    } else {
      // Keep the last tree: its components' own watches say what they know.
      nlohmann::json& kept = trees_[address];
      kept["status"] = entry["status"];
      kept["error"] = entry["error"];
    }
    wake_.wait_for(lock, std::chrono::duration<double>(kWalkSeconds), [this] { return stop_; });
  }
}

// Called with the mutex held.
void SystemWatch::update(const std::string& address, const nlohmann::json& entry,
                         const std::vector<Found>& found) {
  trees_[address] = entry;
  // The closing slash keeps addresses apart: without it "/host:280" would also match the paths of
  // "/host:2809", and this walk would retire watches that belong to another naming service.
  const std::string prefix = "/" + address + "/";
  std::vector<std::unique_ptr<ComponentWatch>> retired;
  for (auto it = watches_.begin(); it != watches_.end();) {
    bool still = it->first.compare(0, prefix.size(), prefix) != 0;
    for (const Found& f : found) still = still || f.path == it->first;
    if (still) {
      ++it;
    } else {
      retired.push_back(std::move(it->second));
      it = watches_.erase(it);
    }
  }
  for (const Found& f : found) {
    auto it = watches_.find(f.path);
    if (it == watches_.end()) {
      watches_[f.path] = std::make_unique<ComponentWatch>(orb_.in(), f.path, f.ior);
    } else {
      it->second->rebind(f.ior);
    }
  }
  if (!retired.empty()) {
    // The caller's unique_lock still counts the mutex as held, so it must be locked again before
    // returning. By now the retired watches are out of the map, so no snapshot can reach them.
    mutex_.unlock();
    retired.clear();  // joins their threads, outside the lock
    mutex_.lock();
  }
}

nlohmann::json SystemWatch::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::json naming = nlohmann::json::array();
  // Follows the order in which the addresses were given, not the sorted order of the map.
  for (const std::string& address : addresses_) naming.push_back(trees_.at(address));
  nlohmann::json components = nlohmann::json::array();
  for (const auto& w : watches_) components.push_back(w.second->snapshot());
  return {{"naming", naming}, {"components", components}};
}

void SystemWatch::poke(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = watches_.find(path);
  if (it != watches_.end()) it->second->poke();
}

}  // namespace console
