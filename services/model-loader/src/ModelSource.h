// Where models come from: files under the model folders that the loader
// serves. A URL is served when it is a file:// URL with an absolute path
// (taken as it stands, no percent-decoding) whose real path (symbolic links
// and ".." resolved) lies under one of the folders, and names a regular file
// of at most 4 MiB; anything else is refused without reading it. A refusal
// names the URL and the rule; nothing in a message comes from the file.
#ifndef MODEL_LOADER_MODEL_SOURCE_H
#define MODEL_LOADER_MODEL_SOURCE_H

#include <string>
#include <vector>

#include "Model.h"

namespace modelloader {

// The models folder that ships with the loader, the first default folder.
// Today the source tree's models/ folder, fixed at build time.
std::string shippedModelsFolder();

class ModelSource {
 public:
  // folders are resolved to their real paths here; folders that cannot be
  // resolved are left out and named in missing.
  ModelSource(const std::vector<std::string>& folders, std::vector<std::string>& missing);

  // The real paths of the served folders.
  const std::vector<std::string>& folders() const { return folders_; }

  // The real path of the file that url names, in real; returns "" when it
  // is served, else why not (the file is not opened).
  std::string locate(const std::string& url, std::string& real) const;

  // Reads the model at url; returns "" on success, else why it is not
  // served. What the URDF parser said of a file it refused goes to
  // parserLog, for the loader's own log only.
  std::string read(const std::string& url, Model& model, std::string& parserLog) const;

  // As read, for the real path that locate gave for url.
  std::string readAt(const std::string& url, const std::string& real, Model& model,
                     std::string& parserLog) const;

 private:
  bool served(const std::string& path) const;
  std::string refusal(const std::string& url) const;

  std::vector<std::string> folders_;
};

}  // namespace modelloader

#endif
