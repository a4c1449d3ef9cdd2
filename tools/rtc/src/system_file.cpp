/*
 * Turns the YAML description of a system into a SystemFile and back into text. parseSystem reads
 * the components first, because connections and activation entries are checked against them by
 * name, and then tries to resolve each component's path or manager. The first problem found ends
 * the reading with a Failure that carries the label and a line number. formatSystem writes the
 * same keys that the reading side accepts, and leaves out most optional ones when they are not
 * set.
 */
#include "system_file.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include <peer/failure.h>
#include <peer/numbers.h>

namespace rtctool {

namespace {

// Checks the shape of YAML nodes for the functions below. It holds the label so that each error
// can start with "<label>:<line>: ".
class Reader {
 public:
  explicit Reader(const std::string& label) : label_(label) {}

  [[noreturn]] void fail(const YAML::Node& node, const std::string& what) const {
    // yaml-cpp counts lines from 0, so 1 is added to match what an editor shows.
    fail(node.Mark().line + 1, what);
  }
  [[noreturn]] void fail(int line, const std::string& what) const {
    throw peer::Failure(label_ + ":" + std::to_string(line) + ": " + what);
  }

  // Refuses keys outside the given set, so that a misspelt optional key is an error instead of
  // being silently ignored. The message lists the known keys in the set's sorted order.
  void expectMap(const YAML::Node& node, const std::string& what,
                 const std::set<std::string>& keys) const {
    if (!node.IsMap()) fail(node, what + " must be a mapping of keys");
    for (const auto& kv : node) {
      std::string key = kv.first.Scalar();
      if (keys.count(key) == 0) {
        std::string known;
        for (const std::string& k : keys) known += (known.empty() ? "" : ", ") + k;
        fail(kv.first, "unknown key '" + key + "' in " + what + " (known: " + known + ")");
      }
    }
  }

  std::string text(const YAML::Node& node, const std::string& what) const {
    if (!node.IsScalar()) fail(node, what + " must be a single value");
    return node.Scalar();
  }

  // A missing key gives an empty string, so callers can't tell it from a key with an empty quoted
  // value. A key with nothing after its colon is a null node, not a scalar, and fails in text().
  std::string optional(const YAML::Node& map, const char* key, const std::string& what) const {
    YAML::Node node = map[key];
    return node ? text(node, what + " " + key) : std::string();
  }

  double positive(const YAML::Node& node, const std::string& what) const {
    std::string value_text = text(node, what);
    char* end = nullptr;
    double value = std::strtod(value_text.c_str(), &end);
    // The whole text has to be consumed: "10Hz" stops at the H and is refused. Writing !(value >
    // 0) instead of value <= 0 also refuses nan, for which both comparisons are false, and
    // isfinite refuses inf and overflowing text such as 1e999.
    if (value_text.empty() || *end != '\0' || !(value > 0) || !std::isfinite(value)) {
      fail(node, what + " must be a positive number, not '" + node.Scalar() + "'");
    }
    return value;
  }

 private:
  std::string label_;
};

// A key read by the functions below must also be listed in its set here, or expectMap refuses it
// as unknown before it is read.
const std::set<std::string> kTopKeys = {"naming", "components", "connections", "activation"};
const std::set<std::string> kComponentKeys = {"name", "path",     "manager",       "module",
                                              "type", "instance", "configuration", "active_set"};
const std::set<std::string> kConnectionKeys = {"name",   "from", "to",    "subscription",
                                               "policy", "rate", "buffer"};

// Reads one component and checks its keys against each other. Uniqueness of the name is left to
// parseSystem, which knows the other components.
SystemComponent readComponent(const Reader& r, const YAML::Node& node) {
  r.expectMap(node, "a component", kComponentKeys);
  SystemComponent c;
  c.line = node.Mark().line + 1;
  if (!node["name"]) r.fail(node, "a component needs a name");
  c.name = r.text(node["name"], "name");
  // A ':' would make the name ambiguous in a port reference, which splitPort cuts at the first
  // colon.
  if (c.name.empty() || c.name.find(':') != std::string::npos) {
    r.fail(node["name"], "component name '" + c.name + "' must be non-empty and without ':'");
  }
  std::string what = "component " + c.name + ":";
  c.path = r.optional(node, "path", what);
  c.manager = r.optional(node, "manager", what);
  c.module = r.optional(node, "module", what);
  c.type = r.optional(node, "type", what);
  c.instance = r.optional(node, "instance", what);
  c.activeSet = r.optional(node, "active_set", what);
  // The two tests are equal when both keys are empty or both are given, so this demands exactly
  // one of them.
  if (c.path.empty() == c.manager.empty()) {
    r.fail(node, what + " give either a path or a manager (with type and instance)");
  }
  if (c.created() && (c.type.empty() || c.instance.empty())) {
    r.fail(node, what + " a component made by a manager needs a type and an instance name");
  }
  if (!c.created() && !(c.type.empty() && c.instance.empty() && c.module.empty())) {
    r.fail(node, what + " type, instance and module belong to a component made by a manager");
  }
  if (c.type.find('?') != std::string::npos) {
    r.fail(node["type"], what + " the type takes no '?' options (use instance and configuration)");
  }
  YAML::Node conf = node["configuration"];
  if (conf) {
    if (!conf.IsMap()) r.fail(conf, what + " configuration must map set names to values");
    // Sets and their values are appended in the order in which the mapping yields them. Values
    // stay text, so 1.0 is kept as "1.0" and not turned into a number.
    for (const auto& set : conf) {
      std::string setName = r.text(set.first, "a configuration set name");
      if (!set.second.IsMap()) {
        r.fail(set.second, what + " configuration set " + setName + " must map names to values");
      }
      Settings values;
      for (const auto& kv : set.second) {
        values.emplace_back(r.text(kv.first, "a parameter name"),
                            r.text(kv.second, what + " parameter " + kv.first.Scalar()));
      }
      c.sets.emplace_back(setName, values);
    }
  }
  return c;
}

// Splits at the first colon, so a port name may contain further ones: "arm:q:x" gives component
// "arm" and port "q:x". An empty part on either side is refused. The component must already be in
// system.
void splitPort(const Reader& r, const YAML::Node& node, const SystemFile& system,
               std::string& component, std::string& port) {
  std::string value = r.text(node, "a port");
  std::string::size_type colon = value.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
    r.fail(node, "port '" + value + "' must be <component name>:<port name>");
  }
  component = value.substr(0, colon);
  port = value.substr(colon + 1);
  if (system.find(component) == nullptr) {
    r.fail(node, "port '" + value + "' names no component of this file");
  }
}

SystemConnection readConnection(const Reader& r, const YAML::Node& node, const SystemFile& system) {
  r.expectMap(node, "a connection", kConnectionKeys);
  SystemConnection c;
  c.line = node.Mark().line + 1;
  if (!node["from"] || !node["to"]) r.fail(node, "a connection needs from and to");
  splitPort(r, node["from"], system, c.from, c.fromPort);
  splitPort(r, node["to"], system, c.to, c.toPort);
  c.name = r.optional(node, "name", "connection");
  if (node["subscription"]) {
    c.subscription = r.text(node["subscription"], "subscription");
    if (c.subscription != "flush" && c.subscription != "new" && c.subscription != "periodic") {
      r.fail(node["subscription"],
             "subscription must be flush, new or periodic, not '" + c.subscription + "'");
    }
  }
  if (node["policy"]) {
    c.policy = r.text(node["policy"], "policy");
    if (c.policy != "all" && c.policy != "fifo" && c.policy != "skip" && c.policy != "new") {
      r.fail(node["policy"], "policy must be all, fifo, skip or new, not '" + c.policy + "'");
    }
  }
  if (node["rate"]) c.rate = r.positive(node["rate"], "rate");
  // positive() refuses a rate of 0 or less, so this can only fail when the rate was left out.
  if (c.subscription == "periodic" && c.rate <= 0) {
    r.fail(node, "a periodic subscription needs a rate (in Hz)");
  }
  if (node["buffer"]) {
    double length = r.positive(node["buffer"], "buffer");
    // 8 passes, while 2.5 is refused by the floor test and 2e6 by the limit, which also keeps the
    // cast to int in range.
    if (length != std::floor(length) || length > 1e6) {
      r.fail(node["buffer"],
             "buffer must be a whole number of samples, not '" + node["buffer"].Scalar() + "'");
    }
    c.buffer = static_cast<int>(length);
  }
  return c;
}

// Falls back to "localhost" when uname fails, so resolve() has a name to put in place of %h in
// either case.
std::string hostName() {
  struct utsname u;
  return uname(&u) == 0 ? u.nodename : "localhost";
}

}  // namespace

// The result points into components, so it must not be kept while components are being added. An
// unknown name gives nullptr.
const SystemComponent* SystemFile::find(const std::string& name) const {
  for (const SystemComponent& c : components) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Makes a full path out of one from the file. With naming "localhost:2809" on host pc,
// "%h.host_cxt/A.rtc" becomes "/localhost:2809/pc.host_cxt/A.rtc". A path that starts with '/'
// gets only the %h replacement, and needs no naming entry.
std::string SystemFile::resolve(const std::string& path) const {
  // Object references are returned untouched, before the %h step, since a '%' in them is part of
  // the reference.
  if (path.compare(0, 9, "corbaloc:") == 0 || path.compare(0, 4, "IOR:") == 0) return path;
  std::string out;
  for (std::string::size_type i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == 'h') {
      out += hostName();
      ++i;
    } else {
      out += path[i];
    }
  }
  if (!out.empty() && out[0] == '/') return out;
  if (naming.empty()) {
    throw peer::Failure("the relative path '" + path + "' needs a naming entry in the file");
  }
  return "/" + naming + "/" + out;
}

SystemFile parseSystem(const std::string& text, const std::string& label,
                       const std::string& naming) {
  Reader r(label);
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::ParserException& e) {
    r.fail(e.mark.line + 1, "not valid YAML: " + e.msg);
  }
  SystemFile system;
  system.label = label;
  if (!root.IsMap())
    r.fail(root.IsNull() ? 1 : root.Mark().line + 1, "the file must be a mapping with components");
  r.expectMap(root, "the file", kTopKeys);
  system.naming = r.optional(root, "naming", "the");
  // A naming argument wins over the file's entry. It has to be set before the resolve loop below,
  // which depends on it.
  if (!naming.empty()) system.naming = naming;
  YAML::Node comps = root["components"];
  if (!comps || !comps.IsSequence() || comps.size() == 0) {
    r.fail(comps ? comps : root, "components must be a non-empty list");
  }
  for (const YAML::Node& node : comps) {
    SystemComponent c = readComponent(r, node);
    // The check runs before the push, so the new component isn't compared with itself.
    if (system.find(c.name) != nullptr) r.fail(node, "component name " + c.name + " is used twice");
    system.components.push_back(c);
  }
  // Read after all components, whatever the order of the keys in the file, because splitPort looks
  // the names up in system.
  if (YAML::Node conns = root["connections"]) {
    if (!conns.IsSequence()) r.fail(conns, "connections must be a list");
    for (const YAML::Node& node : conns)
      system.connections.push_back(readConnection(r, node, system));
  }
  if (YAML::Node order = root["activation"]) {
    if (!order.IsSequence()) r.fail(order, "activation must be a list of component names");
    // Components may be left out of this list; the names given keep their order.
    for (const YAML::Node& node : order) {
      std::string name = r.text(node, "an activation entry");
      if (system.find(name) == nullptr)
        r.fail(node, "activation names no component '" + name + "'");
      system.activation.push_back(name);
    }
  }
  // The resolved text is thrown away. The call is made for its Failure, which has no line of its
  // own, so that a relative path without a naming entry is reported here at its component's line.
  for (const SystemComponent& c : system.components) {
    try {
      system.resolve(c.created() ? c.manager : c.path);
    } catch (const peer::Failure& e) {
      r.fail(c.line, "component " + c.name + ": " + e.what());
    }
  }
  return system;
}

// The path doubles as the label in error messages. An empty file reaches parseSystem as empty text
// and fails there as not being a mapping.
SystemFile readSystemFile(const std::string& path, const std::string& naming) {
  std::ifstream in(path.c_str());
  if (!in) throw peer::Failure("cannot read the system file " + path);
  std::stringstream text;
  text << in.rdbuf();
  return parseSystem(text.str(), path, naming);
}

// Paths are written as they stand in the file, with %h not replaced, but naming is the one in
// effect, including an override given to parseSystem.
std::string formatSystem(const SystemFile& system) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  if (!system.naming.empty()) out << YAML::Key << "naming" << YAML::Value << system.naming;
  out << YAML::Key << "components" << YAML::Value << YAML::BeginSeq;
  for (const SystemComponent& c : system.components) {
    out << YAML::BeginMap << YAML::Key << "name" << YAML::Value << c.name;
    if (c.created()) {
      out << YAML::Key << "manager" << YAML::Value << c.manager;
      if (!c.module.empty()) out << YAML::Key << "module" << YAML::Value << c.module;
      out << YAML::Key << "type" << YAML::Value << c.type;
      out << YAML::Key << "instance" << YAML::Value << c.instance;
    } else {
      out << YAML::Key << "path" << YAML::Value << c.path;
    }
    if (!c.activeSet.empty()) out << YAML::Key << "active_set" << YAML::Value << c.activeSet;
    if (!c.sets.empty()) {
      out << YAML::Key << "configuration" << YAML::Value << YAML::BeginMap;
      for (const auto& set : c.sets) {
        out << YAML::Key << set.first << YAML::Value << YAML::BeginMap;
        for (const auto& kv : set.second) {
          // Quoting keeps values such as 1.0 or true as text for other YAML readers too.
          out << YAML::Key << kv.first << YAML::Value << YAML::DoubleQuoted << kv.second;
        }
        out << YAML::EndMap;
      }
      out << YAML::EndMap;
    }
    out << YAML::EndMap;
  }
  out << YAML::EndSeq;
  if (!system.connections.empty()) {
    out << YAML::Key << "connections" << YAML::Value << YAML::BeginSeq;
    for (const SystemConnection& c : system.connections) {
      out << YAML::BeginMap;
      if (!c.name.empty()) out << YAML::Key << "name" << YAML::Value << c.name;
      out << YAML::Key << "from" << YAML::Value << c.from + ":" + c.fromPort;
      out << YAML::Key << "to" << YAML::Value << c.to + ":" + c.toPort;
      out << YAML::Key << "subscription" << YAML::Value << c.subscription;
      if (!c.policy.empty()) out << YAML::Key << "policy" << YAML::Value << c.policy;
      // A rate or buffer of 0 counts as not given. The reader refuses 0, so writing it would make
      // the output unreadable to parseSystem.
      if (c.rate > 0) out << YAML::Key << "rate" << YAML::Value << peer::formatShortest(c.rate);
      if (c.buffer > 0) out << YAML::Key << "buffer" << YAML::Value << c.buffer;
      out << YAML::EndMap;
    }
    out << YAML::EndSeq;
  }
  if (!system.activation.empty()) {
    // Flow style puts the names on one line, as in [a, b].
    out << YAML::Key << "activation" << YAML::Value << YAML::Flow << system.activation;
  }
  out << YAML::EndMap;
  return std::string(out.c_str()) + "\n";
}

}  // namespace rtctool
