// The console's own files: the page's modules and styles in <root>/www and
// the few files of the chart, layout and 3D libraries it uses, under fixed
// names (the 3D library from Debian's package folder). A URL path maps to a file only when it is
// one plain name of www (letters, digits, '-', '_' and one extension of the page's kinds) or one of
// the library files; anything else, ".." and encoded slashes included, maps
// to nothing and is answered with 404. root is the data folder's console/
// (share/tabrimon/console installed, the source tree's console/ in a build).
#ifndef CONSOLE_STATIC_FILES_H
#define CONSOLE_STATIC_FILES_H

#include <string>

namespace console {

class StaticFiles {
 public:
  explicit StaticFiles(std::string root);

  const std::string& root() const { return root_; }

  // False when the path names no file of ours; else the file's path and its
  // content type.
  bool lookup(const std::string& urlPath, std::string& file, std::string& contentType) const;

  // "" when every file the page needs is there, else what is missing.
  std::string missing() const;

 private:
  std::string root_;
};

// The console folder of this installation (or of the source tree).
std::string defaultConsoleRoot();

}  // namespace console

#endif
