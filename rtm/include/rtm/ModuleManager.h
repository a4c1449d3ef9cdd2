// ModuleManager loads component modules (shared libraries) and calls their
// entry function with the manager. A module is named by its file name with
// its extension ("Foo.so"), optionally followed by "(EntryName)". A
// relative name is looked for in each folder of manager.modules.load_path
// in order, and found there only when the file, its symbolic links
// resolved, still lies inside that folder; an absolute one needs
// manager.modules.abs_path_allowed. The entry function is "<file base name
// up to its first '.'>Init" ("Foo.so" and "/opt/x/Foo.so" -> FooInit,
// "libFoo.so" -> libFooInit), an extern "C" void(RTC::Manager*), and must
// be defined in the module's own image: a name that the loader finds only
// in one of the module's dependencies (a C library function) is refused.
//
// Not thread-safe: the manager serialises its calls.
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
  // The file_path of the loaded module that file (a file_path, or a name
  // of the load path) names, or "".
  std::string loadedPath(const std::string& file) const;
  // Closes a loaded module (file_path); false when none has that path.
  bool unload(const std::string& file_path);
  void unloadAll();
  // The file_path of the loaded module whose image holds address, or "".
  std::string moduleOf(const void* address) const;

  std::vector<std::string> getLoadPath() const { return m_loadPath; }
  void setLoadpath(const std::vector<std::string>& load_path) { m_loadPath = load_path; }
  // Each loaded module as properties: file_path, init_func.
  std::vector<coil::Properties> getLoadedModules() const;
  // The *.so files of the load path, as properties: file_path.
  std::vector<coil::Properties> getLoadableModules() const;

  // The path of file_name in the first folder of load_path that has it as
  // a regular file inside the folder (symbolic links resolved), or "".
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
