#include "BodyFromLinkInfo.h"

#include <cfloat>
#include <map>
#include <sstream>
#include <vector>

namespace OpenHRP {
namespace {

vector3 toVector(const DblArray3 v) { return vector3(v[0], v[1], v[2]); }

Link::JointType jointTypeOf(const char* text) {
  const std::string type(text);
  if (type == "fixed") return Link::FIXED_JOINT;
  if (type == "rotate") return Link::ROTATIONAL_JOINT;
  if (type == "slide") return Link::SLIDE_JOINT;
  return Link::FREE_JOINT;
}

double firstOr(const DblSequence& values, double fallback) {
  return values.length() > 0 ? values[0] : fallback;
}

// Checks that links form one tree; returns the root's index, or -1 with the
// reason in error.
int checkTree(const LinkInfoSequence& links, std::string& error) {
  const CORBA::ULong n = links.length();
  std::ostringstream why;
  if (n == 0) {
    error = "the model has no links";
    return -1;
  }
  int root = -1;
  for (CORBA::ULong i = 0; i < n; ++i) {
    const int parent = links[i].parentIndex;
    if (parent >= static_cast<int>(n)) {
      why << "link " << links[i].name.in() << " has parent index " << parent << " of " << n
          << " links";
      error = why.str();
      return -1;
    }
    if (parent >= 0) continue;
    if (root >= 0) {
      why << "links " << links[root].name.in() << " and " << links[i].name.in()
          << " both have no parent";
      error = why.str();
      return -1;
    }
    root = static_cast<int>(i);
  }
  if (root < 0) {
    error = "no link is the root (every link has a parent)";
    return -1;
  }

  // Walk the tree from the root: each link must be reached once, from the
  // parent it names.
  std::vector<bool> seen(n, false);
  std::vector<int> stack{root};
  seen[static_cast<size_t>(root)] = true;
  CORBA::ULong reached = 1;
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const ShortSequence& children = links[static_cast<CORBA::ULong>(i)].childIndices;
    for (CORBA::ULong k = 0; k < children.length(); ++k) {
      const int c = children[k];
      if (c < 0 || c >= static_cast<int>(n) || seen[static_cast<size_t>(c)] ||
          links[static_cast<CORBA::ULong>(c)].parentIndex != i) {
        why << "link " << links[static_cast<CORBA::ULong>(i)].name.in() << " lists child index "
            << c << " that is not its own child";
        error = why.str();
        return -1;
      }
      seen[static_cast<size_t>(c)] = true;
      ++reached;
      stack.push_back(c);
    }
  }
  if (reached != n) {
    for (CORBA::ULong i = 0; i < n; ++i) {
      if (seen[i]) continue;
      why << "link " << links[i].name.in() << " is not reached from the root "
          << links[static_cast<CORBA::ULong>(root)].name.in();
      break;
    }
    error = why.str();
    return -1;
  }

  std::map<int, CORBA::ULong> owner;
  for (CORBA::ULong i = 0; i < n; ++i) {
    const int id = links[i].jointId;
    if (id < 0) continue;
    const auto inserted = owner.emplace(id, i);
    if (!inserted.second) {
      why << "links " << links[inserted.first->second].name.in() << " and " << links[i].name.in()
          << " both have joint id " << id;
      error = why.str();
      return -1;
    }
  }
  return root;
}

// One link as info describes it, not yet attached; parentRs is the
// parent's own attitude in the aligned frame.
Link* makeLink(const LinkInfo& info, const matrix33& parentRs) {
  Link* link = new Link;
  link->name = info.name.in();
  link->jointId = info.jointId;
  link->jointType = jointTypeOf(info.jointType.in());
  link->b = parentRs * toVector(info.translation);
  link->Rs = parentRs * rodrigues(vector3(info.rotation[0], info.rotation[1], info.rotation[2]),
                                  info.rotation[3]);
  const vector3 axis = link->Rs * toVector(info.jointAxis);
  if (link->jointType == Link::ROTATIONAL_JOINT) link->a = axis;
  if (link->jointType == Link::SLIDE_JOINT) link->d = axis;

  link->m = info.mass;
  link->c = link->Rs * toVector(info.centerOfMass);
  matrix33 inertia;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inertia(r, c) = info.inertia[r * 3 + c];
  link->I = link->Rs * inertia * trans(link->Rs);

  link->Ir = info.rotorInertia;
  link->gearRatio = info.gearRatio;
  link->rotorResistor = info.rotorResistor;
  link->torqueConst = info.torqueConst;
  link->encoderPulse = info.encoderPulse;
  link->Jm2 = info.rotorInertia * info.gearRatio * info.gearRatio;

  link->ulimit = firstOr(info.ulimit, DBL_MAX);
  link->llimit = firstOr(info.llimit, -DBL_MAX);
  link->uvlimit = firstOr(info.uvlimit, DBL_MAX);
  link->lvlimit = firstOr(info.lvlimit, -DBL_MAX);
  return link;
}

// The tree below links[root], built from a list of links still to make
// rather than by recursion: a chain is as deep as it is long, and the
// caller's stack (an execution context's thread) is not.
Link* buildTree(const LinkInfoSequence& links, int root) {
  struct Pending {
    int index;
    Link* parent;
  };
  Link* top = nullptr;
  std::vector<Pending> todo{{root, nullptr}};
  while (!todo.empty()) {
    const Pending next = todo.back();
    todo.pop_back();
    const LinkInfo& info = links[static_cast<CORBA::ULong>(next.index)];
    Link* link = makeLink(info, next.parent ? next.parent->Rs : matrix33::identity());
    if (next.parent) {
      next.parent->addChild(link);
    } else {
      top = link;
    }
    // addChild puts a child first: the children are taken from the list
    // last to first, so they are pushed first to last.
    for (CORBA::ULong k = 0; k < info.childIndices.length(); ++k) {
      todo.push_back({info.childIndices[k], link});
    }
  }
  return top;
}

}  // namespace

BodyPtr bodyFromLinkInfo(const std::string& modelName, const LinkInfoSequence& links,
                         std::string& error) {
  const int root = checkTree(links, error);
  if (root < 0) return BodyPtr();

  BodyPtr body(new Body);
  body->modelName = modelName;
  Link* rootLink = buildTree(links, root);
  body->setRootLink(rootLink);
  // The root's aligned frame is the world's: its attitude is carried by Rs.
  body->setDefaultRootPosition(rootLink->b, matrix33::identity());
  body->initializeConfiguration();
  return body;
}

}  // namespace OpenHRP
