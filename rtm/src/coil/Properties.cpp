/*
 * Keeps settings in a tree whose levels are the dot-separated parts of a key, so that "a.b" is
 * node b below node a. A node owns the children in leaf and points back to its parent through
 * root, which is null for a node that stands alone. Reads go through findNode, which creates
 * nothing; writes go through getNode, which adds the missing nodes. A node has a value and a
 * default, and getProperty falls back to the default when the value is empty. load parses text
 * into the tree, while storeTo, dumpTo and collectNames walk it recursively.
 */
#include <coil/Properties.h>

#include <coil/stringutil.h>

#include <istream>
#include <ostream>

namespace coil {

namespace {

// One static object, since the getters return references that must stay valid after the call.
const std::string& emptyString() {
  static const std::string empty;
  return empty;
}

// Splits "a.b.c" into its parts.
vstring keyParts(const std::string& key) {
  vstring parts;
  std::string::size_type begin = 0;
  for (;;) {
    std::string::size_type dot = key.find('.', begin);
    // Without a further dot the length is larger than the rest, and substr stops at the end.
    // "a..b" gives "a", an empty part and "b".
    parts.push_back(key.substr(begin, dot - begin));
    if (dot == std::string::npos) {
      return parts;
    }
    begin = dot + 1;
  }
}

// Position of the first unescaped character of str that is in chars.
std::string::size_type findUnescaped(const std::string& str, const char* chars) {
  for (std::string::size_type i = 0; i < str.size(); ++i) {
    for (const char* c = chars; *c != '\0'; ++c) {
      if (str[i] == *c && !isEscaped(str, i)) {
        return i;
      }
    }
  }
  return std::string::npos;
}

// Reads the next line; false when the stream has nothing left.
bool readLine(std::istream& in, std::string& line) {
  if (in.peek() == std::char_traits<char>::eof()) {
    return false;
  }
  getlinePortable(in, line);
  return true;
}

// One "key: value", "key=value" or "key value" entry.
void parseEntry(const std::string& entry, Properties& prop) {
  // A colon or equals sign anywhere wins over blanks: "a b=c" has the key "a b", while "a b c" has
  // the key "a" and the value "b c".
  std::string::size_type sep = findUnescaped(entry, ":=");
  if (sep == std::string::npos) {
    sep = findUnescaped(entry, " \t");
  }
  // Unescaping comes after the split, so that an escaped separator stays part of the key. With no
  // separator the whole entry is the key and its value is empty.
  std::string key = unescape(trim(entry.substr(0, sep)));
  std::string val =
      sep == std::string::npos ? std::string() : unescape(trim(entry.substr(sep + 1)));
  if (!key.empty()) {
    prop.setProperty(key, val);
  }
}

}  // namespace

Properties::Properties(const char* key, const char* value) : name(key), value(value), root(0) {}

Properties::Properties(std::map<std::string, std::string>& defaults) : root(0) {
  for (const auto& entry : defaults) {
    setDefault(entry.first, entry.second);
  }
}

Properties::Properties(const char* defaults[], long num) : root(0) { setDefaults(defaults, num); }

// The copy is a tree of its own: root stays null even when prop sits below a parent.
Properties::Properties(const Properties& prop)
    : name(prop.name), value(prop.value), default_value(prop.default_value), root(0) {
  copyChildren(prop);
}

Properties& Properties::operator=(const Properties& prop) {
  if (this != &prop) {
    clear();
    // A node inside a tree keeps its name, because its parent finds it by that name.
    if (root == 0) {
      name = prop.name;
    }
    value = prop.value;
    default_value = prop.default_value;
    copyChildren(prop);
  }
  return *this;
}

Properties::~Properties() {
  clear();
  // A node deleted on its own must leave its parent's list, or the parent would delete it again.
  // Children deleted by clear have a null root and skip this.
  if (root != 0) {
    root->removeNode(name.c_str());
  }
}

void Properties::copyChildren(const Properties& from) {
  for (const Properties* node : from.leaf) {
    Properties* copy = new Properties(*node);
    copy->root = this;
    leaf.push_back(copy);
  }
}

Properties* Properties::child(const std::string& child_name) const {
  for (Properties* node : leaf) {
    if (node->name == child_name) {
      return node;
    }
  }
  return 0;
}

const std::string& Properties::getProperty(const std::string& key) const {
  const Properties* node = findNode(key);
  if (node == 0) {
    return emptyString();
  }
  return node->value.empty() ? node->default_value : node->value;
}

const std::string& Properties::getProperty(const std::string& key, const std::string& def) const {
  const std::string& result = getProperty(key);
  return result.empty() ? def : result;
}

const std::string& Properties::getDefault(const std::string& key) const {
  const Properties* node = findNode(key);
  return node == 0 ? emptyString() : node->default_value;
}

const std::string& Properties::operator[](const std::string& key) const { return getProperty(key); }

std::string& Properties::operator[](const std::string& key) {
  Properties& node = getNode(key);
  // The caller gets a reference to the value alone, so the default is copied into it; a later
  // change of the default then no longer shows. Even reading through this overload creates the
  // node.
  if (node.value.empty()) {
    node.value = node.default_value;
  }
  return node.value;
}

std::string Properties::setProperty(const std::string& key, const std::string& new_value) {
  Properties& node = getNode(key);
  std::string old = node.value;
  node.value = new_value;
  return old;
}

std::string Properties::setDefault(const std::string& key, const std::string& new_default) {
  Properties& node = getNode(key);
  std::string old = node.default_value;
  node.default_value = new_default;
  return old;
}

void Properties::setDefaults(const char* defaults[], long num) {
  // Keys and defaults alternate. The list ends at num or at a null or empty key, and a last key
  // without a partner gets an empty default.
  for (long i = 0; i < num && defaults[i] != 0 && defaults[i][0] != '\0'; i += 2) {
    std::string key = trim(defaults[i]);
    std::string val = i + 1 < num && defaults[i + 1] != 0 ? trim(defaults[i + 1]) : std::string();
    setDefault(key, val);
  }
}

void Properties::list(std::ostream& out) { storeTo(out, ""); }

void Properties::store(std::ostream& out, const std::string& header) {
  out << "#" << header << std::endl;
  storeTo(out, "");
}

void Properties::storeTo(std::ostream& out, const std::string& prefix) const {
  for (const Properties* node : leaf) {
    std::string key = prefix.empty() ? node->name : prefix + "." + node->name;
    // Defaults are not written. A node with an empty value is left out, but its children are still
    // visited.
    if (!node->value.empty()) {
      out << key << ": " << node->value << std::endl;
    }
    node->storeTo(out, key);
  }
}

void Properties::load(std::istream& in) {
  std::string pending;
  std::string line;
  while (readLine(in, line)) {
    // Continuation lines lose their leading blanks too, so "a: b\" followed by "  c" is read as
    // "a: bc".
    eraseHeadBlank(line);
    // Blank lines and comments are skipped only while nothing is pending; within a continued entry
    // a '#' is plain text and a blank line ends the entry.
    if (pending.empty() && (line.empty() || line[0] == '#' || line[0] == '!')) {
      continue;
    }
    // An unescaped backslash at the end continues the entry on the next line.
    if (!line.empty() && line[line.size() - 1] == '\\' && !isEscaped(line, line.size() - 1)) {
      line.erase(line.size() - 1);
      pending += line;
      continue;
    }
    pending += line;
    parseEntry(pending, *this);
    pending.clear();
  }
  // Reached with text when the input ended on a line that asked for a continuation.
  if (!pending.empty()) {
    parseEntry(pending, *this);
  }
}

std::vector<std::string> Properties::propertyNames() const {
  std::vector<std::string> names;
  for (const Properties* node : leaf) {
    node->collectNames(node->name, names);
  }
  return names;
}

void Properties::collectNames(const std::string& prefix, std::vector<std::string>& names) const {
  // Only nodes without children are named: with both "a" and "a.b" set, the list holds "a.b"
  // alone. size and operator<< follow this list, so they pass over a value set on "a".
  if (leaf.empty()) {
    names.push_back(prefix);
    return;
  }
  for (const Properties* node : leaf) {
    node->collectNames(prefix + "." + node->name, names);
  }
}

int Properties::size() const { return static_cast<int>(propertyNames().size()); }

Properties* Properties::findNode(const std::string& key) const {
  if (key.empty()) {
    // An empty key finds nothing here, whereas getNode takes it to mean the node itself.
    return 0;
  }
  const Properties* node = this;
  for (const std::string& part : keyParts(key)) {
    node = node->child(part);
    if (node == 0) {
      return 0;
    }
  }
  return const_cast<Properties*>(node);
}

Properties& Properties::getNode(const std::string& key) {
  if (key.empty()) {
    return *this;
  }
  Properties* node = this;
  for (const std::string& part : keyParts(key)) {
    Properties* next = node->child(part);
    if (next == 0) {
      next = new Properties(part.c_str());
      next->root = node;
      node->leaf.push_back(next);
    }
    node = next;
  }
  return *node;
}

bool Properties::createNode(const std::string& key) {
  if (key.empty() || findNode(key) != 0) {
    return false;
  }
  getNode(key);
  return true;
}

// Detaches the node with its subtree but does not delete it, so a caller that receives the pointer
// has to. The destructor ignores the result, as it is the node already being deleted.
Properties* Properties::removeNode(const char* leaf_name) {
  for (auto it = leaf.begin(); it != leaf.end(); ++it) {
    if ((*it)->name == leaf_name) {
      Properties* node = *it;
      leaf.erase(it);
      node->root = 0;
      return node;
    }
  }
  return 0;
}

// Looks at direct children only; a dotted key such as "a.b" is not split.
Properties* Properties::hasKey(const char* key) const { return child(key); }

void Properties::clear() {
  std::vector<Properties*> nodes;
  // Swapping first leaves leaf empty while the nodes are being deleted, and clearing root keeps
  // their destructors from searching it.
  nodes.swap(leaf);
  for (Properties* node : nodes) {
    node->root = 0;
    delete node;
  }
}

Properties& Properties::operator<<(const Properties& prop) {
  for (const std::string& key : prop.propertyNames()) {
    // getProperty may return a default, which then arrives here as a set value. An empty result
    // also overwrites, and so clears, a value held here.
    setProperty(key, prop.getProperty(key));
  }
  return *this;
}

void Properties::dumpTo(std::ostream& out, int depth) const {
  for (const Properties* node : leaf) {
    const std::string& shown = node->value.empty() ? node->default_value : node->value;
    out << std::string(2 * depth, ' ') << "- " << node->name;
    // A node with children gets a colon only if it has something to show; a childless one gets it
    // even when empty.
    if (node->leaf.empty() || !shown.empty()) {
      out << ": " << shown;
    }
    out << std::endl;
    node->dumpTo(out, depth + 1);
  }
}

std::ostream& operator<<(std::ostream& lhs, const Properties& rhs) {
  rhs.dumpTo(lhs, 0);
  return lhs;
}

}  // namespace coil
