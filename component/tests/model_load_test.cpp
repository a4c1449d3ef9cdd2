// Activation loads the robot model through the model-loader service, found
// in the naming service on 127.0.0.1:2809 (this test holds that port). The
// loader runs in the controller's working directory and serves its files.
#include "harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testsupport/model_loader.h"
#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace {

TEST(ModelLoad, LoadsTheModelThatTheUrlNamesAndReportsOneThatFails) {
  testsupport::NamingService naming(2809);
  testsupport::ProcessOptions options;
  options.cwd = harness::startDir();
  bool bound = false;
  std::unique_ptr<testsupport::Process> loader =
      testsupport::startModelLoader(MODEL_LOADER_PATH, naming, {}, &bound, options, 20);
  ASSERT_TRUE(bound) << loader->err();
  testsupport::writeFile(harness::startDir() + "/Tabrimon.urdf",
                         testsupport::readFile(MODELS_DIR "/Tabrimon.urdf"));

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

}  // namespace
