// Activation loads the robot model through the model-loader service, found
// in the naming service on 127.0.0.1:2809 (this test holds that port). The
// loader runs in the controller's working directory and serves its files.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/model_loader.h"
#include "testsupport/models.h"
#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace {

// A model loader bound in naming, serving the controller's working
// directory with the robot's model in it; nullptr when it does not come up.
std::unique_ptr<testsupport::Process> startLoader(const testsupport::NamingService& naming,
                                                  const std::vector<std::string>& extra = {}) {
  testsupport::writeFile(harness::startDir() + "/Tabrimon.urdf",
                         testsupport::readFile(MODELS_DIR "/Tabrimon.urdf"));
  testsupport::ProcessOptions options;
  options.cwd = harness::startDir();
  bool bound = false;
  std::unique_ptr<testsupport::Process> loader =
      testsupport::startModelLoader(MODEL_LOADER_PATH, naming, extra, &bound, options, 20);
  EXPECT_TRUE(bound) << loader->err();
  if (!bound) loader.reset();
  return loader;
}

TEST(ModelLoad, LoadsTheModelThatTheUrlNamesAndReportsOneThatFails) {
  testsupport::NamingService naming(2809);
  const std::unique_ptr<testsupport::Process> loader = startLoader(naming);
  ASSERT_TRUE(loader);

  harness::ControllerProbe* probe = harness::createProbe();
  RTC::RTObject_var reference = harness::referenceOf(probe);
  harness::Context context(reference);
  struct Row {
    std::string model_file;
    bool loads;
  };
  // A failed load after a good one leaves no model behind; a file outside
  // the loader's folders is refused without a word of its content.
  const Row rows[] = {{"Tabrimon.urdf", true},
                      {"Tabrimon_absent.urdf", false},
                      {"Tabrimon.urdf", true},
                      {"file:///home/pirna/misc/hexodrel/vrml/Tabrimon5_camera.wrl", false},
                      {"Tabrimon.urdf", true},
                      {"../../../../../../../../etc/passwd", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model_file);
    probe->m_str_model_file = row.model_file;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(context.activate(), RTC::RTC_OK);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(context.state(), RTC::ACTIVE_STATE);
    ASSERT_EQ(static_cast<bool>(probe->m_body), row.loads) << err;
    EXPECT_EQ(err.find("ModelLoader couldn't load ") == std::string::npos, row.loads) << err;
    EXPECT_EQ(err.find("root:"), std::string::npos) << err;
    if (row.loads) {
      EXPECT_EQ(probe->m_body->modelName, "Tabrimon");
      EXPECT_EQ(probe->m_body->numJoints(), 23);
    }
    context.deactivate();
  }
  harness::destroy(probe);
}

// omniNames restarted with the data it kept still names the loader; the
// controller's next activation reaches it although the connection it had to
// the naming service died with the old omniNames.
TEST(ModelLoad, TheFirstActivationAfterANamingRestartWithItsOldDataLoadsTheModel) {
  testsupport::NamingService naming(2809);
  // The binding that the restarted naming service holds is the one it kept,
  // not one the loader makes again.
  const std::unique_ptr<testsupport::Process> loader =
      startLoader(naming, {"--naming-update", "0"});
  ASSERT_TRUE(loader);

  harness::ControllerProbe* probe = harness::createProbe();
  RTC::RTObject_var reference = harness::referenceOf(probe);
  harness::Context context(reference);
  probe->m_str_model_file = "Tabrimon.urdf";
  for (const char* when : {"before the restart", "after the restart"}) {
    SCOPED_TRACE(when);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(context.activate(), RTC::RTC_OK);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(probe->m_body) << err;
    EXPECT_EQ(err.find("ModelLoader couldn't load"), std::string::npos) << err;
    context.deactivate();
    probe->m_body = nullptr;
    naming.restart();
  }
  harness::destroy(probe);
}

// A chain is as deep as it is long: the controller builds the longest one a
// BodyInfo can number on its context's thread, and the loader refuses a
// longer one, or one its message limit cannot carry, in words that say so.
TEST(ModelLoad, ChainsUpToTheLongestALoaderServesActivateAndLongerOnesAreRefused) {
  testsupport::NamingService naming(2809);
  harness::ControllerProbe* probe = harness::createProbe();
  RTC::RTObject_var reference = harness::referenceOf(probe);
  harness::Context context(reference);
  struct Row {
    int links;
    const char* max_message;  // the loader's giopMaxMsgSize
    const char* refusal;      // "" when the model loads
  };
  const Row rows[] = {
      {20000, "16777216", ""},
      {32767, "16777216", ""},
      {32768, "16777216", "the model has 32768 links, more than the 32767 that a BodyInfo's"},
      {7084, "2097152", ""},
      {7085, "2097152",
       "bytes, more than a reply under this loader's message limit "
       "(giopMaxMsgSize 2097152 bytes) can carry"},
  };
  for (const Row& row : rows) {
#ifdef __SANITIZE_THREAD__
    // Under ThreadSanitizer the loader reads a model of 20000 links in
    // longer than the client's call limit; the other builds run these rows.
    if (row.links > 10000) continue;
#endif
    SCOPED_TRACE(std::to_string(row.links) + " links, giopMaxMsgSize " + row.max_message);
    const std::string file = "chain" + std::to_string(row.links) + ".urdf";
    testsupport::writeFile(harness::startDir() + "/" + file, testsupport::chainUrdf(row.links));
    const std::unique_ptr<testsupport::Process> loader =
        startLoader(naming, {"-ORBgiopMaxMsgSize", row.max_message});
    ASSERT_TRUE(loader);

    probe->m_str_model_file = file;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(context.activate(), RTC::RTC_OK);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(context.state(), RTC::ACTIVE_STATE);
    const bool loads = std::string(row.refusal).empty();
    ASSERT_EQ(static_cast<bool>(probe->m_body), loads) << err;
    if (loads) {
      EXPECT_EQ(probe->m_body->numLinks(), row.links);
      EXPECT_EQ(probe->m_body->link(row.links - 1)->name, "l" + std::to_string(row.links - 1));
    } else {
      EXPECT_NE(err.find("the model loader refused"), std::string::npos) << err;
      EXPECT_NE(err.find(row.refusal), std::string::npos) << err;
    }
    context.deactivate();
    probe->m_body = nullptr;
    EXPECT_EQ(testsupport::exitCode(loader->stop()), 0) << loader->err();
    std::remove((harness::startDir() + "/" + file).c_str());
  }
  harness::destroy(probe);
}

}  // namespace
