// A robot model: a tree of links rooted at one link, with the links listed in
// depth-first order (parents before children) and the joints indexed by
// their joint id. A body is shared through BodyPtr, a reference-counted
// handle; the body is deleted when the last handle lets go of it.
// calcForwardKinematics places every link from the root's pose and the joint
// values q (and, on request, dq and ddq).
#ifndef HRPMODEL_BODY_H
#define HRPMODEL_BODY_H

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "hrpModel/Geometry.h"
#include "hrpModel/Link.h"

namespace OpenHRP {

class Body;
void intrusive_ptr_add_ref(Body* body);
void intrusive_ptr_release(Body* body);

class Body {
 public:
  Body();
  // A deep copy: the same tree of links with the same description and state.
  Body(const Body& org);
  Body& operator=(const Body&) = delete;
  virtual ~Body();

  std::string modelName;
  std::string name;

  // One more than the highest joint id; joint(id) of an id with no link is a
  // placeholder link with that joint id and no mass.
  int numJoints() const { return static_cast<int>(joints_.size()); }
  // The link of joint id, or a null pointer when id is out of range.
  Link* joint(int id) const;
  int numLinks() const { return static_cast<int>(links_.size()); }
  // The link at index (depth-first order), or a null pointer out of range.
  Link* link(int index) const;
  // The link of that name, or a null pointer.
  Link* link(const std::string& name) const;
  Link* rootLink() const { return root_; }

  // Takes ownership of the tree below root (deleting the previous tree) and
  // indexes its links and joints.
  void setRootLink(Link* root);
  // Indexes the links and joints again after the tree below the root changed.
  void updateLinkTree();

  void calcForwardKinematics(bool calcVelocity = false, bool calcAcceleration = false);
  double calcTotalMass();
  double totalMass() const { return totalMass_; }
  // The centre of mass of the whole body in the world, from the current link
  // poses (call calcForwardKinematics first).
  vector3 calcCM();

  void setDefaultRootPosition(const vector3& p, const matrix33& R);
  // Puts the root at its default pose, every joint value, velocity,
  // acceleration and torque to zero, and places the links accordingly.
  void initializeConfiguration();

 private:
  friend void intrusive_ptr_add_ref(Body* body);
  friend void intrusive_ptr_release(Body* body);

  // Lists the links of the tree below top, top first, depth first.
  void collect(Link* top);

  Link* root_;
  std::vector<Link*> links_;
  std::vector<Link*> joints_;
  std::vector<std::unique_ptr<Link>> placeholders_;
  double totalMass_;
  vector3 defaultRootPosition_;
  matrix33 defaultRootAttitude_;
  std::atomic<int> refCounter_;
};

typedef boost::intrusive_ptr<Body> BodyPtr;

inline void intrusive_ptr_add_ref(Body* body) { body->refCounter_.fetch_add(1); }

inline void intrusive_ptr_release(Body* body) {
  if (body->refCounter_.fetch_sub(1) == 1) delete body;
}

}  // namespace OpenHRP

#endif
