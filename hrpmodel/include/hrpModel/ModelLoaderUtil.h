// Loading a Body from the simulator's model loader. Every function returns an
// empty BodyPtr when the model cannot be had: no naming service, no
// "ModelLoader" bound in it, the loader refusing the URL, a CORBA error, or a
// description that does not form one tree of links. None of them throws;
// each writes one line on standard error saying what failed. Remote calls
// are bounded by a client call timeout, and one load by 10 s in all, so a
// silent peer cannot hold the caller for longer. When the naming service or
// the loader is not reached on a reference or connection left from before
// it restarted (COMM_FAILURE, TRANSIENT, OBJECT_NOT_EXIST; a timeout is
// not), the naming service and the loader are resolved again and the load
// is tried once more within the same bound.
#ifndef HRPMODEL_MODEL_LOADER_UTIL_H
#define HRPMODEL_MODEL_LOADER_UTIL_H

#include <sstream>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "hrpModel/Body.h"
#include "hrpModel/ModelLoader.hh"

#ifndef CORBA_ORB_var
#define CORBA_ORB_var CORBA::ORB_var
#endif

namespace OpenHRP {

// Builds the body that bodyInfo describes.
BodyPtr loadBodyFromBodyInfo(BodyInfo_ptr bodyInfo);

// Resolves "ModelLoader" in cxt and loads url through it.
BodyPtr loadBodyFromModelLoader(const char* url, CosNaming::NamingContext_var cxt);

// Takes the naming service from orb's initial reference "NameService".
BodyPtr loadBodyFromModelLoader(const char* url, CORBA_ORB_var orb);

// Initialises (or takes the existing) ORB with argc and argv, then as above.
BodyPtr loadBodyFromModelLoader(const char* url, int argc, char* argv[]);

// strm holds whitespace-separated words that contain "-ORBInitRef" followed
// by "NameService=<reference>", wherever they stand, for example
// "x -ORBInitRef NameService=corbaloc::127.0.0.1:2809/NameService". The
// reference is resolved on the process's ORB (the existing one, or a new
// one), so it takes effect even where an ORB was initialised before; other
// words are ignored.
BodyPtr loadBodyFromModelLoader(const char* url, std::istringstream& strm);

}  // namespace OpenHRP

#endif
