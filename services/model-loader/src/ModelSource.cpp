/*
 * Turns a URL into the text of a served file and hands that text to readUrdf. locate settles the
 * path by scheme, real path and folder; readAt opens that real path, checks type and size on the
 * open descriptor and reads it whole. Errors travel upwards as strings, with an empty one for
 * success. The folders are stored as real paths at construction, which lets under compare plain
 * text prefixes.
 */
#include "ModelSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "UrdfReader.h"
#include "tabrimon/install_dirs.h"

namespace modelloader {
namespace {

// In bytes; a file of exactly 4,194,304 still passes.
constexpr off_t kMaxFileSize = 4 * 1024 * 1024;

// The absolute path with ".", ".." and repeated slashes taken out by their
// text alone.
std::string normalised(const std::string& path) {
  // "/a/./b//../c" gives the parts a and c, so "/a/c"; a ".." with nothing before it is dropped.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

std::string realPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence free. An empty string
  // stands for failure, with the reason left in errno for locate.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool under(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  // The character after the prefix must be a slash: "/srv/models" covers "/srv/models/a" but not
  // "/srv/models2/a".
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

std::string shippedModelsFolder() {
  const std::string data = tabrimon::dataDir();
  // An empty data folder stays empty here, or the result would be "/models" at the top of the file
  // system.
  return data.empty() ? std::string() : data + "/models";
}

ModelSource::ModelSource(const std::vector<std::string>& folders,
                         std::vector<std::string>& missing) {
  for (const std::string& folder : folders) {
    struct stat info;
    const std::string real = realPath(folder);
    // A path that exists but is no directory counts as missing too.
    if (real.empty() || stat(real.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      missing.push_back(folder);
    } else {
      folders_.push_back(real);
    }
  }
}

bool ModelSource::served(const std::string& path) const {
  for (const std::string& folder : folders_) {
    if (under(path, folder)) return true;
  }
  return false;
}

std::string ModelSource::refusal(const std::string& url) const {
  std::string list;
  for (const std::string& folder : folders_) list += (list.empty() ? "" : ", ") + folder;
  return "'" + url +
         "' is refused: only files under the served model folders are served, after symbolic "
         "links and '..' are resolved (" +
         (list.empty() ? std::string("none") : list) + ")";
}

std::string ModelSource::locate(const std::string& url, std::string& real) const {
  const std::string scheme = "file://";
  if (url.compare(0, scheme.size(), scheme) != 0) {
    return "'" + url + "' is refused: only file:// URLs are served";
  }
  const std::string path = url.substr(scheme.size());
  if (path.empty() || path[0] != '/') {
    return "'" + url + "' is refused: a file:// URL must name an absolute path";
  }

  real = realPath(path);
  if (real.empty()) {
    // Whether a file exists is told only for paths under the folders.
    const int error = errno;
    // With no real path to go by, the text of the path is judged instead.
    if (!served(normalised(path))) return refusal(url);
    return "'" + url + "': " + std::strerror(error);
  }
  if (!served(real)) return refusal(url);
  return "";
}

std::string ModelSource::read(const std::string& url, Model& model, std::string& parserLog) const {
  std::string real;
  const std::string error = locate(url, real);
  if (!error.empty()) return error;
  return readAt(url, real, model, parserLog);
}

std::string ModelSource::readAt(const std::string& url, const std::string& real, Model& model,
                                std::string& parserLog) const {
  struct stat info;
  // Looked at before opening, because merely opening a device or a pipe can have effects of its
  // own.
  if (stat(real.c_str(), &info) != 0) return "'" + url + "': " + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "'" + url + "' is refused: not a regular file";
  // real has no symbolic links left, so O_NOFOLLOW fails if its last part has become one since.
  // O_NONBLOCK keeps the open from waiting on a pipe for a writer.
  const int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return "'" + url + "': " + std::strerror(errno);
  std::string text;
  std::string error;
  // Asked again of the descriptor, as the name may lead to another file by now.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "is refused: not a regular file";
  } else if (info.st_size > kMaxFileSize) {
    error = "is refused: larger than 4 MiB";
  } else {
    text.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    // read may deliver less than asked, so it is repeated. An end of file before the size taken
    // above leaves done short and becomes an error.
    while (done < text.size()) {
      const ssize_t n = ::read(fd, &text[done], text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != text.size()) error = "cannot be read";
  }
  close(fd);
  if (!error.empty()) return "'" + url + "' " + error;

  const std::string path = url.substr(std::string("file://").size());
  const std::string problem = readUrdf(text, model, parserLog);
  if (!problem.empty()) return path + ": " + problem;
  return "";
}

}  // namespace modelloader
