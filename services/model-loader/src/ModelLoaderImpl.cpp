#include "ModelLoaderImpl.h"

#include <iostream>

#include <orbkit/describe.h>

#include "BodyInfoImpl.h"

namespace modelloader {

ModelLoaderImpl::ModelLoaderImpl(PortableServer::POA_ptr poa, const ModelSource& source,
                                 std::function<void()> stop)
    : poa_(PortableServer::POA::_duplicate(poa)), source_(source), stop_(std::move(stop)) {}

OpenHRP::BodyInfo_ptr ModelLoaderImpl::getBodyInfo(const char* url) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto known = models_.find(url);
  if (known != models_.end()) return OpenHRP::BodyInfo::_duplicate(known->second.ref);
  return load(url);
}

OpenHRP::BodyInfo_ptr ModelLoaderImpl::loadBodyInfo(const char* url) {
  std::lock_guard<std::mutex> lock(mutex_);
  return load(url);
}

void ModelLoaderImpl::clearData() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& model : models_) forget(model.second);
  models_.clear();
}

void ModelLoaderImpl::shutdown() { stop_(); }

OpenHRP::BodyInfo_ptr ModelLoaderImpl::load(const std::string& url) {
  Model model;
  std::string parserLog;
  const std::string error = source_.read(url, model, parserLog);
  if (!error.empty()) {
    std::cerr << "model-loader: " << error << std::endl;
    if (!parserLog.empty())
      std::cerr << "model-loader: the URDF parser said:\n" << parserLog << std::endl;
    throw OpenHRP::ModelLoader::ModelLoaderException(error.c_str());
  }

  const auto known = models_.find(url);
  if (known != models_.end()) {
    forget(known->second);
    models_.erase(known);
  }

  // The POA holds the servant from here on and deletes it on deactivation.
  PortableServer::ServantBase_var servant = new BodyInfoImpl(model, url);
  Entry entry;
  entry.id = poa_->activate_object(servant);
  CORBA::Object_var obj = poa_->id_to_reference(entry.id);
  entry.ref = OpenHRP::BodyInfo::_narrow(obj);
  OpenHRP::BodyInfo_ptr result = OpenHRP::BodyInfo::_duplicate(entry.ref);
  models_.emplace(url, std::move(entry));
  std::cout << "model-loader: serving " << url << " (" << model.links.size() << " links)"
            << std::endl;
  return result;
}

void ModelLoaderImpl::forget(Entry& entry) {
  try {
    poa_->deactivate_object(entry.id);
  } catch (const CORBA::Exception& e) {
    std::cerr << "model-loader: a BodyInfo could not be deactivated: " << orbkit::describe(e)
              << std::endl;
  }
}

}  // namespace modelloader
