// ModuleManager loads component modules (shared libraries) and calls their
// entry function with the manager. A module is named by its file name with
// its extension ("Foo.so"), optionally followed by "(EntryName)". A
// relative name is looked for in each folder of manager.modules.load_path
// in order; an absolute one needs manager.modules.abs_path_allowed. The
// entry function is "<file base name up to its first '.'>Init" ("Foo.so"
// and "/opt/x/Foo.so" -> FooInit, "libFoo.so" -> libFooInit), an extern "C"
// void(RTC::Manager*).
#ifndef RTM_MODULEMANAGER_H
#define RTM_MODULEMANAGER_H

#include <map>
#include <string>
#include <vector>

#include <coil/DynamicLib.h>
#include <coil/Properties.h>

namespace RTC {

class ModuleManager {
 public:
  explicit ModuleManager(const coil::Properties& prop);
  ~ModuleManager();

  // Opens the module (once; a second load of the same file reuses it) and
  // returns the address of its entry function (init_func, or the derived
  // name when empty). 0 on failure, with one sentence in error that names
  // the file and the entry.
  void* load(const std::string& module, const std::string& init_func, std::string& error);
  void unload(const std::string& file_path);
  void unloadAll();

  std::vector<std::string> getLoadPath() const { return m_loadPath; }
  void setLoadpath(const std::vector<std::string>& load_path) { m_loadPath = load_path; }
  // Each loaded module as properties: file_path, init_func.
  std::vector<coil::Properties> getLoadedModules() const;
  // The *.so files of the load path, as properties: file_path.
  std::vector<coil::Properties> getLoadableModules() const;

  // The path of file_name in the first folder of load_path that has it, or "".
  static std::string findFile(const std::string& file_name,
                              const std::vector<std::string>& load_path);
  static std::string getInitFuncName(const std::string& file_path);

 private:
  struct Module {
    coil::DynamicLib lib;
    std::string init_func;
  };

  std::vector<std::string> m_loadPath;
  bool m_absPathAllowed;
  std::map<std::string, Module*> m_modules;  // by path
};

}  // namespace RTC

#endif
