// Body construction from link records, forward kinematics, copies and the
// reference count of BodyPtr.
#include <pthread.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BodyFromLinkInfo.h"
#include "hrpModel/Body.h"

namespace OpenHRP {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

struct Spec {
  const char* name;
  int parent;
  const char* type;
  int id;
  vector3 axis;
  vector3 translation;
  double yaw;  // rotation about z relative to the parent
};

// Link records for specs, with each parent listing its children in order.
LinkInfoSequence linksOf(const std::vector<Spec>& specs) {
  LinkInfoSequence links;
  links.length(static_cast<CORBA::ULong>(specs.size()));
  for (CORBA::ULong i = 0; i < links.length(); ++i) {
    const Spec& s = specs[i];
    LinkInfo& l = links[i];
    l.name = s.name;
    l.parentIndex = static_cast<CORBA::Short>(s.parent);
    l.jointType = s.type;
    l.jointId = static_cast<CORBA::Short>(s.id);
    const double rotation[4] = {0.0, 0.0, 1.0, s.yaw};
    for (int k = 0; k < 3; ++k) {
      l.jointAxis[k] = s.axis[k];
      l.translation[k] = s.translation[k];
      l.centerOfMass[k] = 0.0;
    }
    for (int k = 0; k < 4; ++k) l.rotation[k] = rotation[k];
    for (int k = 0; k < 9; ++k) l.inertia[k] = 0.0;
    l.mass = 1.0;
    l.rotorInertia = l.rotorResistor = l.torqueConst = l.encoderPulse = 0.0;
    l.gearRatio = 1.0;
    if (s.parent >= 0) {
      ShortSequence& children = links[static_cast<CORBA::ULong>(s.parent)].childIndices;
      children.length(children.length() + 1);
      children[children.length() - 1] = static_cast<CORBA::Short>(i);
    }
  }
  return links;
}

// base (free) -> arm (rotate about z, frame turned 90 degrees about z)
// -> forearm (rotate about its own x, which is the world's y) -> tip (fixed).
std::vector<Spec> chain() {
  return {
      {"base", -1, "free", -1, vector3(), vector3(), 0.0},
      {"arm", 0, "rotate", 0, vector3(0, 0, 1), vector3(1, 0, 0), kHalfPi},
      {"forearm", 1, "rotate", 2, vector3(1, 0, 0), vector3(1, 0, 0), 0.0},
      {"tip", 2, "fixed", -1, vector3(), vector3(0, 0, 1), 0.0},
  };
}

void expectNear(const vector3& actual, const vector3& expected) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], 1e-12) << "component " << k;
}

BodyPtr build(const LinkInfoSequence& links) {
  std::string error;
  BodyPtr body = bodyFromLinkInfo("chain", links, error);
  EXPECT_TRUE(body) << error;
  return body;
}

TEST(BodyFromLinkInfo, BuildsTreeWithAlignedFramesAndJointTable) {
  LinkInfoSequence links = linksOf(chain());
  for (int k = 0; k < 9; ++k) links[1].inertia[k] = 0.0;
  links[1].inertia[0] = 1.0;
  links[1].inertia[4] = 2.0;
  links[1].inertia[8] = 3.0;
  links[2].llimit.length(1);
  links[2].llimit[0] = -0.5;
  BodyPtr body = build(links);
  ASSERT_TRUE(body);

  EXPECT_EQ(body->modelName, "chain");
  ASSERT_EQ(body->numLinks(), 4);
  EXPECT_EQ(body->rootLink()->name, "base");
  EXPECT_EQ(body->link("tip")->parent, body->link("forearm"));
  EXPECT_EQ(body->link("nothing"), nullptr);

  // Joint ids 0 and 2: id 1 is a placeholder, ids past the end are nothing.
  ASSERT_EQ(body->numJoints(), 3);
  EXPECT_EQ(body->joint(0)->name, "arm");
  EXPECT_EQ(body->joint(2)->name, "forearm");
  ASSERT_NE(body->joint(1), nullptr);
  EXPECT_EQ(body->joint(1)->jointId, 1);
  EXPECT_EQ(body->joint(3), nullptr);
  EXPECT_EQ(body->joint(-1), nullptr);

  // The forearm's own x axis is the world's y; its offset turns with the arm.
  const Link* forearm = body->link("forearm");
  expectNear(forearm->a, vector3(0, 1, 0));
  expectNear(forearm->b, vector3(0, 1, 0));
  EXPECT_NEAR(body->link("arm")->I(0, 0), 2.0, 1e-12);
  EXPECT_NEAR(body->link("arm")->I(1, 1), 1.0, 1e-12);
  EXPECT_EQ(forearm->llimit, -0.5);
  EXPECT_EQ(forearm->ulimit, DBL_MAX);
  EXPECT_EQ(forearm->lvlimit, -DBL_MAX);
}

TEST(Body, ForwardKinematics) {
  struct Row {
    const char* name;
    double qArm, qForearm, dqArm;
    vector3 tip, tipVelocity, tipAcceleration;
  };
  const Row rows[] = {
      {"zero", 0, 0, 0, vector3(1, 1, 1), vector3(), vector3()},
      {"forearm 90 degrees", 0, kHalfPi, 0, vector3(2, 1, 0), vector3(), vector3()},
      {"arm 90 degrees", kHalfPi, 0, 0, vector3(0, 0, 1), vector3(), vector3()},
      // Turning about z at 1 rad/s: the tip, 1 m off the axis along y, moves
      // along -x and accelerates towards the axis.
      {"arm turning", 0, 0, 1.0, vector3(1, 1, 1), vector3(-1, 0, 0), vector3(0, -1, 0)},
  };
  BodyPtr body = build(linksOf(chain()));
  ASSERT_TRUE(body);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    body->initializeConfiguration();
    body->joint(0)->q = row.qArm;
    body->joint(2)->q = row.qForearm;
    body->joint(0)->dq = row.dqArm;
    body->calcForwardKinematics(true, true);
    const Link* tip = body->link("tip");
    expectNear(tip->p, row.tip);
    expectNear(tip->v, row.tipVelocity);
    expectNear(tip->dv, row.tipAcceleration);
  }

  body->initializeConfiguration();
  EXPECT_EQ(body->calcTotalMass(), 4.0);
  // Links at (0,0,0), (1,0,0), (1,1,0) and (1,1,1), one kilogram each.
  expectNear(body->calcCM(), vector3(0.75, 0.5, 0.25));
}

TEST(Body, CopyIsIndependent) {
  BodyPtr body = build(linksOf(chain()));
  ASSERT_TRUE(body);
  BodyPtr copy(new Body(*body));
  ASSERT_EQ(copy->numLinks(), body->numLinks());
  ASSERT_EQ(copy->numJoints(), body->numJoints());
  for (int i = 0; i < copy->numLinks(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(copy->link(i), body->link(i));
    EXPECT_EQ(copy->link(i)->body, copy.get());
    EXPECT_EQ(copy->link(i)->name, body->link(i)->name);
  }
  copy->joint(2)->q = kHalfPi;
  copy->calcForwardKinematics();
  body->calcForwardKinematics();
  expectNear(copy->link("tip")->p, vector3(2, 1, 0));
  expectNear(body->link("tip")->p, vector3(1, 1, 1));
}

void* runFunction(void* f) {
  (*static_cast<std::function<void()>*>(f))();
  return nullptr;
}

// Runs f on a thread with a stack of 512 KiB, smaller than an ordinary
// thread's 8 MiB, where nesting one call per link of a deep chain shows at
// once.
void onSmallStack(std::function<void()> f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, runFunction, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// A chain of links is as deep as it is long: one of 50000 links is built
// from its records, indexed, copied and deleted on a small stack.
TEST(Body, AChainOfFiftyThousandLinksIsBuiltCopiedAndDeletedOnASmallStack) {
  constexpr int kLinks = 50000;
  Link* root = new Link;
  Link* last = root;
  for (int i = 1; i < kLinks; ++i) {
    Link* link = new Link;
    link->b = vector3(0, 0, 1);
    last->addChild(link);
    last = link;
  }
  int links = 0;
  int copied = 0;
  double top = 0.0;
  onSmallStack([&] {
    BodyPtr body(new Body);
    body->setRootLink(root);
    body->initializeConfiguration();
    links = body->numLinks();
    top = body->link(kLinks - 1)->p[2];
    BodyPtr copy(new Body(*body));
    copied = copy->numLinks();
  });
  EXPECT_EQ(links, kLinks);
  EXPECT_EQ(copied, kLinks);
  EXPECT_EQ(top, kLinks - 1);

  // From link records, as the model loader sends them (at most 32767).
  std::vector<Spec> specs{{"l0", -1, "free", -1, vector3(), vector3(), 0.0}};
  std::vector<std::string> names{"l0"};
  for (int i = 1; i < 32767; ++i) names.push_back("l" + std::to_string(i));
  for (int i = 1; i < 32767; ++i) {
    specs.push_back({names[static_cast<size_t>(i)].c_str(), i - 1, "fixed", -1, vector3(),
                     vector3(0, 0, 1), 0.0});
  }
  const LinkInfoSequence records = linksOf(specs);
  onSmallStack([&] {
    BodyPtr body = build(records);
    links = body ? body->numLinks() : 0;
    top = body ? body->link(32766)->p[2] : 0.0;
  });
  EXPECT_EQ(links, 32767);
  EXPECT_EQ(top, 32766);
}

TEST(BodyFromLinkInfo, RefusesLinksThatAreNotOneTree) {
  struct Row {
    const char* name;
    std::function<void(LinkInfoSequence&)> spoil;
    const char* error;
  };
  const Row rows[] = {
      {"no links", [](LinkInfoSequence& l) { l.length(0); }, "no links"},
      {"two roots", [](LinkInfoSequence& l) { l[3].parentIndex = -1; },
       "links base and tip both have no parent"},
      {"no root", [](LinkInfoSequence& l) { l[0].parentIndex = 3; }, "no link is the root"},
      {"parent out of range", [](LinkInfoSequence& l) { l[2].parentIndex = 9; },
       "link forearm has parent index 9 of 4 links"},
      {"child out of range", [](LinkInfoSequence& l) { l[2].childIndices[0] = 7; },
       "link forearm lists child index 7"},
      {"child of another link",
       [](LinkInfoSequence& l) {
         l[0].childIndices.length(2);
         l[0].childIndices[1] = 2;
       },
       "link base lists child index 2"},
      {"unlisted child", [](LinkInfoSequence& l) { l[2].childIndices.length(0); },
       "link tip is not reached from the root base"},
      {"shared joint id", [](LinkInfoSequence& l) { l[2].jointId = 0; },
       "links arm and forearm both have joint id 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LinkInfoSequence links = linksOf(chain());
    row.spoil(links);
    std::string error;
    EXPECT_FALSE(bodyFromLinkInfo("chain", links, error));
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
  }
}

// A body that records its destruction.
class ProbeBody : public Body {
 public:
  explicit ProbeBody(bool& destroyed) : destroyed_(destroyed) {}
  ~ProbeBody() override { destroyed_ = true; }

 private:
  bool& destroyed_;
};

TEST(BodyPtr, LastReferenceDeletesTheBody) {
  for (const bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "first handle released first" : "copy released first");
    bool destroyed = false;
    BodyPtr first(new ProbeBody(destroyed));
    BodyPtr second = first;
    EXPECT_EQ(first, second);
    (firstGoesFirst ? first : second).reset();
    EXPECT_FALSE(destroyed);
    (firstGoesFirst ? second : first).reset();
    EXPECT_TRUE(destroyed);
  }
}

}  // namespace
}  // namespace OpenHRP
