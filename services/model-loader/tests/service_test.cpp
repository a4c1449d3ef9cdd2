// The model-loader process as its clients meet it: it serves the files under
// its model folders and nothing else, and keeps its name bound when the
// naming service comes back without its data.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hrpModel/Body.h"
#include "hrpModel/ModelLoader.hh"
#include "hrpModel/ModelLoaderUtil.h"
#include "testsupport/model_loader.h"
#include "testsupport/models.h"
#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace {

// Each test starts its own naming service and a loader process bound to it, fetches the loader's
// reference through that service with resolveLoader, and calls it over CORBA as a client would.
// Refusals are judged by their text, the identity of a model by _is_equivalent, and the loader's
// own actions by phrases in its captured output, so rewording a message in the loader breaks tests
// here. The Folders fixture supplies files inside and outside a served folder; the other suites
// need none. The test process shares one ORB, which main destroys after the last test.
const char kGood[] =
    "<robot name=\"tiny\">\n"
    "  <link name=\"base\"/>\n"
    "  <link name=\"arm\"/>\n"
    "  <joint name=\"arm\" type=\"revolute\">\n"
    "    <joint_id value=\"0\"/>\n"
    "    <parent link=\"base\"/><child link=\"arm\"/>\n"
    "    <limit lower=\"-1\" upper=\"1\" effort=\"1\" velocity=\"1\"/>\n"
    "  </joint>\n"
    "</robot>\n";

// Text that must never come back to a client.
const char kSecret[] = "SECRET-TEXT-4711";
// Passed to the loader as an environment entry, so that serving /proc/self/environ would show it.
const char kSecretEnv[] = "LOADER_TEST_TOKEN=ENV-SECRET-0815";

// ORB_init hands back the ORB that already exists, so each call yields another reference to the
// same one, which the caller must release.
CORBA::ORB_ptr orb() {
  int argc = 0;
  return CORBA::ORB_init(argc, nullptr);
}

// The loader bound in ns, or nil.
OpenHRP::ModelLoader_ptr resolveLoader(const testsupport::NamingService& ns) {
  // A missing name or an unreachable service ends as nil instead of an exception, which lets the
  // rebinding test poll this while the service restarts.
  try {
    CORBA::ORB_var o = orb();
    CORBA::Object_var obj = o->string_to_object(ns.corbaloc().c_str());
    CosNaming::NamingContext_var cxt = CosNaming::NamingContext::_narrow(obj);
    CORBA::Object_var bound = cxt->resolve(testsupport::modelLoaderName());
    // _narrow makes a reference of its own, so the result outlives bound; callers keep it in a
    // _var.
    return OpenHRP::ModelLoader::_narrow(bound);
  } catch (const CORBA::Exception&) {
    return OpenHRP::ModelLoader::_nil();
  }
}

std::unique_ptr<testsupport::Process> startLoader(const testsupport::NamingService& ns,
                                                  std::vector<std::string> extra,
                                                  const testsupport::ProcessOptions& options = {}) {
  bool bound = false;
  std::unique_ptr<testsupport::Process> proc =
      testsupport::startModelLoader(MODEL_LOADER, ns, extra, &bound, options);
  // EXPECT, since ASSERT cannot be used in a function that returns a value. The test therefore
  // runs on after a failed start, and most tests check the resolved loader for nil next.
  EXPECT_TRUE(bound) << proc->err();
  return proc;
}

// The description of the refusal, or "" when the URL was served.
std::string refusalOf(OpenHRP::ModelLoader_ptr loader, const std::string& url) {
  // Only ModelLoaderException counts as a refusal. Any other CORBA exception, such as a lost
  // connection, leaves this function and fails the test.
  try {
    OpenHRP::BodyInfo_var info = loader->getBodyInfo(url.c_str());
    return "";
  } catch (const OpenHRP::ModelLoader::ModelLoaderException& e) {
    return e.description.in();
  }
}

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    served_ = testsupport::tempDir("served");
    outside_ = testsupport::tempDir("outside");
    testsupport::writeFile(served_ + "/tiny.urdf", kGood);
    testsupport::writeFile(served_ + "/notes.urdf", std::string("password ") + kSecret + "\n");
    testsupport::writeFile(outside_ + "/secret.urdf", std::string(kSecret) + "\n");
    // A valid model in the wrong place, so a refusal can only come from where it lies, not from
    // its content.
    testsupport::writeFile(outside_ + "/tiny.urdf", kGood);
    // Two ways out of the served folder: a link to a single file, and below it a link to a whole
    // folder.
    ASSERT_EQ(symlink((outside_ + "/secret.urdf").c_str(), (served_ + "/link.urdf").c_str()), 0);
    ASSERT_EQ(symlink(outside_.c_str(), (served_ + "/elsewhere").c_str()), 0);
  }
  void TearDown() override {
    testsupport::removeTree(served_);
    testsupport::removeTree(outside_);
  }

  std::string served_;
  std::string outside_;
};

TEST_F(Folders, ServesOnlyFilesUnderItsFoldersAndNeverTellsWhatOthersHold) {
  testsupport::NamingService ns;
  testsupport::ProcessOptions options;
  options.env = {kSecretEnv};
  // MODELS_DIR is named too because any --models option replaces the default folders.
  std::unique_ptr<testsupport::Process> proc =
      startLoader(ns, {"--models", served_, "--models", MODELS_DIR}, options);
  OpenHRP::ModelLoader_var loader = resolveLoader(ns);
  ASSERT_FALSE(CORBA::is_nil(loader));

  // These two must succeed first; a loader that refused everything would otherwise pass the rows
  // below.
  EXPECT_EQ(refusalOf(loader, "file://" + served_ + "/tiny.urdf"), "");
  EXPECT_EQ(refusalOf(loader, "file://" MODELS_DIR "/Tabrimon.urdf"), "");

  const std::string folderRule = "is refused: only files under the served model folders are served";
  // The last part of the path: "/t/outside1" gives "outside1". The '..' rows reach outside_ only
  // when both temporary folders have the same parent.
  const std::string outsideName = outside_.substr(outside_.rfind('/') + 1);
  struct Row {
    const char* name;
    std::string url;
    std::string rule;
  };
  // The missing file outside expects the same rule as the existing ones, so a client cannot learn
  // from the answer which files exist there.
  const Row rows[] = {
      {"outside the folders", "file://" + outside_ + "/tiny.urdf", folderRule},
      {"'..' out of a folder", "file://" + served_ + "/../" + outsideName + "/secret.urdf",
       folderRule},
      {"symbolic link out", "file://" + served_ + "/link.urdf", folderRule},
      {"through a linked folder", "file://" + served_ + "/elsewhere/secret.urdf", folderRule},
      {"missing file outside", "file://" + served_ + "/../" + outsideName + "/none.urdf",
       folderRule},
      {"/etc/passwd", "file:///etc/passwd", folderRule},
      {"/proc/self/environ", "file:///proc/self/environ", folderRule},
      {"the folder's parent", "file://" + served_ + "/..", folderRule},
      {"another scheme", "http://127.0.0.1/tiny.urdf", "is refused: only file:// URLs are served"},
      {"relative path", "file://tiny.urdf", "is refused: a file:// URL must name an absolute path"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string why = refusalOf(loader, row.url);
    // Position 0 means the message must begin with the URL exactly as the client sent it, followed
    // by the rule; more text may follow.
    EXPECT_EQ(why.find("'" + row.url + "' " + row.rule), 0u) << why;
    // "root:" stands for the content of /etc/passwd, and "ENV-SECRET" is part of the value in
    // kSecretEnv.
    for (const char* secret : {kSecret, "ENV-SECRET", "root:"}) {
      EXPECT_EQ(why.find(secret), std::string::npos) << why;
    }
  }

  // Files under the folders: a parse error names the file and the line, not
  // the text; a missing file is said to be missing.
  const std::string notes = refusalOf(loader, "file://" + served_ + "/notes.urdf");
  EXPECT_EQ(notes, served_ + "/notes.urdf: line 1: malformed XML (XML_ERROR_PARSING_TEXT)");
  const std::string none = refusalOf(loader, "file://" + served_ + "/none.urdf");
  // Under a served folder the system's own reason is given, unlike for a missing file outside.
  EXPECT_EQ(none, "'file://" + served_ + "/none.urdf': No such file or directory");

  // Nothing of the refused files reached the loader's own output either.
  EXPECT_EQ(proc->err().find(kSecret), std::string::npos) << proc->err();
  EXPECT_EQ(testsupport::exitCode(proc->stop()), 0) << proc->err();
}

TEST_F(Folders, ServesTheWorkingDirectoryAndTheShippedModelsByDefault) {
  testsupport::NamingService ns;
  testsupport::ProcessOptions options;
  // Without --models the loader adds its working directory to its folders, which makes served_ a
  // served folder here.
  options.cwd = served_;
  std::unique_ptr<testsupport::Process> proc = startLoader(ns, {}, options);
  OpenHRP::ModelLoader_var loader = resolveLoader(ns);
  ASSERT_FALSE(CORBA::is_nil(loader));
  // The controller's form: the working directory, "/", the file name.
  EXPECT_EQ(refusalOf(loader, "file://" + served_ + "/tiny.urdf"), "");
  EXPECT_EQ(refusalOf(loader, "file://" MODELS_DIR "/Tabrimon.urdf"), "");
  EXPECT_NE(refusalOf(loader, "file://" + outside_ + "/tiny.urdf"), "");
}

TEST_F(Folders, AFolderThatIsNotThereStopsTheLoader) {
  testsupport::NamingService ns;
  // Started directly, since startLoader expects a binding and this process must exit with status 2
  // before it makes one.
  testsupport::Process proc({MODEL_LOADER, "--naming", ns.hostPort(), "--models", served_ + "/no"});
  EXPECT_EQ(testsupport::exitCode(proc.wait(10.0)), 2);
  EXPECT_NE(proc.err().find(served_ + "/no is not a folder"), std::string::npos) << proc.err();
}

// How many times the loader said it serves the file at path.
size_t servings(const testsupport::Process& proc, const std::string& path) {
  // One snapshot, so the positions found below stay valid while the process goes on writing.
  const std::string out = proc.out();
  size_t count = 0;
  for (size_t at = out.find("serving file://"); at != std::string::npos;
       at = out.find("serving file://", at + 1)) {
    const size_t end = out.find(" (", at);
    count += out.compare(end - path.size(), path.size(), path) == 0 ? 1 : 0;
  }
  return count;
}

TEST_F(Folders, EverySpellingOfOneFilesUrlIsOneModel) {
  testsupport::NamingService ns;
  ASSERT_EQ(symlink((served_ + "/tiny.urdf").c_str(), (served_ + "/alias.urdf").c_str()), 0);
  std::unique_ptr<testsupport::Process> proc = startLoader(ns, {"--models", served_});
  OpenHRP::ModelLoader_var loader = resolveLoader(ns);
  ASSERT_FALSE(CORBA::is_nil(loader));

  const std::string url = "file://" + served_ + "/tiny.urdf";
  OpenHRP::BodyInfo_var first = loader->getBodyInfo(url.c_str());
  const std::string folder = served_.substr(served_.rfind('/') + 1);
  const std::string spellings[] = {
      "file://" + served_ + "//tiny.urdf", "file://" + served_ + "/./tiny.urdf",
      "file:///" + served_ + "/tiny.urdf", "file://" + served_ + "/../" + folder + "/tiny.urdf",
      "file://" + served_ + "/alias.urdf",
  };
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    OpenHRP::BodyInfo_var info = loader->getBodyInfo(spelling.c_str());
    // An equivalent reference means that the kept model was handed out again, not a second copy.
    EXPECT_TRUE(info->_is_equivalent(first));
  }
  // Many spellings cost no more than one.
  for (int extra = 1; extra <= 2000; ++extra) {
    // From one slash, the plain URL, up to 2000 before the file name.
    const std::string spelling =
        "file://" + served_ + std::string(static_cast<size_t>(extra), '/') + "tiny.urdf";
    OpenHRP::BodyInfo_var info = loader->getBodyInfo(spelling.c_str());
  }
  // 1 + 5 + 2000 calls of getBodyInfo so far, and the file was read for the first one only.
  EXPECT_EQ(servings(*proc, "tiny.urdf"), 1u) << proc->out();

  // loadBodyInfo in any spelling reads the file anew for all of them.
  OpenHRP::BodyInfo_var fresh = loader->loadBodyInfo(spellings[4].c_str());
  EXPECT_FALSE(fresh->_is_equivalent(first));
  OpenHRP::BodyInfo_var again = loader->getBodyInfo(url.c_str());
  EXPECT_TRUE(again->_is_equivalent(fresh));
  EXPECT_EQ(testsupport::exitCode(proc->stop()), 0) << proc->err();
}

// With --cache-mib 1, two of these chains fit among the kept models and a
// third makes the loader forget the one asked for least recently.
TEST_F(Folders, TheKeptModelsStayWithinTheirBoundForgettingTheLeastRecentlyAskedFor) {
  testsupport::NamingService ns;
  for (const char* name : {"a", "b", "c"}) {
    testsupport::writeFile(served_ + "/" + name + ".urdf", testsupport::chainUrdf(1500));
  }
  // The limit is 1 << 20 = 1048576 bytes. For two equal models to fit and three not, each must
  // count for about 350000 to 524288 bytes, or 233 to 349 per link; a change in what a link record
  // counts for may need another chain length.
  std::unique_ptr<testsupport::Process> proc =
      startLoader(ns, {"--models", served_, "--cache-mib", "1"});
  OpenHRP::ModelLoader_var loader = resolveLoader(ns);
  ASSERT_FALSE(CORBA::is_nil(loader));
  const auto get = [&](const char* name) {
    return loader->getBodyInfo(("file://" + served_ + "/" + name + ".urdf").c_str());
  };
  OpenHRP::BodyInfo_var a = get("a");
  OpenHRP::BodyInfo_var b = get("b");
  // Asking for a again leaves b as the one asked for least recently, so loading c drops b and not
  // a.
  OpenHRP::BodyInfo_var a2 = get("a");
  EXPECT_TRUE(a2->_is_equivalent(a));
  OpenHRP::BodyInfo_var c = get("c");

  OpenHRP::LinkInfoSequence_var links = a->links();
  EXPECT_EQ(links->length(), 1500u);
  // Forgetting a model also ends its CORBA object: a client still holding the reference gets
  // OBJECT_NOT_EXIST.
  EXPECT_THROW(OpenHRP::LinkInfoSequence_var gone = b->links(), CORBA::OBJECT_NOT_EXIST);
  EXPECT_NE(proc->out().find("forgetting " + served_ +
                             "/b.urdf to keep the models within 1048576 "
                             "bytes"),
            std::string::npos)
      << proc->out();
  OpenHRP::BodyInfo_var b2 = get("b");
  // The first load and the one after forgetting; the slash keeps other names ending in "b.urdf"
  // out of the count.
  EXPECT_EQ(servings(*proc, "/b.urdf"), 2u) << proc->out();
  EXPECT_EQ(testsupport::exitCode(proc->stop()), 0) << proc->err();
}

// Local clients reach the loader over its Unix-domain socket, as they reach
// every process of ours; the socket goes with the process.
TEST(Transport, TheLoaderServesAUnixSocketInTheUsersFolder) {
  testsupport::NamingService ns;
  const std::string runtime = testsupport::tempDir("loader_runtime");
  // The XDG rules want the runtime folder open to its owner alone.
  ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
  testsupport::ProcessOptions options;
  options.env = {"XDG_RUNTIME_DIR=" + runtime};
  std::unique_ptr<testsupport::Process> proc = startLoader(ns, {}, options);
  // Counts this loader's sockets only; the dash keeps process 12 from matching a name that starts
  // with "123-".
  const std::string prefix = std::to_string(proc->pid()) + "-";
  auto sockets = [&] {
    std::vector<std::string> names;
    // A folder that cannot be opened counts as no sockets, so the last check also holds if the
    // folder is gone.
    if (DIR* dir = opendir((runtime + "/tabrimon").c_str())) {
      while (dirent* e = readdir(dir)) {
        if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0)
          names.push_back(e->d_name);
      }
      closedir(dir);
    }
    return names.size();
  };
  EXPECT_EQ(sockets(), 1u) << proc->err();
  EXPECT_EQ(testsupport::exitCode(proc->stop()), 0) << proc->err();
  EXPECT_EQ(sockets(), 0u);
  testsupport::removeTree(runtime);
}

TEST(Rebinding, TheLoaderBindsAgainInANamingServiceRestartedWithoutItsData) {
  // The port is fixed because the loader keeps using the naming context it got at the start; the
  // new service must answer at the same address.
  const int port = testsupport::freePort();
  std::unique_ptr<testsupport::NamingService> ns(new testsupport::NamingService(port));
  // The default interval of 10 seconds would be as long as the wait below.
  std::unique_ptr<testsupport::Process> proc = startLoader(*ns, {"--naming-update", "0.2"});
  ns.reset();  // stops omniNames and removes its data
  // A separate step: reset(new ...) in one go would start the new service while the old one still
  // held the port.
  ns.reset(new testsupport::NamingService(port));
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        OpenHRP::ModelLoader_var loader = resolveLoader(*ns);
        return !CORBA::is_nil(loader);
      },
      10.0))
      << proc->out() << proc->err();
  // The loader says so once the binding is made, a moment after a client
  // may find it.
  const std::string again =
      "bound as ModelLoader in corbaloc::" + ns->hostPort() + "/NameService again";
  // The closing "again" tells this message from the one printed at the first binding, which is
  // otherwise the same.
  EXPECT_TRUE(
      testsupport::waitFor([&] { return proc->out().find(again) != std::string::npos; }, 5.0))
      << proc->out();

  // A client that comes afterwards loads the model.
  std::istringstream args("-ORBInitRef NameService=corbaloc:iiop:" + ns->hostPort() +
                          "/NameService");
  OpenHRP::BodyPtr body =
      OpenHRP::loadBodyFromModelLoader("file://" MODELS_DIR "/Tabrimon.urdf", args);
  ASSERT_TRUE(body);
  // One for each joint id, 0 to 22.
  EXPECT_EQ(body->numJoints(), 23);
  EXPECT_EQ(testsupport::exitCode(proc->stop()), 0) << proc->err();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // Fetches the ORB the tests used, to shut it down once they are all done.
  CORBA::ORB_var o = orb();
  o->destroy();
  return status;
}
