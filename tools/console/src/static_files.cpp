/*
 * Maps a URL path to a file on disk and its content type. lookup() first compares the path with
 * the fixed library table, then accepts a plain name below www; in both cases the file has to
 * exist. missing() runs the same lookups to report files that are absent.
 */
#include "static_files.h"

#include <sys/stat.h>

#include <tabrimon/install_dirs.h>

namespace console {

namespace {

struct Library {
  const char* url;
  const char* file;
};

// Paths below root as npm lays them out (the build and the installation
// keep the same layout), and absolute paths into Debian's package folders.
// three.js keeps its own layout below /vendor/three, so that the orbit
// controls' relative import of the library finds the same module.
const Library kLibraries[] = {
    {"/vendor/uPlot.esm.js", "node_modules/uplot/dist/uPlot.esm.js"},
    {"/vendor/uPlot.min.css", "node_modules/uplot/dist/uPlot.min.css"},
    {"/vendor/elk.bundled.js", "node_modules/elkjs/lib/elk.bundled.js"},
    {"/vendor/three/build/three.module.js", "/usr/share/javascript/three/build/three.module.js"},
    {"/vendor/three/examples/jsm/controls/OrbitControls.js",
     "/usr/share/javascript/three/examples/jsm/controls/OrbitControls.js"},
};

// A leading slash marks a file outside root, which is used as it stands; "node_modules/x.js" with
// root "/r" becomes "/r/node_modules/x.js".
std::string libraryPath(const std::string& root, const std::string& file) {
  return file[0] == '/' ? file : root + "/" + file;
}

const char* typeOf(const std::string& name) {
  struct Type {
    const char* ext;
    const char* type;
  };
  static const Type types[] = {{".html", "text/html; charset=utf-8"},
                               {".js", "text/javascript; charset=utf-8"},
                               {".css", "text/css; charset=utf-8"},
                               {".svg", "image/svg+xml"},
                               {".png", "image/png"}};
  for (const Type& t : types) {
    const std::string ext = t.ext;
    // The name has to be longer than the extension, so ".js" alone has no type. Matching is
    // case-sensitive.
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      return t.type;
  }
  return nullptr;
}

// Exactly one dot, and not in front: "app.js" passes, "a.min.js" has two dots, and "../a.js" fails
// on its first character. A slash is not in the allowed set, so no name reaches a subfolder.
bool plainName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  int dots = 0;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
    if (c == '.') ++dots;
  }
  return dots == 1;
}

bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string defaultConsoleRoot() { return tabrimon::dataDir() + "/console"; }

StaticFiles::StaticFiles(std::string root) : root_(std::move(root)) {}

bool StaticFiles::lookup(const std::string& urlPath, std::string& file,
                         std::string& contentType) const {
  for (const Library& lib : kLibraries) {
    if (urlPath == lib.url) {
      file = libraryPath(root_, lib.file);
      // Cannot be null here, as each table entry ends in .js or .css; a new entry needs an
      // extension typeOf() knows.
      contentType = typeOf(file);
      return isFile(file);
    }
  }
  const std::string name = urlPath == "/" ? "index.html" : urlPath.substr(1);
  if (urlPath.empty() || urlPath[0] != '/' || !plainName(name)) return false;
  const char* type = typeOf(name);
  if (type == nullptr) return false;
  file = root_ + "/www/" + name;
  contentType = type;
  // The outputs are set even when this returns false, so they count only after true.
  return isFile(file);
}

std::string StaticFiles::missing() const {
  std::string out;
  std::string file, type;
  if (!lookup("/", file, type)) out += root_ + "/www/index.html ";
  for (const Library& lib : kLibraries) {
    if (!lookup(lib.url, file, type)) out += libraryPath(root_, lib.file) + " ";
  }
  return out;
}

}  // namespace console
