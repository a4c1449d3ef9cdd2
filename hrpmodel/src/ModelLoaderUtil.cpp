#include "hrpModel/ModelLoaderUtil.h"

#include <iostream>
#include <string>
#include <vector>

#include <omniORB4/omniORB.h>

#include "BodyFromLinkInfo.h"

namespace OpenHRP {
namespace {

// The naming service answers at once; a loader may take a while to read a
// large model, but no peer may hold the caller for long.
constexpr CORBA::ULong kNamingTimeoutMs = 3000;
constexpr CORBA::ULong kLoaderTimeoutMs = 5000;

BodyPtr fail(const std::string& what) {
  std::cerr << "loadBodyFromModelLoader: " << what << std::endl;
  return BodyPtr();
}

std::string describe(const CORBA::SystemException& e) {
  std::ostringstream text;
  text << e._name() << " (minor 0x" << std::hex << e.minor() << ")";
  return text.str();
}

// Resolves the naming service that ref names, or returns nil after saying why.
CosNaming::NamingContext_ptr namingContext(CORBA::ORB_ptr orb, const std::string& ref) {
  try {
    CORBA::Object_var obj = orb->string_to_object(ref.c_str());
    omniORB::setClientCallTimeout(obj, kNamingTimeoutMs);
    CosNaming::NamingContext_var cxt = CosNaming::NamingContext::_narrow(obj);
    if (CORBA::is_nil(cxt)) {
      fail("no naming context at " + ref);
      return CosNaming::NamingContext::_nil();
    }
    omniORB::setClientCallTimeout(cxt, kNamingTimeoutMs);
    return cxt._retn();
  } catch (const CORBA::SystemException& e) {
    fail("naming service " + ref + " not reached: " + describe(e));
  } catch (const CORBA::Exception& e) {
    fail(std::string("naming service ") + ref + ": " + e._name());
  }
  return CosNaming::NamingContext::_nil();
}

}  // namespace

BodyPtr loadBodyFromBodyInfo(BodyInfo_ptr bodyInfo) {
  if (CORBA::is_nil(bodyInfo)) return fail("no BodyInfo");
  try {
    CORBA::String_var modelName = bodyInfo->name();
    LinkInfoSequence_var links = bodyInfo->links();
    std::string error;
    BodyPtr body = bodyFromLinkInfo(modelName.in(), links.in(), error);
    if (!body) return fail("model " + std::string(modelName.in()) + " is malformed: " + error);
    return body;
  } catch (const CORBA::SystemException& e) {
    return fail("BodyInfo not read: " + describe(e));
  } catch (const CORBA::Exception& e) {
    return fail(std::string("BodyInfo not read: ") + e._name());
  }
}

BodyPtr loadBodyFromModelLoader(const char* url, CosNaming::NamingContext_var cxt) {
  if (CORBA::is_nil(cxt)) return fail("no naming context");
  const std::string where = url ? url : "";
  try {
    CosNaming::Name name;
    name.length(1);
    name[0].id = CORBA::string_dup("ModelLoader");
    name[0].kind = CORBA::string_dup("");
    CORBA::Object_var obj = cxt->resolve(name);
    omniORB::setClientCallTimeout(obj, kLoaderTimeoutMs);
    ModelLoader_var loader = ModelLoader::_narrow(obj);
    if (CORBA::is_nil(loader)) return fail("the object bound as ModelLoader is not a model loader");
    omniORB::setClientCallTimeout(loader, kLoaderTimeoutMs);
    BodyInfo_var info = loader->getBodyInfo(where.c_str());
    if (CORBA::is_nil(info)) return fail("the model loader returned no BodyInfo for " + where);
    omniORB::setClientCallTimeout(info, kLoaderTimeoutMs);
    return loadBodyFromBodyInfo(info);
  } catch (const CosNaming::NamingContext::NotFound&) {
    return fail("nothing is bound as ModelLoader in the naming service");
  } catch (const ModelLoader::ModelLoaderException& e) {
    return fail("the model loader refused " + where + ": " + e.description.in());
  } catch (const CORBA::SystemException& e) {
    return fail("model loader not reached for " + where + ": " + describe(e));
  } catch (const CORBA::Exception& e) {
    return fail(std::string("model loader call for ") + where + " failed: " + e._name());
  }
}

BodyPtr loadBodyFromModelLoader(const char* url, CORBA_ORB_var orb) {
  if (CORBA::is_nil(orb)) return fail("no ORB");
  CosNaming::NamingContext_var cxt;
  try {
    CORBA::Object_var obj = orb->resolve_initial_references("NameService");
    omniORB::setClientCallTimeout(obj, kNamingTimeoutMs);
    cxt = CosNaming::NamingContext::_narrow(obj);
    if (CORBA::is_nil(cxt)) return fail("NameService is not a naming context");
    omniORB::setClientCallTimeout(cxt, kNamingTimeoutMs);
  } catch (const CORBA::ORB::InvalidName&) {
    return fail("the ORB has no initial reference NameService");
  } catch (const CORBA::SystemException& e) {
    return fail("NameService not reached: " + describe(e));
  } catch (const CORBA::Exception& e) {
    return fail(std::string("NameService: ") + e._name());
  }
  return loadBodyFromModelLoader(url, cxt);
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
  CosNaming::NamingContext_var cxt = namingContext(orb, ref);
  if (CORBA::is_nil(cxt)) return BodyPtr();
  return loadBodyFromModelLoader(url, cxt);
}

}  // namespace OpenHRP
