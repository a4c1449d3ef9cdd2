// Building a Body from the link list of a model description. The list must
// form one tree: exactly one root (parentIndex < 0), every other link listed
// exactly once among the children of its parent, and no joint id used twice.
#ifndef HRPMODEL_BODY_FROM_LINK_INFO_H
#define HRPMODEL_BODY_FROM_LINK_INFO_H

#include <string>

#include "hrpModel/Body.h"
#include "hrpModel/ModelLoader.hh"

namespace OpenHRP {

// The body, or an empty BodyPtr with the reason in error.
BodyPtr bodyFromLinkInfo(const std::string& modelName, const LinkInfoSequence& links,
                         std::string& error);

}  // namespace OpenHRP

#endif
