// The model-loader process as its clients meet it: it serves the files under
// its model folders and nothing else, and keeps its name bound when the
// naming service comes back without its data.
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
#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace {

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
const char kSecretEnv[] = "LOADER_TEST_TOKEN=ENV-SECRET-0815";

CORBA::ORB_ptr orb() {
  int argc = 0;
  return CORBA::ORB_init(argc, nullptr);
}

// The loader bound in ns, or nil.
OpenHRP::ModelLoader_ptr resolveLoader(const testsupport::NamingService& ns) {
  try {
    CORBA::ORB_var o = orb();
    CORBA::Object_var obj = o->string_to_object(ns.corbaloc().c_str());
    CosNaming::NamingContext_var cxt = CosNaming::NamingContext::_narrow(obj);
    CORBA::Object_var bound = cxt->resolve(testsupport::modelLoaderName());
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
  EXPECT_TRUE(bound) << proc->err();
  return proc;
}

// The description of the refusal, or "" when the URL was served.
std::string refusalOf(OpenHRP::ModelLoader_ptr loader, const std::string& url) {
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
    testsupport::writeFile(outside_ + "/tiny.urdf", kGood);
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
  std::unique_ptr<testsupport::Process> proc =
      startLoader(ns, {"--models", served_, "--models", MODELS_DIR}, options);
  OpenHRP::ModelLoader_var loader = resolveLoader(ns);
  ASSERT_FALSE(CORBA::is_nil(loader));

  EXPECT_EQ(refusalOf(loader, "file://" + served_ + "/tiny.urdf"), "");
  EXPECT_EQ(refusalOf(loader, "file://" MODELS_DIR "/Tabrimon.urdf"), "");

  const std::string folderRule = "is refused: only files under the served model folders are served";
  const std::string outsideName = outside_.substr(outside_.rfind('/') + 1);
  struct Row {
    const char* name;
    std::string url;
    std::string rule;
  };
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
    EXPECT_EQ(why.find("'" + row.url + "' " + row.rule), 0u) << why;
    for (const char* secret : {kSecret, "ENV-SECRET", "root:"}) {
      EXPECT_EQ(why.find(secret), std::string::npos) << why;
    }
  }

  // Files under the folders: a parse error names the file and the line, not
  // the text; a missing file is said to be missing.
  const std::string notes = refusalOf(loader, "file://" + served_ + "/notes.urdf");
  EXPECT_EQ(notes, served_ + "/notes.urdf: line 1: malformed XML (XML_ERROR_PARSING_TEXT)");
  const std::string none = refusalOf(loader, "file://" + served_ + "/none.urdf");
  EXPECT_EQ(none, "'file://" + served_ + "/none.urdf': No such file or directory");

  // Nothing of the refused files reached the loader's own output either.
  EXPECT_EQ(proc->err().find(kSecret), std::string::npos) << proc->err();
  EXPECT_EQ(testsupport::exitCode(proc->stop()), 0) << proc->err();
}

TEST_F(Folders, ServesTheWorkingDirectoryAndTheShippedModelsByDefault) {
  testsupport::NamingService ns;
  testsupport::ProcessOptions options;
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
  testsupport::Process proc({MODEL_LOADER, "--naming", ns.hostPort(), "--models", served_ + "/no"});
  EXPECT_EQ(testsupport::exitCode(proc.wait(10.0)), 2);
  EXPECT_NE(proc.err().find(served_ + "/no is not a folder"), std::string::npos) << proc.err();
}

TEST(Rebinding, TheLoaderBindsAgainInANamingServiceRestartedWithoutItsData) {
  const int port = testsupport::freePort();
  std::unique_ptr<testsupport::NamingService> ns(new testsupport::NamingService(port));
  std::unique_ptr<testsupport::Process> proc = startLoader(*ns, {"--naming-update", "0.2"});
  ns.reset();  // stops omniNames and removes its data
  ns.reset(new testsupport::NamingService(port));
  EXPECT_TRUE(testsupport::waitFor(
      [&] {
        OpenHRP::ModelLoader_var loader = resolveLoader(*ns);
        return !CORBA::is_nil(loader);
      },
      10.0))
      << proc->out() << proc->err();
  EXPECT_NE(proc->out().find("bound as ModelLoader in corbaloc::" + ns->hostPort() +
                             "/NameService again"),
            std::string::npos)
      << proc->out();

  // A client that comes afterwards loads the model.
  std::istringstream args("-ORBInitRef NameService=corbaloc:iiop:" + ns->hostPort() +
                          "/NameService");
  OpenHRP::BodyPtr body =
      OpenHRP::loadBodyFromModelLoader("file://" MODELS_DIR "/Tabrimon.urdf", args);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->numJoints(), 23);
  EXPECT_EQ(testsupport::exitCode(proc->stop()), 0) << proc->err();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  CORBA::ORB_var o = orb();
  o->destroy();
  return status;
}
