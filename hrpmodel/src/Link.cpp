#include "hrpModel/Link.h"

#include <cfloat>
#include <vector>

namespace OpenHRP {

Link::Link()
    : body(nullptr),
      index(-1),
      jointId(-1),
      jointType(FREE_JOINT),
      parent(nullptr),
      sibling(nullptr),
      child(nullptr),
      R(matrix33::identity()),
      q(0.0),
      dq(0.0),
      ddq(0.0),
      u(0.0),
      Rs(matrix33::identity()),
      m(0.0),
      ulimit(DBL_MAX),
      llimit(-DBL_MAX),
      uvlimit(DBL_MAX),
      lvlimit(-DBL_MAX),
      Jm2(0.0),
      torqueConst(0.0),
      encoderPulse(0.0),
      Ir(0.0),
      gearRatio(1.0),
      gearEfficiency(1.0),
      rotorResistor(0.0) {}

Link::Link(const Link& org)
    : body(nullptr),
      index(-1),
      jointId(org.jointId),
      name(org.name),
      jointType(org.jointType),
      parent(nullptr),
      sibling(nullptr),
      child(nullptr),
      p(org.p),
      R(org.R),
      v(org.v),
      w(org.w),
      dv(org.dv),
      dw(org.dw),
      q(org.q),
      dq(org.dq),
      ddq(org.ddq),
      u(org.u),
      a(org.a),
      d(org.d),
      b(org.b),
      Rs(org.Rs),
      m(org.m),
      I(org.I),
      c(org.c),
      wc(org.wc),
      ulimit(org.ulimit),
      llimit(org.llimit),
      uvlimit(org.uvlimit),
      lvlimit(org.lvlimit),
      Jm2(org.Jm2),
      torqueConst(org.torqueConst),
      encoderPulse(org.encoderPulse),
      Ir(org.Ir),
      gearRatio(org.gearRatio),
      gearEfficiency(org.gearEfficiency),
      rotorResistor(org.rotorResistor) {}

Link::~Link() {
  // Every link below this one, gathered first and then deleted one by one
  // with no children left: a chain of links is as deep as it is long, and
  // deleting it level by level would nest one destructor call per link.
  std::vector<Link*> below;
  for (Link* c = child; c; c = c->sibling) below.push_back(c);
  child = nullptr;
  for (size_t k = 0; k < below.size(); ++k) {
    Link* l = below[k];
    for (Link* c = l->child; c; c = c->sibling) below.push_back(c);
    l->child = nullptr;
  }
  for (Link* l : below) delete l;
}

void Link::addChild(Link* link) {
  link->parent = this;
  link->sibling = child;
  link->body = body;
  child = link;
}

}  // namespace OpenHRP
