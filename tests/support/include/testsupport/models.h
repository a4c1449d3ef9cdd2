// Model files that tests make as they run: a URDF chain of any length,
// too large to keep in the tree.
#ifndef TESTSUPPORT_MODELS_H
#define TESTSUPPORT_MODELS_H

#include <string>

namespace testsupport {

// The URDF text of a robot named "chain" whose links l0 to l<n-1> hang one
// below the other on fixed joints: a model as deep as it is long.
std::string chainUrdf(int links);

}  // namespace testsupport

#endif
