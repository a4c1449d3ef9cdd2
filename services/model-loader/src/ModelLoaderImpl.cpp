/*
 * Answers each request from a map of activated BodyInfo objects or, failing that, from the file.
 * Both request calls first turn the URL into a real path; getBodyInfo then looks in models_, while
 * loadBodyInfo goes straight to load. There the checks come before the first change to models_, so
 * a refused file leaves an earlier BodyInfo of the same path in place. Entries leave the map
 * through forget alone, which keeps cachedBytes_ equal to the sum of their bytes.
 */
#include "ModelLoaderImpl.h"

#include <iostream>
#include <memory>

#include <omniORB4/omniORB.h>

#include <orbkit/describe.h>

#include "BodyInfoImpl.h"

namespace modelloader {
namespace {

// Callers count on this not returning. The client gets error alone, while parserLog stays on
// stderr.
[[noreturn]] void refuse(const std::string& error, const std::string& parserLog) {
  std::cerr << "model-loader: " << error << std::endl;
  if (!parserLog.empty())
    std::cerr << "model-loader: the URDF parser said:\n" << parserLog << std::endl;
  throw OpenHRP::ModelLoader::ModelLoaderException(error.c_str());
}

}  // namespace

// source is kept by reference and must outlive this object; poa is duplicated because poa_
// releases its reference when destroyed.
ModelLoaderImpl::ModelLoaderImpl(PortableServer::POA_ptr poa, const ModelSource& source,
                                 size_t cacheBytes, std::function<void()> stop)
    : poa_(PortableServer::POA::_duplicate(poa)),
      source_(source),
      cacheBytes_(cacheBytes),
      stop_(std::move(stop)) {}

OpenHRP::BodyInfo_ptr ModelLoaderImpl::getBodyInfo(const char* url) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string real = locate(url);
  const auto known = models_.find(real);
  if (known == models_.end()) return load(url, real);
  // A counter instead of a clock, so no two entries tie for the oldest.
  known->second.lastUse = ++uses_;
  return OpenHRP::BodyInfo::_duplicate(known->second.ref);
}

OpenHRP::BodyInfo_ptr ModelLoaderImpl::loadBodyInfo(const char* url) {
  std::lock_guard<std::mutex> lock(mutex_);
  return load(url, locate(url));
}

void ModelLoaderImpl::clearData() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!models_.empty()) forget(models_.begin());
}

void ModelLoaderImpl::shutdown() { stop_(); }

std::string ModelLoaderImpl::locate(const std::string& url) {
  std::string real;
  const std::string error = source_.locate(url, real);
  if (!error.empty()) refuse(error, "");
  return real;
}

OpenHRP::BodyInfo_ptr ModelLoaderImpl::load(const std::string& url, const std::string& real) {
  Model model;
  std::string parserLog;
  std::string error = source_.readAt(url, real, model, parserLog);
  if (!error.empty()) refuse(error, parserLog);
  const size_t links = model.links.size();
  if (links > kMaxLinks) {
    refuse("'" + url + "' is refused: the model has " + std::to_string(links) +
               " links, more than the " + std::to_string(kMaxLinks) +
               " that a BodyInfo's 16-bit link indices can number",
           "");
  }

  std::unique_ptr<BodyInfoImpl> impl(new BodyInfoImpl(model, url));
  const size_t bytes = wireSize(impl->linkRecords());
  const size_t limit = omniORB::giopMaxMsgSize();
  // With a limit of 2,097,152 bytes, records of 2,096,896 bytes pass and one byte more is refused.
  if (bytes + kReplyHeaderRoom > limit) {
    refuse("'" + url + "' is refused: the link records of its " + std::to_string(links) +
               " links take " + std::to_string(bytes) +
               " bytes, more than a reply under this loader's message limit (giopMaxMsgSize " +
               std::to_string(limit) + " bytes) can carry",
           "");
  }

  const auto known = models_.find(real);
  // The old entry goes first: emplace below would not replace it, and makeRoom would count its
  // bytes against the new model.
  if (known != models_.end()) forget(known);
  makeRoom(bytes);

  // The POA holds the servant from here on and deletes it on deactivation.
  PortableServer::ServantBase_var servant = impl.release();
  Entry entry;
  entry.id = poa_->activate_object(servant);
  CORBA::Object_var obj = poa_->id_to_reference(entry.id);
  entry.ref = OpenHRP::BodyInfo::_narrow(obj);
  entry.bytes = bytes;
  entry.lastUse = ++uses_;
  OpenHRP::BodyInfo_ptr result = OpenHRP::BodyInfo::_duplicate(entry.ref);
  models_.emplace(real, std::move(entry));
  cachedBytes_ += bytes;
  std::cout << "model-loader: serving " << url << " (" << links << " links)" << std::endl;
  return result;
}

void ModelLoaderImpl::makeRoom(size_t bytes) {
  // With a bound of 100, 90 kept and 20 to add, 110 is too much and the oldest goes. A model
  // larger than the whole bound empties the map, which ends the loop, and is then kept alone.
  while (!models_.empty() && cachedBytes_ + bytes > cacheBytes_) {
    auto oldest = models_.begin();
    for (auto it = models_.begin(); it != models_.end(); ++it) {
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    }
    std::cout << "model-loader: forgetting " << oldest->first << " to keep the models within "
              << cacheBytes_ << " bytes" << std::endl;
    forget(oldest);
  }
}

void ModelLoaderImpl::forget(std::map<std::string, Entry>::iterator entry) {
  try {
    poa_->deactivate_object(entry->second.id);
  } catch (const CORBA::Exception& e) {
    std::cerr << "model-loader: a BodyInfo could not be deactivated: " << orbkit::describe(e)
              << std::endl;
  }
  // Done even when deactivation failed, so that the sum and the map stay in step.
  cachedBytes_ -= entry->second.bytes;
  models_.erase(entry);
}

}  // namespace modelloader
