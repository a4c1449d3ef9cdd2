/*
 * Opens shared libraries as modules and hands out their entry functions. load() turns a module
 * text into a path, opens the library or reuses the open one, and accepts the entry only if the
 * library itself defines it. Open modules sit in m_modules under the path they were opened by, and
 * that same text is the key for unload(), loadedPath() and moduleOf(). The map owns its Module
 * objects. No lock is taken here, so a call that changes the map must not overlap another call.
 */
#include <rtm/ModuleManager.h>

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdlib>

#include <coil/stringutil.h>

namespace RTC {

namespace {

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path with every symbolic link, "." and ".." resolved; "" when it
// does not exist.
std::string realPath(const std::string& path) {
  // With a null second argument realpath() allocates the result itself, so it is copied and then
  // freed here.
  char* resolved = ::realpath(path.c_str(), 0);
  if (resolved == 0) {
    return "";
  }
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// Whether the regular file path, its links resolved, lies inside folder
// (its links resolved too).
bool fileInside(const std::string& folder, const std::string& path) {
  if (!fileExists(path)) {
    return false;
  }
  // An empty folder stands for the current directory, in line with joinPath(), which then leaves
  // the file name without a prefix.
  std::string real_folder = realPath(folder.empty() ? "." : folder);
  // The closing slash makes the prefix test stop at a folder boundary: "/opt/rtc/" does not match
  // "/opt/rtc2/a.so". The root already ends in a slash.
  std::string inside = real_folder == "/" ? real_folder : real_folder + "/";
  return !real_folder.empty() && realPath(path).compare(0, inside.size(), inside) == 0;
}

// The loader's record of the object (executable or library) whose image
// holds address, or 0.
const link_map* imageOf(const void* address) {
  Dl_info info;
  void* map = 0;
  // The record belongs to the loader, so it is neither freed nor changed here. Records can be
  // compared by pointer, since the loader has one for each loaded object.
  if (address == 0 || ::dladdr1(address, &info, &map, RTLD_DL_LINKMAP) == 0) {
    return 0;
  }
  return static_cast<const link_map*>(map);
}

// The loader's record of an open library.
const link_map* imageOf(const coil::DynamicLib& lib) {
  void* map = 0;
  if (lib.handle() == 0 || ::dlinfo(lib.handle(), RTLD_DI_LINKMAP, &map) != 0) {
    return 0;
  }
  return static_cast<const link_map*>(map);
}

std::string joinPath(const std::string& dir, const std::string& file) {
  if (dir.empty()) {
    return file;
  }
  return dir[dir.size() - 1] == '/' ? dir + file : dir + "/" + file;
}

}  // namespace

ModuleManager::ModuleManager(const coil::Properties& prop)
    : m_loadPath(coil::split(prop.getProperty("manager.modules.load_path"), ",", true)),
      m_absPathAllowed(
          coil::toBool(prop.getProperty("manager.modules.abs_path_allowed"), "YES", "NO", true)) {}

ModuleManager::~ModuleManager() { unloadAll(); }

void* ModuleManager::load(const std::string& module, const std::string& init_func,
                          std::string& error) {
  std::string file = coil::trim(module);
  std::string func = coil::trim(init_func);
  // "file(EntryName)" names the entry function explicitly.
  std::string::size_type open = file.find('(');
  // "Foo.so(MyInit)" has its bracket at 6 and size 14, so the 6 characters from 7 on, "MyInit",
  // become the entry and "Foo.so" the file. An init_func given by the caller wins, but the bracket
  // part is still cut off.
  if (open != std::string::npos && file[file.size() - 1] == ')') {
    if (func.empty()) {
      func = coil::trim(file.substr(open + 1, file.size() - open - 2));
    }
    file = coil::trim(file.substr(0, open));
  }
  if (file.empty()) {
    error = "cannot load a module without a file name";
    return 0;
  }
  if (func.empty()) {
    func = getInitFuncName(file);
  }
  std::string what = "cannot load module " + file + " (entry " + func + "): ";
  if (coil::isURL(file)) {
    error = what + "URLs are not allowed";
    return 0;
  }
  std::string path;
  if (coil::isAbsolutePath(file)) {
    if (!m_absPathAllowed) {
      error = what + "absolute paths are not allowed (manager.modules.abs_path_allowed)";
      return 0;
    }
    if (!fileExists(file)) {
      error = what + "no such file";
      return 0;
    }
    path = file;
  } else {
    path = findFile(file, m_loadPath);
    if (path.empty()) {
      error = what + "not found in manager.modules.load_path \"" + coil::flatten(m_loadPath) + "\"";
      return 0;
    }
  }

  bool opened_now = false;
  Module* mod;
  // A path that is already open is not opened again, so one library can be asked for several entry
  // functions in turn.
  auto it = m_modules.find(path);
  if (it != m_modules.end()) {
    mod = it->second;
  } else {
    mod = new Module;
    if (mod->lib.open(path.c_str()) != 0) {
      error = "cannot load module " + path + " (entry " + func + "): " + mod->lib.error();
      delete mod;
      return 0;
    }
    m_modules[path] = mod;
    opened_now = true;
  }
  void* entry = mod->lib.symbol(func.c_str());
  const link_map* found_in = imageOf(entry);
  // A lookup through a library can also find the name in another library it depends on. Comparing
  // the loader records refuses such a function, which would otherwise run in place of the missing
  // entry.
  if (entry == 0 || found_in != imageOf(mod->lib)) {
    error = "module " + path + " has no entry function " + func;
    // The loader leaves l_name empty for the main program, hence the substitute text.
    if (entry != 0) {
      error += std::string(" (that name is defined in ") +
               (found_in != 0 && found_in->l_name[0] != '\0' ? found_in->l_name : "the program") +
               ", not in the module)";
    }
    // Only a library opened by this very call is dropped again. One that an earlier call opened
    // stays, because its entry function may be in use.
    if (opened_now) {
      m_modules.erase(path);
      delete mod;
    }
    return 0;
  }
  // A later load() with another entry overwrites this, so getLoadedModules() reports the last one
  // that was found.
  mod->init_func = func;
  return entry;
}

// Takes either a key of m_modules or a name to be searched for in the load path, and returns the
// key that unload() expects, or "" when that module is not open.
std::string ModuleManager::loadedPath(const std::string& file) const {
  if (m_modules.count(file) != 0) {
    return file;
  }
  std::string path = findFile(file, m_loadPath);
  return !path.empty() && m_modules.count(path) != 0 ? path : "";
}

// file_path must be the exact key; loadedPath() gives it for a bare file name. Entry pointers that
// load() returned for this module must not be used afterwards.
bool ModuleManager::unload(const std::string& file_path) {
  auto it = m_modules.find(file_path);
  if (it == m_modules.end()) {
    return false;
  }
  delete it->second;
  m_modules.erase(it);
  return true;
}

// Works for the address of a function or of static data, as both lie in the library's image. Heap
// addresses belong to no image and give "".
std::string ModuleManager::moduleOf(const void* address) const {
  const link_map* image = imageOf(address);
  if (image == 0) {
    return "";
  }
  for (const auto& entry : m_modules) {
    if (imageOf(entry.second->lib) == image) {
      return entry.first;
    }
  }
  return "";
}

void ModuleManager::unloadAll() {
  for (auto& entry : m_modules) {
    delete entry.second;
  }
  m_modules.clear();
}

std::vector<coil::Properties> ModuleManager::getLoadedModules() const {
  std::vector<coil::Properties> modules;
  for (const auto& entry : m_modules) {
    coil::Properties prop;
    prop.setProperty("file_path", entry.first);
    prop.setProperty("init_func", entry.second->init_func);
    modules.push_back(prop);
  }
  return modules;
}

std::vector<coil::Properties> ModuleManager::getLoadableModules() const {
  std::vector<coil::Properties> modules;
  for (const std::string& dir : m_loadPath) {
    DIR* d = ::opendir(dir.c_str());
    if (d == 0) {
      continue;
    }
    while (dirent* e = ::readdir(d)) {
      std::string name(e->d_name);
      // The size test leaves out a file named just ".so". Nothing is opened here, so a listed file
      // may still fail in load().
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 &&
          fileInside(dir, joinPath(dir, name))) {
        coil::Properties prop;
        prop.setProperty("file_path", joinPath(dir, name));
        modules.push_back(prop);
      }
    }
    ::closedir(d);
  }
  return modules;
}

std::string ModuleManager::findFile(const std::string& file_name,
                                    const std::vector<std::string>& load_path) {
  // The order of the folders decides: the first one that holds the file wins.
  for (const std::string& dir : load_path) {
    // A link (or "..") that leads out of the folder does not count: the
    // load path says which libraries may run here.
    std::string candidate = joinPath(dir, file_name);
    if (fileInside(dir, candidate)) {
      return candidate;
    }
  }
  return "";
}

std::string ModuleManager::getInitFuncName(const std::string& file_path) {
  std::string::size_type slash = file_path.rfind('/');
  std::string base = slash == std::string::npos ? file_path : file_path.substr(slash + 1);
  // Cuts at the first dot, not the last: "/opt/rtc/Foo.so.1" gives "FooInit". Without a dot the
  // whole base name is kept.
  return base.substr(0, base.find('.')) + "Init";
}

}  // namespace RTC
