// The ModelLoader object: serves a BodyInfo for each model URL that its
// ModelSource accepts and raises ModelLoaderException, with the reason as
// its description, for any other. Models are kept by the real path of their
// file, so every spelling of one file's URL (repeated slashes, "./", a
// symbolic link) shares one BodyInfo, handed out again until loadBodyInfo
// reads the file anew or clearData forgets every model. The kept models are
// bounded: their link records take at most cacheBytes as they go on the
// wire, and the model asked for least recently is forgotten (its BodyInfo
// deactivated) to make room. A model is refused when its links are more
// than a BodyInfo's 16-bit link indices can number, or when its link
// records would not fit in a reply under this process's giopMaxMsgSize.
// shutdown() runs the stop action given at construction.
//
// Locking: mutex_ is held by every call for its whole length (calls come
// from several ORB threads at once); it guards models_, cachedBytes_ and
// uses_.
#ifndef MODEL_LOADER_MODEL_LOADER_IMPL_H
#define MODEL_LOADER_MODEL_LOADER_IMPL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ModelLoader.hh"
#include "ModelSource.h"

namespace modelloader {

// The most links a model may have: parent and child indices are shorts.
constexpr size_t kMaxLinks = 32767;

// What a reply takes beside its link records, within giopMaxMsgSize: its
// reply header, a few dozen bytes. Measured, a reply whose records leave 280
// bytes of the limit still goes out, one with 16 bytes fewer does not.
constexpr size_t kReplyHeaderRoom = 256;

// The default bound of the kept models' link records (--cache-mib).
constexpr size_t kDefaultCacheBytes = size_t{32} << 20;

class ModelLoaderImpl : public POA_OpenHRP::ModelLoader {
 public:
  ModelLoaderImpl(PortableServer::POA_ptr poa, const ModelSource& source, size_t cacheBytes,
                  std::function<void()> stop);

  OpenHRP::BodyInfo_ptr getBodyInfo(const char* url) override;
  OpenHRP::BodyInfo_ptr loadBodyInfo(const char* url) override;
  void clearData() override;
  void shutdown() override;

 private:
  struct Entry {
    PortableServer::ObjectId_var id;
    OpenHRP::BodyInfo_var ref;
    size_t bytes = 0;
    std::uint64_t lastUse = 0;
  };

  // The real path of url's file, or throws ModelLoaderException.
  std::string locate(const std::string& url);
  // Reads the file at real for url and activates its BodyInfo, replacing an
  // earlier one of the same file; called with mutex_ held.
  OpenHRP::BodyInfo_ptr load(const std::string& url, const std::string& real);
  // Forgets the least recently used models until bytes more fit.
  void makeRoom(size_t bytes);
  void forget(std::map<std::string, Entry>::iterator entry);

  PortableServer::POA_var poa_;
  const ModelSource& source_;
  const size_t cacheBytes_;
  std::function<void()> stop_;
  std::mutex mutex_;
  std::map<std::string, Entry> models_;  // by the real path of the file
  size_t cachedBytes_ = 0;
  std::uint64_t uses_ = 0;
};

}  // namespace modelloader

#endif
