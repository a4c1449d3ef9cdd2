#include "ModelSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace modelloader {
namespace {

constexpr off_t kMaxFileSize = 4 * 1024 * 1024;

// The file name without folder and extension, which names a model that has
// no "model" line.
std::string stemOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base;
}

}  // namespace

std::string readModelUrl(const std::string& url, Model& model) {
  const std::string scheme = "file://";
  if (url.compare(0, scheme.size(), scheme) != 0) {
    return "unsupported URL '" + url + "': only file:// URLs are served";
  }
  const std::string path = url.substr(scheme.size());
  if (path.empty() || path[0] != '/') {
    return "URL '" + url + "' does not name an absolute path";
  }

  struct stat info;
  if (stat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return path + ": not a regular file";
  if (info.st_size > kMaxFileSize) return path + ": larger than 4 MiB";

  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) return path + ": cannot be read";

  ParseResult result = parseModelFile(text.str(), stemOf(path));
  if (!result.error.empty()) return path + ": " + result.error;
  model = std::move(result.model);
  return "";
}

}  // namespace modelloader
