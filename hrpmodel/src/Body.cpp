/*
 * Keeps a tree of links together with two flat views of it, and computes motion and mass sums over
 * them. Construction and setRootLink both end in updateLinkTree, which rebuilds the link list and
 * the joint table. Forward kinematics is then a single pass over the list, as a parent's result is
 * ready before its children need it. The views hold raw pointers, so they must be rebuilt after
 * links are added, removed or renumbered.
 */
#include "hrpModel/Body.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace OpenHRP {
namespace {

// A copy of the subtree below org; children keep their order. The tree is
// walked with a list of its own rather than by recursion, so that a chain of
// any length is copied.
Link* copyTree(const Link* org) {
  // Pairs an original link with the copy of its parent; the parent is null for the top link.
  struct Pending {
    const Link* org;
    Link* parentCopy;
  };
  Link* top = nullptr;
  std::vector<Pending> todo{{org, nullptr}};
  while (!todo.empty()) {
    const Pending next = todo.back();
    todo.pop_back();
    Link* link = new Link(*next.org);
    if (next.parentCopy) {
      next.parentCopy->addChild(link);
    } else {
      top = link;
    }
    // addChild puts a child first: the children are taken from the list
    // last to first, so they are pushed first to last.
    for (const Link* c = next.org->child; c; c = c->sibling) todo.push_back({c, link});
  }
  return top;
}

}  // namespace

Body::Body()
    : root_(new Link), totalMass_(0.0), defaultRootAttitude_(matrix33::identity()), refCounter_(0) {
  updateLinkTree();
}

// The lists are rebuilt rather than copied, since org's point at its own links. The count starts
// at 0 because org's handles do not refer to this body.
Body::Body(const Body& org)
    : modelName(org.modelName),
      name(org.name),
      root_(copyTree(org.root_)),
      totalMass_(0.0),
      defaultRootPosition_(org.defaultRootPosition_),
      defaultRootAttitude_(org.defaultRootAttitude_),
      refCounter_(0) {
  updateLinkTree();
}

Body::~Body() { delete root_; }

Link* Body::joint(int id) const {
  return id >= 0 && id < numJoints() ? joints_[static_cast<size_t>(id)] : nullptr;
}

Link* Body::link(int index) const {
  return index >= 0 && index < numLinks() ? links_[static_cast<size_t>(index)] : nullptr;
}

Link* Body::link(const std::string& linkName) const {
  for (Link* l : links_) {
    if (l->name == linkName) return l;
  }
  return nullptr;
}

// Passing the current root just indexes again, without deleting it. The root must not be null, as
// collect dereferences it.
void Body::setRootLink(Link* root) {
  if (root != root_) {
    delete root_;
    root_ = root;
  }
  updateLinkTree();
}

void Body::collect(Link* top) {
  std::vector<Link*> todo{top};
  std::vector<Link*> children;
  while (!todo.empty()) {
    Link* l = todo.back();
    todo.pop_back();
    l->body = this;
    l->index = static_cast<int>(links_.size());
    links_.push_back(l);
    children.clear();
    for (Link* c = l->child; c; c = c->sibling) children.push_back(c);
    // Pushed in reverse so that the first child is popped next: a root with children A and B,
    // where A has child A1, is listed as root, A, A1, B.
    todo.insert(todo.end(), children.rbegin(), children.rend());
  }
}

void Body::updateLinkTree() {
  links_.clear();
  joints_.clear();
  placeholders_.clear();
  collect(root_);

  int maxId = -1;
  for (const Link* l : links_) maxId = std::max(maxId, l->jointId);
  // Ids 0 and 2 give three slots, with slot 1 left for a placeholder; without joints, maxId stays
  // -1 and the table is empty.
  joints_.assign(static_cast<size_t>(maxId + 1), nullptr);
  for (Link* l : links_) {
    if (l->jointId < 0) continue;
    Link*& slot = joints_[static_cast<size_t>(l->jointId)];
    if (slot) {
      std::cerr << "Body " << modelName << ": links " << slot->name << " and " << l->name
                << " share joint id " << l->jointId << "; keeping " << slot->name << std::endl;
      continue;
    }
    slot = l;
  }
  for (size_t id = 0; id < joints_.size(); ++id) {
    if (joints_[id]) continue;
    std::cerr << "Body " << modelName << ": no link has joint id " << id
              << "; a placeholder stands in for it" << std::endl;
    // Placeholders are not in links_, so kinematics and mass sums pass them by.
    placeholders_.push_back(std::make_unique<Link>());
    Link* placeholder = placeholders_.back().get();
    placeholder->body = this;
    placeholder->jointId = static_cast<int>(id);
    joints_[id] = placeholder;
  }
  calcTotalMass();
}

void Body::calcForwardKinematics(bool calcVelocity, bool calcAcceleration) {
  // The root has no parent, so its pose and velocities are inputs; just its wc is computed.
  for (Link* l : links_) {
    const Link* par = l->parent;
    if (par) {
      const vector3 arm = par->R * l->b;
      l->p = par->p + arm;
      l->R = par->R;
      vector3 axis;  // joint axis in the world
      if (l->jointType == Link::ROTATIONAL_JOINT) {
        l->R = par->R * rodrigues(l->a, l->q);
        axis = par->R * l->a;
      } else if (l->jointType == Link::SLIDE_JOINT) {
        axis = par->R * l->d;
        l->p += axis * l->q;
      }
      // Taken after a slide joint has moved p, so r includes the joint's displacement.
      const vector3 r = l->p - par->p;
      if (calcVelocity) {
        l->w = par->w;
        l->v = par->v + cross(par->w, r);
        if (l->jointType == Link::ROTATIONAL_JOINT) l->w += axis * l->dq;
        if (l->jointType == Link::SLIDE_JOINT) l->v += axis * l->dq;
      }
      if (calcAcceleration) {
        l->dw = par->dw;
        // The last term is centripetal: par->w (0,0,2) and r (1,0,0) give (-4,0,0).
        l->dv = par->dv + cross(par->dw, r) + cross(par->w, cross(par->w, r));
        if (l->jointType == Link::ROTATIONAL_JOINT) {
          l->dw += cross(par->w, axis * l->dq) + axis * l->ddq;
        } else if (l->jointType == Link::SLIDE_JOINT) {
          // The factor 2 makes this the Coriolis term of sliding in a rotating frame.
          l->dv += 2.0 * cross(par->w, axis * l->dq) + axis * l->ddq;
        }
      }
    }
    l->wc = l->p + l->R * l->c;
  }
}

double Body::calcTotalMass() {
  totalMass_ = 0.0;
  for (const Link* l : links_) totalMass_ += l->m;
  return totalMass_;
}

vector3 Body::calcCM() {
  vector3 moment;
  for (Link* l : links_) {
    l->wc = l->p + l->R * l->c;
    moment += l->m * l->wc;
  }
  // Divides by the stored total, so calcTotalMass must follow a change of any m. Masses 1 and 3 at
  // x 0 and 4 give 12 / 4 = 3.
  return totalMass_ > 0.0 ? moment * (1.0 / totalMass_) : moment;
}

void Body::setDefaultRootPosition(const vector3& p, const matrix33& R) {
  defaultRootPosition_ = p;
  defaultRootAttitude_ = R;
}

void Body::initializeConfiguration() {
  root_->p = defaultRootPosition_;
  root_->R = defaultRootAttitude_;
  for (Link* l : links_) {
    l->q = l->dq = l->ddq = l->u = 0.0;
    // Includes the root, whose velocities forward kinematics reads but does not write.
    l->v = l->w = l->dv = l->dw = vector3();
  }
  calcForwardKinematics(true, true);
}

}  // namespace OpenHRP
