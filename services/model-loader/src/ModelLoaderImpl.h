// The ModelLoader object: serves a BodyInfo for each model URL that its
// ModelSource accepts and raises ModelLoaderException, with the reason as
// its description, for any other. A BodyInfo stays active and is handed out
// again for the same URL until loadBodyInfo reads the file anew or clearData
// forgets every model. shutdown() runs the stop action given at construction.
// Calls may come from several ORB threads at once.
#ifndef MODEL_LOADER_MODEL_LOADER_IMPL_H
#define MODEL_LOADER_MODEL_LOADER_IMPL_H

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ModelLoader.hh"
#include "ModelSource.h"

namespace modelloader {

class ModelLoaderImpl : public POA_OpenHRP::ModelLoader {
 public:
  ModelLoaderImpl(PortableServer::POA_ptr poa, const ModelSource& source,
                  std::function<void()> stop);

  OpenHRP::BodyInfo_ptr getBodyInfo(const char* url) override;
  OpenHRP::BodyInfo_ptr loadBodyInfo(const char* url) override;
  void clearData() override;
  void shutdown() override;

 private:
  struct Entry {
    PortableServer::ObjectId_var id;
    OpenHRP::BodyInfo_var ref;
  };

  // Reads url and activates its BodyInfo, replacing an earlier one; called
  // with mutex_ held.
  OpenHRP::BodyInfo_ptr load(const std::string& url);
  void forget(Entry& entry);

  PortableServer::POA_var poa_;
  const ModelSource& source_;
  std::function<void()> stop_;
  std::mutex mutex_;
  std::map<std::string, Entry> models_;
};

}  // namespace modelloader

#endif
