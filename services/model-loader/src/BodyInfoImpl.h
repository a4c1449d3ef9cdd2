// The BodyInfo object of one model read from a file: the model's name, its
// URL and its links as LinkInfo records (parent and child indices in the
// model's order, joint limits as one-element sequences or empty when the file
// gives none). The description is fixed at construction; shapes,
// appearances, materials and textures are empty: the loader serves the
// kinematic and mass model, not the geometry.
#ifndef MODEL_LOADER_BODY_INFO_IMPL_H
#define MODEL_LOADER_BODY_INFO_IMPL_H

#include <cstddef>
#include <string>

#include "Model.h"
#include "ModelLoader.hh"

namespace modelloader {

// The link records that describe model.
OpenHRP::LinkInfoSequence linkInfoOf(const Model& model);

// The bytes that links take in a message (CDR). Needs the process's ORB
// initialised: strings are counted in its code set.
size_t wireSize(const OpenHRP::LinkInfoSequence& links);

class BodyInfoImpl : public POA_OpenHRP::BodyInfo {
 public:
  BodyInfoImpl(const Model& model, const std::string& url);

  char* name() override;
  char* url() override;
  OpenHRP::StringSequence* info() override;
  OpenHRP::LinkInfoSequence* links() override;
  OpenHRP::LinkShapeIndexSequence* linkShapeIndices() override;
  OpenHRP::ShapeInfoSequence* shapes() override;
  OpenHRP::AppearanceInfoSequence* appearances() override;
  OpenHRP::MaterialInfoSequence* materials() override;
  OpenHRP::TextureInfoSequence* textures() override;

  // What links() answers.
  const OpenHRP::LinkInfoSequence& linkRecords() const { return links_; }

 private:
  const std::string name_;
  const std::string url_;
  const OpenHRP::LinkInfoSequence links_;
};

}  // namespace modelloader

#endif
