/*
 * Reads a YAML system file into a SystemFile and writes one back as YAML. parseSystem walks the
 * tree with a Reader that gathers faults, and throws them all together, sorted by line, so a
 * SystemFile is returned only if none was noted. Components are read before connections and
 * activation, because those two look up component names. readSystemFile adds the bounded file read
 * and makes relative folders relative to the file, while formatSystem writes the same keys that
 * the readers accept.
 */
#include <peer/system_file.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <yaml-cpp/yaml.h>

#include <peer/host_process.h>
#include <peer/numbers.h>
#include <peer/rtpath.h>

namespace peer {

namespace {

// Reads the YAML tree, noting every fault. note() records one and goes on;
// fail() records one and gives up the entry at hand (the entry's reader
// catches Skip), so that one bad entry does not hide the faults of the
// others.
class Reader {
 public:
  struct Skip {};

  void note(const YAML::Node& node, const std::string& what) { note(lineOf(node), what); }
  void note(int line, const std::string& what) { problems.push_back({line, what}); }
  [[noreturn]] void fail(const YAML::Node& node, const std::string& what) {
    note(node, what);
    throw Skip();
  }

  // The YAML library counts lines from 0, people from 1: a node on the third line has mark 2 and
  // gives 3.
  static int lineOf(const YAML::Node& node) { return node.Mark().line + 1; }

  // Entries nest, and the innermost one catches the Skip: a bad parameter is dropped alone, while
  // the rest of its set is still read. Other exceptions pass through.
  template <class Read>
  void entry(Read&& read) {
    try {
      read();
    } catch (const Skip&) {
      // Noted; the next entry is read.
    }
  }

  // An unknown key is only noted, so the known ones are still read and checked. A node that is no
  // mapping has nothing to read and gives up the entry.
  void expectMap(const YAML::Node& node, const std::string& what,
                 const std::set<std::string>& keys) {
    if (!node.IsMap()) fail(node, what + " must be a mapping of keys");
    for (const auto& kv : node) {
      std::string key = kv.first.Scalar();
      if (keys.count(key) == 0) {
        std::string known;
        for (const std::string& k : keys) known += (known.empty() ? "" : ", ") + k;
        note(kv.first, "unknown key '" + key + "' in " + what + " (known: " + known + ")");
      }
    }
  }

  std::string text(const YAML::Node& node, const std::string& what) {
    // A key with nothing after it is a YAML null, not a scalar, and is refused here. Numbers are
    // taken as their written text, without conversion.
    if (!node.IsScalar()) fail(node, what + " must be a single value");
    return node.Scalar();
  }

  std::string optional(const YAML::Node& map, const char* key, const std::string& what) {
    // A missing key and an empty string give the same result, so callers test for empty and not
    // for presence.
    YAML::Node node = map[key];
    return node ? text(node, what + " " + key) : std::string();
  }

  // 0 after noting the fault.
  double positive(const YAML::Node& node, const std::string& what) {
    std::string value_text = text(node, what);
    char* end = nullptr;
    double value = std::strtod(value_text.c_str(), &end);
    // Written as !(value > 0) so that NaN, for which each comparison is false, is refused too.
    // isfinite refuses "inf" and numbers too large for a double, such as 1e999.
    if (value_text.empty() || *end != '\0' || !(value > 0) || !std::isfinite(value)) {
      note(node, what + " must be a positive number, not '" + node.Scalar() + "'");
      return 0;
    }
    return value;
  }

  std::vector<Problem> problems;
};

const std::set<std::string> kTopKeys = {"naming",     "components", "connections",
                                        "activation", "folder",     "module_path"};
// A key read by readComponent must also stand here, or expectMap notes it as unknown.
const std::set<std::string> kComponentKeys = {"name",    "path",     "manager",       "module",
                                              "type",    "instance", "configuration", "active_set",
                                              "process", "context",  "rate",          "position"};
const std::set<std::string> kConnectionKeys = {"name",   "from", "to",    "subscription",
                                               "policy", "rate", "buffer"};

// Sets and parameters are appended to c.sets in the order of the file. The set is added after its
// parameters are read, and a set that is no mapping is left out altogether.
void readConfiguration(Reader& r, const YAML::Node& conf, const std::string& what,
                       SystemComponent& c) {
  if (!conf.IsMap()) r.fail(conf, what + " configuration must map set names to values");
  for (const auto& set : conf) {
    r.entry([&] {
      std::string setName = r.text(set.first, "a configuration set name");
      if (!set.second.IsMap()) {
        r.fail(set.second, what + " configuration set " + setName + " must map names to values");
      }
      Settings values;
      for (const auto& kv : set.second) {
        r.entry([&] {
          values.emplace_back(r.text(kv.first, "a parameter name"),
                              r.text(kv.second, what + " parameter " + kv.first.Scalar()));
        });
      }
      c.sets.emplace_back(setName, values);
    });
  }
}

SystemComponent readComponent(Reader& r, const YAML::Node& node) {
  r.expectMap(node, "a component", kComponentKeys);
  SystemComponent c;
  c.line = Reader::lineOf(node);
  if (!node["name"]) r.fail(node, "a component needs a name");
  c.name = r.text(node["name"], "name");
  // The colon separates component from port in a connection's ends, and splitPort cuts at the
  // first one, so a component name cannot contain it.
  if (c.name.empty() || c.name.find(':') != std::string::npos) {
    r.fail(node["name"], "component name '" + c.name + "' must be non-empty and without ':'");
  }
  std::string what = "component " + c.name + ":";
  // Each key has its own entry, so that a bad value for one leaves the others to be read and
  // checked.
  r.entry([&] { c.path = r.optional(node, "path", what); });
  r.entry([&] { c.manager = r.optional(node, "manager", what); });
  r.entry([&] { c.module = r.optional(node, "module", what); });
  r.entry([&] { c.type = r.optional(node, "type", what); });
  r.entry([&] { c.instance = r.optional(node, "instance", what); });
  r.entry([&] { c.activeSet = r.optional(node, "active_set", what); });
  r.entry([&] { c.process = r.optional(node, "process", what); });
  r.entry([&] { c.contextType = r.optional(node, "context", what); });
  r.entry([&] {
    if (node["rate"]) c.contextRate = r.positive(node["rate"], what + " rate");
  });
  // A process is shorthand for a manager: its name is turned into a manager path, and from then on
  // the component is handled like one with a manager. The name becomes part of a path, where these
  // characters would have a meaning of their own; "%h", for instance, is replaced in resolve().
  if (!c.process.empty()) {
    if (!c.manager.empty()) {
      r.note(node, what + " give either a process or a manager, not both");
    } else if (c.process.find_first_of("/.?&:%") != std::string::npos) {
      r.note(node["process"],
             what + " process name '" + c.process + "' must be a plain name (no / . ? & : %)");
    } else {
      c.manager = hostManagerPath(c.process);
    }
  }
  if (c.manager.empty() && (!c.contextType.empty() || c.contextRate > 0)) {
    r.note(node, what + " context and rate belong to a component made by a manager");
  }
  if (c.contextType.find_first_of("?&=") != std::string::npos) {
    r.note(node["context"], what + " context '" + c.contextType + "' must be a context type name");
  }
  // The two are equal when both are empty or both are given, so one comparison catches neither and
  // both.
  if (c.path.empty() == c.manager.empty()) {
    r.note(node, what + " give either a path or a manager (with type and instance)");
  }
  if (c.created() && (c.type.empty() || c.instance.empty())) {
    r.note(node, what + " a component made by a manager needs a type and an instance name");
  }
  if (!c.created() && !(c.type.empty() && c.instance.empty() && c.module.empty())) {
    r.note(node, what + " type, instance and module belong to a component made by a manager");
  }
  // createArgument appends "?instance_name=" and further options to the type, so a '?' in the type
  // would start the options too early. The same goes for the '?', '&' and '=' refused in the
  // context type above.
  if (c.type.find('?') != std::string::npos) {
    r.note(node["type"], what + " the type takes no '?' options (use instance and configuration)");
  }
  if (YAML::Node conf = node["configuration"]) {
    r.entry([&] { readConfiguration(r, conf, what, c); });
  }
  if (YAML::Node at = node["position"]) {
    r.entry([&] {
      std::vector<double> xy;
      std::string error;
      bool numbers = at.IsSequence() && at.size() == 2;
      for (std::size_t i = 0; numbers && i < 2; ++i) {
        std::vector<double> one;
        // parseNumberList accepts a whole list, so the size test refuses a quoted "1,2" given as
        // one coordinate, and isfinite refuses "nan" and "inf". After the first bad coordinate the
        // loop stops.
        numbers = at[i].IsScalar() && parseNumberList(at[i].Scalar(), one, error) &&
                  one.size() == 1 && std::isfinite(one[0]);
        if (numbers) xy.push_back(one[0]);
      }
      if (!numbers) r.fail(at, what + " position must be [x, y], two numbers");
      // Set only when both numbers are good, so position is either left as it was or has exactly
      // two values.
      c.position = xy;
    });
  }
  return c;
}

void splitPort(Reader& r, const YAML::Node& node, const SystemFile& system, std::string& component,
               std::string& port) {
  std::string value = r.text(node, "a port");
  // The first colon is the separator, so a port name may itself contain one: "A:x:y" is port "x:y"
  // of component "A".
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

SystemConnection readConnection(Reader& r, const YAML::Node& node, const SystemFile& system) {
  r.expectMap(node, "a connection", kConnectionKeys);
  SystemConnection c;
  c.line = Reader::lineOf(node);
  if (!node["from"] || !node["to"]) r.fail(node, "a connection needs from and to");
  // These become true only after splitPort has returned without giving up. Otherwise two bad ends,
  // both left empty, would also be noted as a port joined to itself.
  bool fromFound = false;
  bool toFound = false;
  r.entry([&] {
    splitPort(r, node["from"], system, c.from, c.fromPort);
    fromFound = true;
  });
  r.entry([&] {
    splitPort(r, node["to"], system, c.to, c.toPort);
    toFound = true;
  });
  if (fromFound && toFound && c.from == c.to && c.fromPort == c.toPort) {
    r.note(node, "connection " + c.text() + " joins a port to itself");
  }
  r.entry([&] { c.name = r.optional(node, "name", "connection"); });
  r.entry([&] {
    // Assigned only if the key is present, so that the default in SystemConnection stays;
    // optional() would overwrite it with an empty string.
    if (node["subscription"]) c.subscription = r.text(node["subscription"], "subscription");
  });
  r.entry([&] {
    if (node["policy"]) c.policy = r.text(node["policy"], "policy");
  });
  r.entry([&] {
    if (node["rate"]) c.rate = r.positive(node["rate"], "rate");
  });
  r.entry([&] {
    if (!node["buffer"]) return;
    double length = r.positive(node["buffer"], "buffer");
    // positive() has already noted the fault; a second message for the same value would add
    // nothing.
    if (length == 0) return;
    if (length != std::floor(length)) {
      r.fail(node["buffer"],
             "buffer must be a whole number of samples, not '" + node["buffer"].Scalar() + "'");
    }
    // Tested before the cast below, since converting a double that does not fit an int is
    // undefined.
    if (length > kMaxBufferLength) {
      r.fail(node["buffer"], "buffer " + node["buffer"].Scalar() +
                                 " is above the ports' limit of " +
                                 std::to_string(kMaxBufferLength) + " samples");
    }
    c.buffer = static_cast<int>(length);
  });
  // What the connection request itself says is wrong (the same check the
  // connect makes), at the connection's line.
  PushOptions options = c.options();
  // This case is taken first to give it a message in the terms of the file; the other faults of
  // the request get requestProblem's own words.
  if (options.subscription == "periodic" && options.pushRate <= 0) {
    r.note(node, "a periodic subscription needs a rate (in Hz)");
  } else if (std::string why = requestProblem(options); !why.empty()) {
    r.note(node, why);
  }
  return c;
}

// The whole file, at most kMaxSystemFileBytes; a longer one is refused
// without reading the rest.
std::string readBounded(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) throw Failure("cannot read the system file " + path);
  std::string text;
  char block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0) {
    // The size is tested before the block is appended, so text never grows past the limit; a file
    // of exactly the limit is accepted.
    if (text.size() + n > kMaxSystemFileBytes) {
      std::fclose(in);
      throw Failure("the system file " + path + " is larger than " +
                    std::to_string(kMaxSystemFileBytes) + " bytes; it was not read");
    }
    text.append(block, n);
  }
  // fread gives 0 both at the end of the file and on an error, and only ferror tells them apart.
  // It must be asked before fclose, after which the stream is gone.
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) throw Failure("cannot read the system file " + path);
  return text;
}

}  // namespace

std::string SystemConnection::text() const {
  return from + ":" + fromPort + " -> " + to + ":" + toPort;
}

PushOptions SystemConnection::options() const {
  PushOptions o;
  o.subscription = subscription;
  o.policy = policy;
  o.pushRate = rate;
  o.bufferLength = buffer;
  o.name = name;
  return o;
}

// Type T, instance T0 and rate 1000 give "T?instance_name=T0&exec_cxt.periodic.rate=1000". Context
// options that are not set are left out.
std::string SystemComponent::createArgument() const {
  std::string args = type + "?instance_name=" + instance;
  if (!contextType.empty()) args += "&exec_cxt.periodic.type=" + contextType;
  if (contextRate > 0) args += "&exec_cxt.periodic.rate=" + formatShortest(contextRate);
  return args;
}

// Each process is listed once, in the order of its first component, even if several components
// share it.
std::vector<std::string> SystemFile::processes() const {
  std::vector<std::string> names;
  for (const SystemComponent& c : components) {
    if (!c.process.empty() && std::find(names.begin(), names.end(), c.process) == names.end()) {
      names.push_back(c.process);
    }
  }
  return names;
}

// The pointer leads into components and is valid only until that vector is changed; nullptr means
// no such name.
const SystemComponent* SystemFile::find(const std::string& name) const {
  for (const SystemComponent& c : components) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// With naming "ns" on a host called "box", "%h.host_cxt/A.rtc" becomes "/ns/box.host_cxt/A.rtc". A
// '%' not followed by 'h' is kept as it is. Object references in corbaloc or IOR form are returned
// untouched, since they do not go through naming.
std::string SystemFile::resolve(const std::string& path) const {
  if (path.compare(0, 9, "corbaloc:") == 0 || path.compare(0, 4, "IOR:") == 0) return path;
  std::string out;
  for (std::string::size_type i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == 'h') {
      out += localHostName();
      ++i;
    } else {
      out += path[i];
    }
  }
  if (!out.empty() && out[0] == '/') return out;
  if (naming.empty()) {
    throw Failure("the relative path '" + path + "' needs a naming entry in the file");
  }
  return "/" + naming + "/" + out;
}

std::string problemText(const std::string& file, const Problem& problem) {
  if (problem.line <= 0) return file + ": " + problem.what;
  return file + ":" + std::to_string(problem.line) + ": " + problem.what;
}

namespace {

std::string joinProblems(const std::string& file, const std::vector<Problem>& problems) {
  std::string text;
  for (const Problem& p : problems) text += (text.empty() ? "" : "\n") + problemText(file, p);
  return text;
}

}  // namespace

// The base class is initialised before the members, so the message is built from problems before
// it is moved into problems_.
SystemFileError::SystemFileError(const std::string& file, std::vector<Problem> problems)
    : Failure(joinProblems(file, problems)), problems_(std::move(problems)) {}

SystemFile parseSystem(const std::string& text, const std::string& label,
                       const std::string& naming) {
  Reader r;
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::ParserException& e) {
    // Without a tree there is nothing more to check, so this fault is reported alone and at once.
    throw SystemFileError(label, {{e.mark.line + 1, "not valid YAML: " + e.msg}});
  }
  SystemFile system;
  system.label = label;
  if (!root.IsMap()) {
    throw SystemFileError(label, {{root.IsNull() ? 1 : Reader::lineOf(root),
                                   "the file must be a mapping with components"}});
  }
  r.entry([&] { r.expectMap(root, "the file", kTopKeys); });
  r.entry([&] { system.naming = r.optional(root, "naming", "the"); });
  r.entry([&] {
    const std::string folder = r.optional(root, "folder", "the");
    // An absent or empty folder leaves the default in place.
    if (!folder.empty()) system.folder = folder;
  });
  if (YAML::Node dirs = root["module_path"]) {
    if (!dirs.IsSequence()) {
      r.note(dirs, "module_path must be a list of folders");
    } else {
      for (const YAML::Node& node : dirs) {
        r.entry([&] { system.modulePath.push_back(r.text(node, "a module_path folder")); });
      }
    }
  }
  // The caller's naming host wins over the file's. This must come before the resolve() check
  // below, which needs the host for relative paths.
  if (!naming.empty()) system.naming = naming;
  YAML::Node comps = root["components"];
  if (!comps || !comps.IsSequence() || comps.size() == 0) {
    // A missing key has no place in the file, so the fault is then reported at the top mapping.
    r.note(comps ? comps : root, "components must be a non-empty list");
  } else {
    for (const YAML::Node& node : comps) {
      r.entry([&] {
        SystemComponent c = readComponent(r, node);
        // The first component with a name is kept, and the later one is noted and dropped. A
        // dropped component is unknown to the connections and activation below, so entries naming
        // it may be noted too.
        if (system.find(c.name) != nullptr) {
          r.fail(node, "component name " + c.name + " is used twice");
        }
        system.components.push_back(c);
      });
    }
  }
  if (YAML::Node conns = root["connections"]) {
    if (!conns.IsSequence()) {
      r.note(conns, "connections must be a list");
    } else {
      for (const YAML::Node& node : conns) {
        r.entry([&] { system.connections.push_back(readConnection(r, node, system)); });
      }
    }
  }
  if (YAML::Node order = root["activation"]) {
    if (!order.IsSequence()) {
      r.note(order, "activation must be a list of component names");
    } else {
      for (const YAML::Node& node : order) {
        r.entry([&] {
          std::string name = r.text(node, "an activation entry");
          if (system.find(name) == nullptr) {
            r.fail(node, "activation names no component '" + name + "'");
          }
          system.activation.push_back(name);
        });
      }
    }
  }
  for (const SystemComponent& c : system.components) {
    try {
      // The resolved path is thrown away; the call only finds out now, with a line to point to,
      // whether a relative path lacks a naming host.
      system.resolve(c.created() ? c.manager : c.path);
    } catch (const Failure& e) {
      r.note(c.line, "component " + c.name + ": " + e.what());
    }
  }
  if (!r.problems.empty()) {
    // Faults are found section by section, which need not be the order of the file. The stable
    // sort keeps those on one line in the order they were noted.
    std::stable_sort(r.problems.begin(), r.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.line < b.line; });
    throw SystemFileError(label, r.problems);
  }
  return system;
}

SystemFile readSystemFile(const std::string& path, const std::string& naming) {
  SystemFile system = parseSystem(readBounded(path), path, naming);
  // Relative folders are the file's own folder's.
  char* real = realpath(path.c_str(), nullptr);
  std::string dir = real != nullptr ? real : path;
  std::free(real);
  // For "/home/u/s.yaml" dir is "/home/u/". Without a slash rfind gives npos, and npos + 1 is 0,
  // so dir is empty and folders stay as written.
  dir = dir.substr(0, dir.rfind('/') + 1);
  if (system.folder[0] != '/') {
    // With dir "/home/u/", "." becomes "/home/u" without the slash, and "data" becomes
    // "/home/u/data".
    system.folder = system.folder == "." ? dir.substr(0, dir.size() - 1) : dir + system.folder;
  }
  for (std::string& folder : system.modulePath) {
    if (!folder.empty() && folder[0] != '/') folder = dir + folder;
  }
  return system;
}

// Settings that are empty or zero are mostly left out, so reading the text back gives them their
// defaults again.
std::string formatSystem(const SystemFile& system) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  if (!system.naming.empty()) out << YAML::Key << "naming" << YAML::Value << system.naming;
  if (system.folder != ".") out << YAML::Key << "folder" << YAML::Value << system.folder;
  out << YAML::Key << "components" << YAML::Value << YAML::BeginSeq;
  for (const SystemComponent& c : system.components) {
    out << YAML::BeginMap << YAML::Key << "name" << YAML::Value << c.name;
    // The process is tested first because readComponent also fills in manager for it; writing both
    // would be refused on reading.
    if (!c.process.empty()) {
      out << YAML::Key << "process" << YAML::Value << c.process;
    } else if (c.created()) {
      out << YAML::Key << "manager" << YAML::Value << c.manager;
    }
    if (c.created()) {
      if (!c.module.empty()) out << YAML::Key << "module" << YAML::Value << c.module;
      out << YAML::Key << "type" << YAML::Value << c.type;
      out << YAML::Key << "instance" << YAML::Value << c.instance;
      if (!c.contextType.empty()) out << YAML::Key << "context" << YAML::Value << c.contextType;
      if (c.contextRate > 0) {
        // The shortest form still reads back as exactly the same double.
        out << YAML::Key << "rate" << YAML::Value << formatShortest(c.contextRate);
      }
    } else {
      out << YAML::Key << "path" << YAML::Value << c.path;
    }
    if (!c.activeSet.empty()) out << YAML::Key << "active_set" << YAML::Value << c.activeSet;
    if (c.position.size() == 2) {
      out << YAML::Key << "position" << YAML::Value << YAML::Flow << YAML::BeginSeq
          << formatShortest(c.position[0]) << formatShortest(c.position[1]) << YAML::EndSeq;
    }
    if (!c.sets.empty()) {
      out << YAML::Key << "configuration" << YAML::Value << YAML::BeginMap;
      for (const auto& set : c.sets) {
        out << YAML::Key << set.first << YAML::Value << YAML::BeginMap;
        for (const auto& kv : set.second) {
          // Quoted so that a value such as ~ is read back as text and not as a YAML null, which
          // Reader::text refuses.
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
      if (c.rate > 0) out << YAML::Key << "rate" << YAML::Value << formatShortest(c.rate);
      if (c.buffer > 0) out << YAML::Key << "buffer" << YAML::Value << c.buffer;
      out << YAML::EndMap;
    }
    out << YAML::EndSeq;
  }
  if (!system.activation.empty()) {
    out << YAML::Key << "activation" << YAML::Value << YAML::Flow << system.activation;
  }
  out << YAML::EndMap;
  // The emitter does not end the document with a newline, so one is added.
  return std::string(out.c_str()) + "\n";
}

}  // namespace peer
