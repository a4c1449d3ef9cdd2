// A model-loader process for a test, bound in a private naming service, and
// the name it is bound under there. Valid C++14, for the component's tests.
#ifndef TESTSUPPORT_MODEL_LOADER_H
#define TESTSUPPORT_MODEL_LOADER_H

#include <memory>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace testsupport {

// The name the model loader binds in the root context of its naming service.
constexpr const char* kModelLoaderName = "ModelLoader";

inline CosNaming::Name modelLoaderName() {
  CosNaming::Name name;
  name.length(1);
  name[0].id = CORBA::string_dup(kModelLoaderName);
  name[0].kind = CORBA::string_dup("");
  return name;
}

// Starts program (the model-loader) with --naming for ns and the extra
// arguments, and waits up to timeout_s until it says it is bound (or ends);
// *bound tells whether it said so. The process is returned either way, so that the
// caller can show what it wrote.
std::unique_ptr<Process> startModelLoader(const std::string& program, const NamingService& ns,
                                          const std::vector<std::string>& extra, bool* bound,
                                          const ProcessOptions& options = {},
                                          double timeout_s = 10.0);

}  // namespace testsupport

#endif
