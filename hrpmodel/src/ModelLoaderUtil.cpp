#include "hrpModel/ModelLoaderUtil.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <omniORB4/omniORB.h>

#include "BodyFromLinkInfo.h"

namespace OpenHRP {
namespace {

// The naming service answers at once; a loader may take a while to read a
// large model, but no peer may hold the caller for long. One load, its
// second attempt included, ends within kLoadBoundMs.
constexpr CORBA::ULong kNamingTimeoutMs = 3000;
constexpr CORBA::ULong kLoaderTimeoutMs = 5000;
constexpr CORBA::ULong kLoadBoundMs = 10000;

// Why an attempt to load failed. A stale failure is one where a peer was
// not reached or no longer holds the object (COMM_FAILURE, TRANSIENT but a
// timeout, OBJECT_NOT_EXIST): a reference or connection left from a naming
// service or loader that has restarted since, which resolving again mends.
struct Failure {
  std::string what;
  bool stale = false;
};

// The end of one load: every remote call gets the time that is left, at
// most its own limit.
class Deadline {
 public:
  Deadline() : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(kLoadBoundMs)) {}
  // Never 0, which omniORB takes as "no limit".
  CORBA::ULong limit(CORBA::ULong cap) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end_ - std::chrono::steady_clock::now())
                          .count();
    if (left <= 1) return 1;
    return left < static_cast<long long>(cap) ? static_cast<CORBA::ULong>(left) : cap;
  }
  void bound(CORBA::Object_ptr obj, CORBA::ULong cap) const {
    omniORB::setClientCallTimeout(obj, limit(cap));
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

BodyPtr fail(const std::string& what) {
  std::cerr << "loadBodyFromModelLoader: " << what << std::endl;
  return BodyPtr();
}

std::string describe(const CORBA::SystemException& e) {
  std::ostringstream text;
  text << e._name() << " (minor 0x" << std::hex << e.minor() << ")";
  return text.str();
}

Failure systemFailure(const std::string& what, const CORBA::SystemException& e) {
  Failure failure;
  failure.what = what + describe(e);
  failure.stale =
      CORBA::COMM_FAILURE::_downcast(&e) != nullptr ||
      CORBA::OBJECT_NOT_EXIST::_downcast(&e) != nullptr ||
      (CORBA::TRANSIENT::_downcast(&e) != nullptr && e.minor() != omni::TRANSIENT_CallTimedout);
  return failure;
}

Failure plainFailure(const std::string& what) {
  Failure failure;
  failure.what = what;
  return failure;
}

// A source of the naming context to look the loader up in, asked again for
// a second attempt; nil with the reason in failure when there is none.
using NamingSource =
    std::function<CosNaming::NamingContext_ptr(const Deadline& deadline, Failure& failure)>;

BodyPtr bodyOf(BodyInfo_ptr bodyInfo, Failure& failure) {
  try {
    CORBA::String_var modelName = bodyInfo->name();
    LinkInfoSequence_var links = bodyInfo->links();
    std::string error;
    BodyPtr body = bodyFromLinkInfo(modelName.in(), links.in(), error);
    if (!body) {
      failure = plainFailure("model " + std::string(modelName.in()) + " is malformed: " + error);
    }
    return body;
  } catch (const CORBA::SystemException& e) {
    failure = systemFailure("BodyInfo not read: ", e);
  } catch (const CORBA::Exception& e) {
    failure = plainFailure(std::string("BodyInfo not read: ") + e._name());
  }
  return BodyPtr();
}

// One attempt: the loader bound in cxt, its BodyInfo for url, the body.
BodyPtr attempt(const std::string& url, CosNaming::NamingContext_ptr cxt, const Deadline& deadline,
                Failure& failure) {
  try {
    CosNaming::Name name;
    name.length(1);
    name[0].id = CORBA::string_dup("ModelLoader");
    name[0].kind = CORBA::string_dup("");
    CORBA::Object_var obj = cxt->resolve(name);
    deadline.bound(obj, kLoaderTimeoutMs);
    ModelLoader_var loader = ModelLoader::_narrow(obj);
    if (CORBA::is_nil(loader)) {
      failure = plainFailure("the object bound as ModelLoader is not a model loader");
      return BodyPtr();
    }
    deadline.bound(loader, kLoaderTimeoutMs);
    BodyInfo_var info = loader->getBodyInfo(url.c_str());
    if (CORBA::is_nil(info)) {
      failure = plainFailure("the model loader returned no BodyInfo for " + url);
      return BodyPtr();
    }
    deadline.bound(info, kLoaderTimeoutMs);
    return bodyOf(info, failure);
  } catch (const CosNaming::NamingContext::NotFound&) {
    failure = plainFailure("nothing is bound as ModelLoader in the naming service");
  } catch (const ModelLoader::ModelLoaderException& e) {
    failure = plainFailure("the model loader refused " + url + ": " + e.description.in());
  } catch (const CORBA::SystemException& e) {
    failure = systemFailure("model loader not reached for " + url + ": ", e);
  } catch (const CORBA::Exception& e) {
    failure = plainFailure(std::string("model loader call for ") + url + " failed: " + e._name());
  }
  return BodyPtr();
}

// Loads url through the loader in the naming context that naming gives. A
// stale failure is tried once more, with the naming context and the loader
// resolved again, when time is left.
BodyPtr load(const char* url, const NamingSource& naming) {
  const std::string where = url ? url : "";
  const Deadline deadline;
  Failure failure;
  for (int round = 0; round < 2; ++round) {
    failure = Failure();
    CosNaming::NamingContext_var cxt = naming(deadline, failure);
    if (!CORBA::is_nil(cxt)) {
      BodyPtr body = attempt(where, cxt, deadline, failure);
      if (body) return body;
    }
    if (!failure.stale || deadline.limit(kNamingTimeoutMs) <= 1) break;
  }
  return fail(failure.what);
}

// The naming service that ref names, or nil with the reason in failure.
CosNaming::NamingContext_ptr namingContext(CORBA::ORB_ptr orb, const std::string& ref,
                                           const Deadline& deadline, Failure& failure) {
  try {
    CORBA::Object_var obj = orb->string_to_object(ref.c_str());
    deadline.bound(obj, kNamingTimeoutMs);
    CosNaming::NamingContext_var cxt = CosNaming::NamingContext::_narrow(obj);
    if (CORBA::is_nil(cxt)) {
      failure = plainFailure("no naming context at " + ref);
      return CosNaming::NamingContext::_nil();
    }
    deadline.bound(cxt, kNamingTimeoutMs);
    return cxt._retn();
  } catch (const CORBA::SystemException& e) {
    failure = systemFailure("naming service " + ref + " not reached: ", e);
  } catch (const CORBA::Exception& e) {
    failure = plainFailure(std::string("naming service ") + ref + ": " + e._name());
  }
  return CosNaming::NamingContext::_nil();
}

}  // namespace

BodyPtr loadBodyFromBodyInfo(BodyInfo_ptr bodyInfo) {
  if (CORBA::is_nil(bodyInfo)) return fail("no BodyInfo");
  Failure failure;
  BodyPtr body = bodyOf(bodyInfo, failure);
  return body ? body : fail(failure.what);
}

BodyPtr loadBodyFromModelLoader(const char* url, CosNaming::NamingContext_var cxt) {
  if (CORBA::is_nil(cxt)) return fail("no naming context");
  return load(url, [&](const Deadline&, Failure&) {
    return CosNaming::NamingContext::_duplicate(cxt.in());
  });
}

BodyPtr loadBodyFromModelLoader(const char* url, CORBA_ORB_var orb) {
  if (CORBA::is_nil(orb)) return fail("no ORB");
  return load(url, [&](const Deadline& deadline, Failure& failure) {
    try {
      CORBA::Object_var obj = orb->resolve_initial_references("NameService");
      deadline.bound(obj, kNamingTimeoutMs);
      CosNaming::NamingContext_var cxt = CosNaming::NamingContext::_narrow(obj);
      if (CORBA::is_nil(cxt)) {
        failure = plainFailure("NameService is not a naming context");
      } else {
        deadline.bound(cxt, kNamingTimeoutMs);
      }
      return cxt._retn();
    } catch (const CORBA::ORB::InvalidName&) {
      failure = plainFailure("the ORB has no initial reference NameService");
    } catch (const CORBA::SystemException& e) {
      failure = systemFailure("NameService not reached: ", e);
    } catch (const CORBA::Exception& e) {
      failure = plainFailure(std::string("NameService: ") + e._name());
    }
    return CosNaming::NamingContext::_nil();
  });
}

BodyPtr loadBodyFromModelLoader(const char* url, int argc, char* argv[]) {
  CORBA::ORB_var orb;
  try {
    orb = CORBA::ORB_init(argc, argv);
  } catch (const CORBA::Exception& e) {
    return fail(std::string("ORB not initialised: ") + e._name());
  }
  return loadBodyFromModelLoader(url, orb);
}

BodyPtr loadBodyFromModelLoader(const char* url, std::istringstream& strm) {
  std::vector<std::string> words;
  for (std::string word; strm >> word;) words.push_back(word);

  const std::string prefix = "NameService=";
  std::string ref;
  for (size_t i = 0; i + 1 < words.size() && ref.empty(); ++i) {
    if (words[i] == "-ORBInitRef" && words[i + 1].compare(0, prefix.size(), prefix) == 0) {
      ref = words[i + 1].substr(prefix.size());
    }
  }
  if (ref.empty()) return fail("no -ORBInitRef NameService=<reference> in the loader arguments");

  CORBA::ORB_var orb;
  try {
    // With an ORB in the process already this returns that ORB.
    int argc = 0;
    orb = CORBA::ORB_init(argc, nullptr);
  } catch (const CORBA::Exception& e) {
    return fail(std::string("ORB not initialised: ") + e._name());
  }
  return load(url, [&](const Deadline& deadline, Failure& failure) {
    return namingContext(orb, ref, deadline, failure);
  });
}

}  // namespace OpenHRP
