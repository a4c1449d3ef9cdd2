#include <rtm/ModuleManager.h>

#include <dirent.h>
#include <sys/stat.h>

#include <coil/stringutil.h>

namespace RTC {

namespace {

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
  if (entry == 0) {
    error = "module " + path + " has no entry function " + func;
    if (opened_now) {
      m_modules.erase(path);
      delete mod;
    }
    return 0;
  }
  mod->init_func = func;
  return entry;
}

void ModuleManager::unload(const std::string& file_path) {
  auto it = m_modules.find(file_path);
  if (it == m_modules.end()) {
    it = m_modules.find(findFile(file_path, m_loadPath));
  }
  if (it != m_modules.end()) {
    delete it->second;
    m_modules.erase(it);
  }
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
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) {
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
  for (const std::string& dir : load_path) {
    std::string candidate = joinPath(dir, file_name);
    if (fileExists(candidate)) {
      return candidate;
    }
  }
  return "";
}

std::string ModuleManager::getInitFuncName(const std::string& file_path) {
  std::string::size_type slash = file_path.rfind('/');
  std::string base = slash == std::string::npos ? file_path : file_path.substr(slash + 1);
  return base.substr(0, base.find('.')) + "Init";
}

}  // namespace RTC
