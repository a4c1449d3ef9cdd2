// coil::Properties: a tree of configuration entries addressed by dotted keys
// ("exec_cxt.periodic.rate"). Each node has a name, a value and a default
// value; a lookup answers the value when it is non-empty, else the default.
// Component profiles are built from a table of key/value pairs ending with an
// empty key, stored as defaults; configuration files are read with load(),
// whose syntax is that of Java property files (comments with '#' or '!',
// "key: value", "key=value" or "key value", a trailing backslash continues a
// line, backslash escapes in keys and values).
#ifndef COIL_PROPERTIES_H
#define COIL_PROPERTIES_H

#include <climits>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace coil {

class Properties {
 public:
  // A root node named key with the given value.
  Properties(const char* key = "", const char* value = "");
  // Every entry of the map becomes a default value.
  Properties(std::map<std::string, std::string>& defaults);
  // Reads (key, value) pairs at indices 0, 2, 4... until the index reaches num
  // or a key is empty; both are trimmed and stored as default values.
  Properties(const char* defaults[], long num = LONG_MAX);
  Properties(const Properties& prop);
  // Deep copy; a node inside a tree keeps its own name.
  Properties& operator=(const Properties& prop);
  virtual ~Properties();

  const char* getName() const { return name.c_str(); }
  const char* getValue() const { return value.c_str(); }
  const char* getDefaultValue() const { return default_value.c_str(); }
  const std::vector<Properties*>& getLeaf() const { return leaf; }
  const Properties* getRoot() const { return root; }

  // The value of key if non-empty, else its default, else an empty string.
  const std::string& getProperty(const std::string& key) const;
  // As above, with def answered when the result would be empty.
  const std::string& getProperty(const std::string& key, const std::string& def) const;
  const std::string& getDefault(const std::string& key) const;
  const std::string& operator[](const std::string& key) const;
  // Creates the node when missing; a node without a value first takes its
  // default as value. Returns a reference to the value.
  std::string& operator[](const std::string& key);

  // Both return the previous value (resp. default) of the node.
  std::string setProperty(const std::string& key, const std::string& value);
  std::string setDefault(const std::string& key, const std::string& value);
  void setDefaults(const char* defaults[], long num = LONG_MAX);

  // "key: value" lines for every node with a non-empty value; store() writes a
  // "#header" line first.
  void list(std::ostream& out);
  void store(std::ostream& out, const std::string& header);
  void load(std::istream& in);

  // Full dotted names of the leaves, in tree order, and their number.
  std::vector<std::string> propertyNames() const;
  int size() const;

  // The node of a dotted key, or 0 when it does not exist.
  Properties* findNode(const std::string& key) const;
  // The node of a dotted key, created with its parents when missing.
  Properties& getNode(const std::string& key);
  // False when the node already exists.
  bool createNode(const std::string& key);
  // Detaches the direct child leaf_name and hands it to the caller (who
  // deletes it); 0 when there is no such child.
  Properties* removeNode(const char* leaf_name);
  // The direct child named key, or 0.
  Properties* hasKey(const char* key) const;
  // Removes every child node.
  void clear();

  // Merge: every leaf of prop sets this tree's value of the same key to the
  // leaf's effective value (value, else default).
  Properties& operator<<(const Properties& prop);

  // Indented tree, one "- name: value" line per node.
  friend std::ostream& operator<<(std::ostream& lhs, const Properties& rhs);

  std::string name;
  std::string value;
  std::string default_value;
  Properties* root;
  std::vector<Properties*> leaf;

 private:
  Properties* child(const std::string& name) const;
  void copyChildren(const Properties& from);
  void collectNames(const std::string& prefix, std::vector<std::string>& names) const;
  void storeTo(std::ostream& out, const std::string& prefix) const;
  void dumpTo(std::ostream& out, int depth) const;
};

}  // namespace coil

#endif
