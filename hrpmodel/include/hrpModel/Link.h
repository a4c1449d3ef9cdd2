// One rigid link of a Body and the joint that connects it to its parent.
// The fields are public, as the simulator's model library has them: the
// joint description and mass properties that the model loader supplies, and
// the joint and link state that forward kinematics reads and writes.
// Every link carries a frame that is aligned with the root's frame when all
// joints are at zero: the model's vectors (a, d, b, c and I) are expressed in
// it, R is its attitude in the world, and Rs is the link's own attitude in
// it, so the link's own axes in the world are R * Rs. A link owns its
// children: deleting a link deletes the subtree below it.
#ifndef HRPMODEL_LINK_H
#define HRPMODEL_LINK_H

#include <string>

#include "hrpModel/Geometry.h"

namespace OpenHRP {

class Body;

class Link {
 public:
  enum JointType { FREE_JOINT, FIXED_JOINT, ROTATIONAL_JOINT, SLIDE_JOINT };

  Link();
  // Copies the description and state; the copy belongs to no body and has
  // no parent, sibling or children.
  Link(const Link& org);
  Link& operator=(const Link&) = delete;
  virtual ~Link();

  // Makes link the first child of this link.
  void addChild(Link* link);
  bool isRoot() const { return parent == nullptr; }

  Body* body;
  int index;    // position in the body's link list, -1 before it belongs to one
  int jointId;  // -1 when the link is not a joint
  std::string name;
  JointType jointType;

  Link* parent;
  Link* sibling;
  Link* child;

  vector3 p;   // position of the link origin in the world
  matrix33 R;  // attitude of the link's aligned frame in the world
  vector3 v;   // linear velocity of the origin
  vector3 w;   // angular velocity
  vector3 dv;
  vector3 dw;

  double q;  // joint value: radians (rotational) or metres (slide)
  double dq;
  double ddq;
  double u;  // joint torque or force

  vector3 a;  // rotation axis of a rotational joint
  vector3 d;  // direction of a slide joint
  vector3 b;  // origin relative to the parent's origin
  matrix33 Rs;

  double m;    // mass
  matrix33 I;  // inertia about the centre of mass
  vector3 c;   // centre of mass relative to the link origin
  vector3 wc;  // centre of mass in the world, after forward kinematics

  double ulimit;  // joint value limits
  double llimit;
  double uvlimit;  // joint velocity limits
  double lvlimit;

  double Jm2;  // rotor inertia seen at the joint: Ir times gearRatio squared
  double torqueConst;
  double encoderPulse;
  double Ir;
  double gearRatio;
  double gearEfficiency;
  double rotorResistor;
};

}  // namespace OpenHRP

#endif
