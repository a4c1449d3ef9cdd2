/*
 * Turns a parsed Model into the CORBA records of a BodyInfo object and answers the remote calls
 * from them. The conversion runs once, in the constructor; after that the object's state is
 * constant and the accessors hand out copies. Sequences and strings returned by the accessors
 * belong to the caller, which for a remote call is the ORB's skeleton.
 */
#include "BodyInfoImpl.h"

#include <vector>

namespace modelloader {
namespace {

// Wraps a joint bound as the one-element sequence that the link record expects.
OpenHRP::DblSequence oneValue(double value) {
  OpenHRP::DblSequence seq;
  seq.length(1);
  seq[0] = value;
  return seq;
}

}  // namespace

// Works in two passes: first it copies each link's own data, then it derives the child lists from
// the parent indices. A parent index must be negative or less than the number of links.
OpenHRP::LinkInfoSequence linkInfoOf(const Model& model) {
  const CORBA::ULong n = static_cast<CORBA::ULong>(model.links.size());
  OpenHRP::LinkInfoSequence links;
  links.length(n);
  for (CORBA::ULong i = 0; i < n; ++i) {
    const LinkSpec& spec = model.links[i];
    OpenHRP::LinkInfo& info = links[i];
    info.name = spec.name.c_str();
    info.jointId = static_cast<CORBA::Short>(spec.jointId);
    info.jointType = spec.jointType.c_str();
    for (int k = 0; k < 3; ++k) {
      info.jointAxis[k] = spec.axis[k];
      info.translation[k] = spec.translation[k];
      info.centerOfMass[k] = spec.com[k];
    }
    for (int k = 0; k < 4; ++k) info.rotation[k] = spec.rotation[k];
    for (int k = 0; k < 9; ++k) info.inertia[k] = spec.inertia[k];
    // Without a limit in the model both sequences keep length 0, which differs from a limit of 0.
    if (spec.hasLimit) {
      info.llimit = oneValue(spec.lower);
      info.ulimit = oneValue(spec.upper);
    }
    if (spec.hasVelocity) {
      info.lvlimit = oneValue(spec.lowerVelocity);
      info.uvlimit = oneValue(spec.upperVelocity);
    }
    info.mass = spec.mass;
    info.rotorInertia = spec.rotorInertia;
    info.rotorResistor = spec.rotorResistor;
    info.gearRatio = spec.gearRatio;
    info.torqueConst = spec.torqueConst;
    info.encoderPulse = spec.encoderPulse;
    info.parentIndex = static_cast<CORBA::Short>(spec.parent);
    info.jointValue = 0.0;
  }
  // Children in the model's order, each list sized once.
  std::vector<CORBA::ULong> count(n, 0);
  for (const LinkSpec& spec : model.links) {
    if (spec.parent >= 0) ++count[static_cast<size_t>(spec.parent)];
  }
  for (CORBA::ULong i = 0; i < n; ++i) {
    links[i].childIndices.length(count[i]);
    // The counter is reused as the next write position in the second loop. For parents -1, 0, 0, 1
    // the counts are 2, 1, 0, 0, and the lists become [1, 2] for link 0 and [3] for link 1.
    count[i] = 0;
  }
  for (CORBA::ULong i = 0; i < n; ++i) {
    const int parent = model.links[i].parent;
    if (parent < 0) continue;
    CORBA::ULong& k = count[static_cast<size_t>(parent)];
    links[static_cast<CORBA::ULong>(parent)].childIndices[k++] = static_cast<CORBA::Short>(i);
  }
  return links;
}

// Marshals the links into a memory stream and takes its size, so alignment padding is included.
size_t wireSize(const OpenHRP::LinkInfoSequence& links) {
  cdrMemoryStream stream;
  links >>= stream;
  return stream.bufSize();
}

BodyInfoImpl::BodyInfoImpl(const Model& model, const std::string& url)
    : name_(model.name), url_(url), links_(linkInfoOf(model)) {}

char* BodyInfoImpl::name() { return CORBA::string_dup(name_.c_str()); }

char* BodyInfoImpl::url() { return CORBA::string_dup(url_.c_str()); }

OpenHRP::StringSequence* BodyInfoImpl::info() { return new OpenHRP::StringSequence; }

// A fresh copy for each call, since the receiver deletes what it gets.
OpenHRP::LinkInfoSequence* BodyInfoImpl::links() { return new OpenHRP::LinkInfoSequence(links_); }

// One empty list per link, so that a client can index the result by link.
OpenHRP::LinkShapeIndexSequence* BodyInfoImpl::linkShapeIndices() {
  OpenHRP::LinkShapeIndexSequence* indices = new OpenHRP::LinkShapeIndexSequence;
  indices->length(links_.length());
  return indices;
}

OpenHRP::ShapeInfoSequence* BodyInfoImpl::shapes() { return new OpenHRP::ShapeInfoSequence; }

OpenHRP::AppearanceInfoSequence* BodyInfoImpl::appearances() {
  return new OpenHRP::AppearanceInfoSequence;
}

OpenHRP::MaterialInfoSequence* BodyInfoImpl::materials() {
  return new OpenHRP::MaterialInfoSequence;
}

OpenHRP::TextureInfoSequence* BodyInfoImpl::textures() { return new OpenHRP::TextureInfoSequence; }

}  // namespace modelloader
