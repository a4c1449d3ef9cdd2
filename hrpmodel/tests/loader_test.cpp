// Loading bodies through a real naming service and a real model-loader
// process, with the argument stream that the controller hands over; every
// way of failing must give an empty BodyPtr. Compiled as C++14, as the
// controller that includes these headers is.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hrpModel/Body.h"
#include "hrpModel/Link.h"
#include "hrpModel/ModelLoaderUtil.h"
#include "testsupport/model_loader.h"
#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace {

using OpenHRP::BodyPtr;
using OpenHRP::Link;

// Loads URLs through loadBodyFromModelLoader and checks either the body it returns or the reason
// it writes to stderr. The fixture starts one naming service and one loader process for the whole
// suite, so the tests share both, along with the folder where they write their models. Tests that
// need a naming service in another state, or that stop a loader, start their own. Calls from this
// process go through a single ORB, which the suite destroys once its tests are done.
const std::string kModelUrl = std::string("file://") + MODELS_DIR + "/Tabrimon.urdf";

// The leading x is passed over: the stream is split into words, and the first -ORBInitRef followed
// by a NameService= word supplies the reference, wherever the pair stands.
std::string loaderArgs(const testsupport::NamingService& ns) {
  return "x -ORBInitRef NameService=" + ns.corbaloc();
}

// Reading the words uses the stream up, so each call builds a fresh one from args.
BodyPtr load(const std::string& url, const std::string& args) {
  std::istringstream strm(args);
  return OpenHRP::loadBodyFromModelLoader(url.c_str(), strm);
}

// A model-loader process bound in ns, serving the shipped models and the
// files of the test's own folder; waits until it says so.
std::unique_ptr<testsupport::Process> startLoader(const testsupport::NamingService& ns,
                                                  const std::string& folder) {
  bool bound = false;
  std::unique_ptr<testsupport::Process> proc = testsupport::startModelLoader(
      MODEL_LOADER, ns, {"--models", MODELS_DIR, "--models", folder}, &bound);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return the process.
  EXPECT_TRUE(bound) << proc->err();
  return proc;
}

// The ORB that the loader functions create in this process.
CORBA::ORB_ptr processOrb() {
  int argc = 0;
  return CORBA::ORB_init(argc, nullptr);
}

// The caller owns the returned reference and keeps it in a _var. It is nil if the object is not a
// naming context.
CosNaming::NamingContext_ptr namingContext(const testsupport::NamingService& ns) {
  CORBA::ORB_var orb = processOrb();
  CORBA::Object_var obj = orb->string_to_object(ns.corbaloc().c_str());
  return CosNaming::NamingContext::_narrow(obj);
}

// gtest makes a new fixture object for each test, so what the tests share has to be static.
class Loader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order matters: the loader needs the naming service to bind itself in and the folder to
    // serve. release() passes ownership to the raw pointer that TearDownTestSuite deletes.
    ns_ = new testsupport::NamingService;
    dir_ = new std::string(testsupport::tempDir("hrpmodel"));
    loader_ = startLoader(*ns_, *dir_).release();
  }
  // The loader is stopped while the naming service still runs, and its stderr is read before the
  // process object is deleted.
  static void TearDownTestSuite() {
    // After serving every test the service still stops cleanly.
    EXPECT_EQ(testsupport::exitCode(loader_->stop()), 0) << loader_->err();
    delete loader_;
    delete ns_;
    testsupport::removeTree(*dir_);
    delete dir_;
    CORBA::ORB_var orb = processOrb();
    orb->destroy();
  }

  static testsupport::NamingService* ns_;
  static std::string* dir_;  // served by the loader
  static testsupport::Process* loader_;
};

// C++14 has no inline variables, so the static members need these definitions outside the class.
testsupport::NamingService* Loader::ns_ = nullptr;
std::string* Loader::dir_ = nullptr;
testsupport::Process* Loader::loader_ = nullptr;

// The counts fit together: 23 joints with ids 0 to 22, plus base_link, l_hand and camera_link,
// make 26 links.
TEST_F(Loader, LoadsTheShippedModel) {
  struct Joint {
    int id;
    const char* name;
    const char* parent;
  };
  // Ids do not follow the tree: head_tilt has id 22 but hangs below head_pan, id 17, with the
  // wheels numbered in between.
  const Joint joints[] = {
      {0, "torso_lower_pitch", "base_link"},
      {1, "torso_upper_pitch", "torso_lower_pitch"},
      {2, "r_shoulder_pitch", "torso_upper_pitch"},
      {3, "r_shoulder_roll", "r_shoulder_pitch"},
      {4, "r_shoulder_yaw", "r_shoulder_roll"},
      {5, "r_elbow_pitch", "r_shoulder_yaw"},
      {6, "r_wrist_yaw", "r_elbow_pitch"},
      {7, "r_wrist_pitch", "r_wrist_yaw"},
      {8, "r_wrist_roll", "r_wrist_pitch"},
      {9, "r_gripper", "r_wrist_roll"},
      {10, "l_shoulder_pitch", "torso_upper_pitch"},
      {11, "l_shoulder_roll", "l_shoulder_pitch"},
      {12, "l_shoulder_yaw", "l_shoulder_roll"},
      {13, "l_elbow_pitch", "l_shoulder_yaw"},
      {14, "l_wrist_yaw", "l_elbow_pitch"},
      {15, "l_wrist_pitch", "l_wrist_yaw"},
      {16, "l_wrist_roll", "l_wrist_pitch"},
      {17, "head_pan", "torso_upper_pitch"},
      {18, "wheel_front_left", "base_link"},
      {19, "wheel_front_right", "base_link"},
      {20, "wheel_rear_left", "base_link"},
      {21, "wheel_rear_right", "base_link"},
      {22, "head_tilt", "head_pan"},
  };
  // With a leading word, and in the controller's form: no leading word and an
  // iiop corbaloc.
  const std::string streams[] = {
      loaderArgs(*ns_),
      "-ORBInitRef NameService=corbaloc:iiop:" + ns_->hostPort() + "/NameService",
  };
  for (const std::string& args : streams) {
    SCOPED_TRACE(args);
    BodyPtr body = load(kModelUrl, args);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->modelName, "Tabrimon");
    EXPECT_EQ(body->numLinks(), 26);
    ASSERT_EQ(body->numJoints(), 23);
    EXPECT_EQ(body->rootLink()->name, "base_link");
    EXPECT_EQ(body->link(1)->name, "torso_lower_pitch");  // children in the file's joint order
    for (const Joint& j : joints) {
      SCOPED_TRACE(j.name);
      const Link* link = body->joint(j.id);
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(link->jointId, j.id);
      // A gap in the ids would be filled by a placeholder that is not null and carries the id
      // asked for, so the name is what shows that the real link is here.
      EXPECT_EQ(link->name, j.name);
      ASSERT_NE(link->parent, nullptr);
      EXPECT_EQ(link->parent->name, j.parent);
      EXPECT_EQ(link->jointType, Link::ROTATIONAL_JOINT);
    }
    EXPECT_EQ(body->link("l_hand")->jointType, Link::FIXED_JOINT);
    EXPECT_EQ(body->link("camera_link")->jointType, Link::FIXED_JOINT);

    // Limits arrive as given; wheels turn without end stops.
    EXPECT_EQ(body->joint(5)->llimit, -2.4);
    EXPECT_EQ(body->joint(5)->ulimit, 0.5);
    // DBL_MAX is what Link's constructor puts in ulimit, so it means no end stop; the speed limit
    // of the same wheel is still finite.
    EXPECT_EQ(body->joint(18)->ulimit, DBL_MAX);
    EXPECT_EQ(body->joint(18)->uvlimit, 20.0);

    // The right gripper hangs below the right shoulder at zero.
    const OpenHRP::vector3 p = body->joint(9)->p;
    // Nothing here calls calcForwardKinematics, so the load itself must leave link positions
    // computed.
    EXPECT_NEAR(p[0], 0.0, 1e-9);
    EXPECT_NEAR(p[1], -0.28, 1e-9);
    EXPECT_NEAR(p[2], 0.22, 1e-9);
  }
}

TEST_F(Loader, FailuresGiveAnEmptyBody) {
  const std::string& dir = *dir_;
  testsupport::writeFile(dir + "/bad.urdf",
                         "<robot name=\"r\"><link name=\"a\"/><link name=\"b\"/>\n"
                         "<joint name=\"j\" type=\"hinge\"/></robot>\n");

  // A naming service that accepts connections and never answers.
  const int silentFd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silentFd, 0);
  sockaddr_in addr{};
  // The port stays 0 from the initialiser, so the system picks a free one at bind, and getsockname
  // then tells which.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silentFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(silentFd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // With listen but no accept, the system completes connections by itself and the caller waits for
  // a reply until its time limit. A timeout is not a stale failure, so it is not tried again,
  // unlike a refused connection.
  ASSERT_EQ(listen(silentFd, 8), 0);
  const std::string silentPort = std::to_string(ntohs(addr.sin_port));

  testsupport::NamingService empty;
  testsupport::NamingService other;
  {
    // Something that is not a model loader bound as ModelLoader.
    CosNaming::NamingContext_var cxt = namingContext(other);
    // A naming context is a live object of another interface, so narrowing it to ModelLoader gives
    // nil. The binding stays in the service after both references are released.
    CosNaming::NamingContext_var sub = cxt->bind_new_context(testsupport::modelLoaderName());
  }

  const auto ref = [](const std::string& hostPort) {
    return "x -ORBInitRef NameService=corbaloc::" + hostPort + "/NameService";
  };
  struct Row {
    const char* name;
    std::string url;
    std::string args;
    const char* message;
  };
  // Rows fail at successive stages: reaching the naming service, finding the loader in it, the
  // loader refusing the file, and last the argument stream itself. BAD_PARAM is the exception name
  // that describe() writes when string_to_object rejects the reference.
  const Row rows[] = {
      {"no naming service", kModelUrl, ref("127.0.0.1:" + std::to_string(testsupport::freePort())),
       "not reached"},
      {"silent naming service", kModelUrl, ref("127.0.0.1:" + silentPort), "not reached"},
      {"nothing bound", kModelUrl, loaderArgs(empty), "nothing is bound as ModelLoader"},
      {"not a model loader", kModelUrl, loaderArgs(other), "not a model loader"},
      {"missing file", "file://" + dir + "/none.urdf", loaderArgs(*ns_), "No such file"},
      {"outside the served folders", "file:///etc/passwd", loaderArgs(*ns_),
       "only files under the served model folders"},
      {"other scheme", "http://127.0.0.1/Tabrimon.urdf", loaderArgs(*ns_), "only file://"},
      {"relative path", "file://Tabrimon.urdf", loaderArgs(*ns_), "absolute path"},
      {"malformed model", "file://" + dir + "/bad.urdf", loaderArgs(*ns_),
       "bad.urdf: line 2: <joint type> must be"},
      {"empty stream", kModelUrl, "", "no -ORBInitRef NameService"},
      {"no -ORBInitRef", kModelUrl, "x NameService=" + ns_->corbaloc(), "no -ORBInitRef"},
      {"reference not a corbaloc", kModelUrl, "x -ORBInitRef NameService=nowhere", "BAD_PARAM"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The function returns only an empty BodyPtr, so the reason has to be caught from stderr.
    // Capture ends before the checks, so their own output is not swallowed.
    testing::internal::CaptureStderr();
    const BodyPtr body = load(row.url, row.args);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(body);
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
  }
  // Kept open until all rows have run; closed earlier, the port would refuse connections instead
  // of staying silent.
  close(silentFd);
}

TEST_F(Loader, LoadBodyInfoRereadsWhatGetBodyInfoKeeps) {
  const std::string& dir = *dir_;
  const std::string url = "file://" + dir + "/grow.urdf";
  // Writes n links, with l1 and up fixed directly to l0: n = 1 gives the root alone, n = 3 gives
  // l0, l1 and l2.
  const auto writeLinks = [&](int n) {
    std::string text = "<robot name=\"grow\">\n<link name=\"l0\"/>\n";
    for (int i = 1; i < n; ++i) {
      const std::string link = "l" + std::to_string(i);
      text += "<link name=\"" + link + "\"/><joint name=\"" + link +
              "\" type=\"fixed\"><parent link=\"l0\"/><child link=\"" + link + "\"/></joint>\n";
    }
    testsupport::writeFile(dir + "/grow.urdf", text + "</robot>\n");
  };
  writeLinks(1);
  ASSERT_TRUE(load(url, loaderArgs(*ns_)));
  writeLinks(3);
  // Still 1 although the file now has 3 links: getBodyInfo answers from what it kept at the first
  // load.
  EXPECT_EQ(load(url, loaderArgs(*ns_))->numLinks(), 1);

  CosNaming::NamingContext_var cxt = namingContext(*ns_);
  CORBA::Object_var obj = cxt->resolve(testsupport::modelLoaderName());
  OpenHRP::ModelLoader_var loader = OpenHRP::ModelLoader::_narrow(obj);
  OpenHRP::BodyInfo_var info = loader->loadBodyInfo(url.c_str());
  EXPECT_EQ(OpenHRP::loadBodyFromBodyInfo(info)->numLinks(), 3);
  // The reread also replaced what was kept, so the ordinary path now sees 3 links too.
  EXPECT_EQ(load(url, loaderArgs(*ns_))->numLinks(), 3);
}

// Each row stops a loader of its own, since the shared one must go on serving the suite.
TEST_F(Loader, ServiceUnbindsAndExitsWhenStopped) {
  struct Row {
    const char* name;
    std::function<void(testsupport::Process&, CosNaming::NamingContext_ptr)> stop;
  };
  const Row rows[] = {
      {"SIGTERM", [](testsupport::Process& p, CosNaming::NamingContext_ptr) { p.signal(SIGTERM); }},
      {"SIGINT", [](testsupport::Process& p, CosNaming::NamingContext_ptr) { p.signal(SIGINT); }},
      {"shutdown()",
       [](testsupport::Process&, CosNaming::NamingContext_ptr cxt) {
         CORBA::Object_var obj = cxt->resolve(testsupport::modelLoaderName());
         OpenHRP::ModelLoader_var loader = OpenHRP::ModelLoader::_narrow(obj);
         loader->shutdown();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::NamingService ns;
    std::unique_ptr<testsupport::Process> proc = startLoader(ns, *dir_);
    CosNaming::NamingContext_var cxt = namingContext(ns);
    row.stop(*proc, cxt);
    // The name is looked up only after the process has exited, when any unbinding is finished. The
    // naming service is still running then, so NotFound means the name is gone and not that the
    // service is unreachable.
    const int status = proc->wait(10.0);
    EXPECT_EQ(testsupport::exitCode(status), 0) << proc->err();
    EXPECT_THROW(CORBA::Object_var gone = cxt->resolve(testsupport::modelLoaderName()),
                 CosNaming::NamingContext::NotFound);
  }
}

}  // namespace
