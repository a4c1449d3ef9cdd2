// Reading a model named by a URL. Only file:// URLs with an absolute path are
// served ("file:///home/me/robot.model"); the file must be a regular file of
// at most 4 MiB in the format of ModelFile.h. Nothing but the named file is
// opened.
#ifndef MODEL_LOADER_MODEL_SOURCE_H
#define MODEL_LOADER_MODEL_SOURCE_H

#include <string>

#include "ModelFile.h"

namespace modelloader {

// Reads and parses the model at url into model; returns "" on success, else
// why the URL cannot be served.
std::string readModelUrl(const std::string& url, Model& model);

}  // namespace modelloader

#endif
