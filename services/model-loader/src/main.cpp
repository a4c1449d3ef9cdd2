// model-loader: serves robot models from URDF files to the simulator's
// clients. It binds its ModelLoader object as "ModelLoader" in the naming
// service (rebinding a name that is taken) and serves until SIGINT, SIGTERM
// or a shutdown() call, then removes its binding and exits.
//
//   model-loader [--naming host:port] [--models DIR]... [--naming-update S]
//                [--cache-mib N] [-ORB options]
//
// The naming service is the one --naming gives, else the ORB's initial
// reference NameService (-ORBInitRef NameService=corbaloc::host:port/NameService),
// else the one on 127.0.0.1:2809. The loader serves as every process of
// ours does (orbkit/orb_options.h): on a free loopback port and on a
// Unix-domain socket, or only on the -ORBendPoint options given. Only files under the --models
// folders are served; without the option, those of the shipped models folder and of the working
// directory. Every --naming-update seconds the loader looks its name up and binds itself again when
// the name is gone, as after a restart of the naming service without its data.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>
#include <orbkit/describe.h>
#include <orbkit/orb_options.h>
#include <orbkit/periodic.h>

#include "ModelLoaderImpl.h"
#include "ModelSource.h"

namespace {

constexpr CORBA::ULong kNamingTimeoutMs = 3000;

CosNaming::Name loaderName() {
  CosNaming::Name name;
  name.length(1);
  name[0].id = CORBA::string_dup("ModelLoader");
  name[0].kind = CORBA::string_dup("");
  return name;
}

// The naming context to bind in; nil after a message when there is none.
CosNaming::NamingContext_ptr namingContext(CORBA::ORB_ptr orb, const std::string& naming,
                                           std::string& where) {
  CORBA::Object_var obj;
  if (!naming.empty()) {
    where = "corbaloc::" + naming + "/NameService";
    obj = orb->string_to_object(where.c_str());
  } else {
    try {
      where = "the initial reference NameService";
      obj = orb->resolve_initial_references("NameService");
    } catch (const CORBA::ORB::InvalidName&) {
      where = "corbaloc::127.0.0.1:2809/NameService";
      obj = orb->string_to_object(where.c_str());
    }
  }
  omniORB::setClientCallTimeout(obj, kNamingTimeoutMs);
  CosNaming::NamingContext_var cxt = CosNaming::NamingContext::_narrow(obj);
  if (!CORBA::is_nil(cxt)) omniORB::setClientCallTimeout(cxt, kNamingTimeoutMs);
  return cxt._retn();
}

// Removes the binding if it still names our object.
void unbind(CosNaming::NamingContext_ptr cxt, CORBA::Object_ptr self) {
  try {
    CORBA::Object_var bound = cxt->resolve(loaderName());
    if (bound->_is_equivalent(self)) cxt->unbind(loaderName());
  } catch (const CORBA::Exception& e) {
    std::cerr << "model-loader: ModelLoader not unbound: " << orbkit::describe(e) << std::endl;
  }
}

// Keeps "ModelLoader" bound (check() runs on the rebinding thread only):
// binds self again when the name is gone from
// the naming service (it restarted without its data, or the binding was
// removed). A name that another object holds is left alone. An unreachable
// naming service is reported once until it answers again.
class Binding {
 public:
  Binding(CosNaming::NamingContext_ptr cxt, CORBA::Object_ptr self, const std::string& where)
      : cxt_(CosNaming::NamingContext::_duplicate(cxt)),
        self_(CORBA::Object::_duplicate(self)),
        where_(where) {}

  void check() {
    try {
      CORBA::Object_var bound = cxt_->resolve(loaderName());
      answered();
    } catch (const CosNaming::NamingContext::NotFound&) {
      answered();
      try {
        cxt_->rebind(loaderName(), self_);
        std::cout << "model-loader: bound as ModelLoader in " << where_ << " again" << std::endl;
      } catch (const CORBA::Exception& e) {
        unreachable(e);
      }
    } catch (const CORBA::Exception& e) {
      unreachable(e);
    }
  }

 private:
  void answered() {
    if (warned_)
      std::cout << "model-loader: naming service " << where_ << " answers again" << std::endl;
    warned_ = false;
  }
  void unreachable(const CORBA::Exception& e) {
    if (warned_) return;
    std::cerr << "model-loader: naming service " << where_ << " does not answer ("
              << orbkit::describe(e) << "); ModelLoader is bound again once it does" << std::endl;
    warned_ = true;
  }

  CosNaming::NamingContext_var cxt_;
  CORBA::Object_var self_;
  const std::string where_;
  bool warned_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Signals wait for the main thread: block them before the ORB starts its
  // threads, which inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string note;
  std::vector<std::string> args = orbkit::orbArguments(
      orbkit::Transport(), std::vector<std::string>(argv + 1, argv + argc), note);
  if (!note.empty()) std::cerr << "model-loader: " << note << std::endl;
  args.insert(args.begin(), argv[0]);
  std::vector<char*> orbArgv;
  for (std::string& a : args) orbArgv.push_back(&a[0]);
  int orbArgc = static_cast<int>(orbArgv.size());

  CORBA::ORB_var orb;
  try {
    orb = CORBA::ORB_init(orbArgc, orbArgv.data());
  } catch (const CORBA::Exception& e) {
    std::cerr << "model-loader: ORB not initialised: " << orbkit::describe(e) << std::endl;
    return 1;
  }

  CLI::App app{"Serves robot models from URDF files as the naming service's ModelLoader."};
  std::string naming;
  std::vector<std::string> folders;
  double namingUpdate = 10.0;
  app.set_version_flag("--version", "model-loader " TABRIMON_VERSION);
  app.add_option("--naming", naming, "host:port of the naming service (default 127.0.0.1:2809)");
  app.add_option("--models", folders,
                 "a folder whose files are served (repeatable; default: the shipped models "
                 "folder and the working directory)");
  size_t cacheMib = modelloader::kDefaultCacheBytes >> 20;
  app.add_option("--cache-mib", cacheMib,
                 "MiB that the link records of the models kept for clients may take (default 32)")
      ->check(CLI::Range(size_t{1}, size_t{65536}));
  app.add_option("--naming-update", namingUpdate,
                 "seconds between checks that ModelLoader is still bound (0: never)")
      ->check(CLI::Range(0.0, 3600.0));
  try {
    app.parse(orbArgc, orbArgv.data());
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    orb->destroy();
    return code;
  }

  const bool given = !folders.empty();
  if (!given) {
    const std::string shipped = modelloader::shippedModelsFolder();
    if (!shipped.empty()) folders.push_back(shipped);
    char cwd[4096];
    // A service started in "/" would otherwise serve the whole file system.
    if (getcwd(cwd, sizeof cwd) != nullptr && std::string(cwd) != "/") folders.push_back(cwd);
  }
  std::vector<std::string> missing;
  const modelloader::ModelSource source(folders, missing);
  for (const std::string& folder : missing) {
    std::cerr << "model-loader: " << folder << " is not a folder; it is not served" << std::endl;
  }
  if (given && !missing.empty()) {
    orb->destroy();
    return 2;
  }
  std::string served;
  for (const std::string& folder : source.folders()) served += " " + folder;
  std::cout << "model-loader: serving the model files under"
            << (served.empty() ? " nothing" : served) << std::endl;

  int status = 0;
  std::string where;
  try {
    CORBA::Object_var rootObj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(rootObj);
    PortableServer::ServantBase_var loader = new modelloader::ModelLoaderImpl(
        poa, source, cacheMib << 20, [] { kill(getpid(), SIGTERM); });
    PortableServer::ObjectId_var id = poa->activate_object(loader);
    CORBA::Object_var self = poa->id_to_reference(id);
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();

    CosNaming::NamingContext_var cxt = namingContext(orb, naming, where);
    if (CORBA::is_nil(cxt)) {
      std::cerr << "model-loader: " << where << " is not a naming context" << std::endl;
      status = 1;
    } else {
      cxt->rebind(loaderName(), self);
      std::cout << "model-loader: bound as ModelLoader in " << where << std::endl;
      Binding binding(cxt, self, where);
      orbkit::Periodic rebinding;
      if (namingUpdate > 0.0) rebinding.start(namingUpdate, [&binding] { binding.check(); });
      int signal = 0;
      sigwait(&stopSignals, &signal);
      rebinding.stop();
      std::cout << "model-loader: stopping on signal " << signal << std::endl;
      unbind(cxt, self);
    }
  } catch (const CORBA::Exception& e) {
    std::cerr << "model-loader: " << orbkit::describe(e)
              << (where.empty() ? std::string() : " with the naming service at " + where)
              << std::endl;
    status = 1;
  }
  orb->destroy();
  return status;
}
