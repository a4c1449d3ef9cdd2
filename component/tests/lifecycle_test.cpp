// The controller around its cycle: the module entry and profile, the
// component as created (ports, parameters, buffers, gains) and activation
// (the reset of the joint state, the model URL, the working-directory error).
#include "harness.h"

#include <gtest/gtest.h>
#include <rtm/NVUtil.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/process.h"

namespace {

using harness::ControllerProbe;

// The expected default of the model parameter. It already carries a scheme, so the URL test
// further down also uses it as a row that must pass through unchanged.
const char kDefaultModel[] = "file:///home/pirna/misc/hexodrel/vrml/Tabrimon5_camera.wrl";

TEST(Registration, RegistersTheProfileAndCreatesInstancesUnderItsTypeName) {
  // The component is made through the manager by type name, not as a harness probe, so this test
  // covers the module entry and the factory it registers.
  RTC::Manager& manager = harness::manager();
  Tabrimon_controllerInit(&manager);

  const std::map<std::string, std::string> expected = {{"implementation_id", "Tabrimon_controller"},
                                                       {"type_name", "Tabrimon_controller"},
                                                       {"description", "Tabrimon controller"},
                                                       {"version", "1.0.0"},
                                                       {"vendor", "dreska"},
                                                       {"category", "Category"},
                                                       {"activity_type", "PERIODIC"},
                                                       {"kind", "DataFlowComponent"},
                                                       {"max_instance", "0"},
                                                       {"language", "C++"},
                                                       {"lang_type", "compile"}};
  std::vector<coil::Properties> profiles = manager.getFactoryProfiles();
  // The manager may list other factories too, so the profile is looked up by its id. The list is
  // kept in a local because the iterator found here points into it.
  const auto profile =
      std::find_if(profiles.begin(), profiles.end(), [](const coil::Properties& p) {
        return p.getProperty("implementation_id") == "Tabrimon_controller";
      });
  ASSERT_NE(profile, profiles.end());
  // Comparing whole maps makes an added or a missing key fail as well as a changed value.
  std::map<std::string, std::string> actual;
  for (const std::string& key : profile->propertyNames()) actual[key] = profile->getProperty(key);
  EXPECT_EQ(actual, expected);

  ::testing::internal::CaptureStdout();
  // Standard output is captured around creation alone, and the exact comparison means that the
  // initialize banner is all that creation may print there.
  RTC::RTObject_impl* component = manager.createComponent("Tabrimon_controller");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "---------- on Initialize ----------\n");
  ASSERT_NE(component, nullptr);
  EXPECT_STREQ(component->getTypeName(), "Tabrimon_controller");
  EXPECT_STREQ(component->getInstanceName(), "Tabrimon_controller0");

  const harness::PortRow* ports = harness::kPorts;
  // The ports are read through the CORBA reference, the same view that a connecting peer gets.
  RTC::RTObject_var reference = harness::referenceOf(component);
  RTC::PortServiceList_var list = reference->get_ports();
  // The length is asserted because the loop indexes the port table with i. The order counts too:
  // port i must match row i of the table.
  ASSERT_EQ(list->length(), 12u);
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    SCOPED_TRACE(ports[i].name);
    RTC::PortProfile_var profile = list[i]->get_port_profile();
    EXPECT_EQ(std::string(profile->name), std::string("Tabrimon_controller0.") + ports[i].name);
    EXPECT_EQ(NVUtil::toString(profile->properties, "port.port_type"), ports[i].port_type);
    EXPECT_EQ(NVUtil::toString(profile->properties, "dataport.data_type"), ports[i].data_type);
  }
}

TEST(Initialization, SizesEveryBufferWithZerosAndBindsTheParameterDefaults) {
  ControllerProbe* probe = harness::createProbe();
  EXPECT_EQ(probe->m_Pgain, 40000.0);
  EXPECT_EQ(probe->m_Dgain, 100.0);
  EXPECT_EQ(probe->m_str_model_file, kDefaultModel);

  // Rows refer to the probe's live buffers instead of copying them, so they may be used only until
  // the probe is destroyed.
  struct Buffer {
    const char* name;
    const RTC::TimedDoubleSeq& buffer;
    CORBA::ULong length;
  };
  const Buffer buffers[] = {
      {"q_arm_ref_in", probe->m_q_arm_ref_in, 23},  {"q_hand_ref_in", probe->m_q_hand_ref_in, 1},
      {"dq_odv_ref_in", probe->m_dq_odv_ref_in, 4}, {"q_cur_in", probe->m_q_cur_in, 23},
      {"q_cur_out", probe->m_q_cur_out, 23},        {"q_hand_cur_out", probe->m_q_hand_cur_out, 1},
      {"q_camera_out", probe->m_q_camera_out, 23},  {"q_ref_out", probe->m_q_ref_out, 23},
      {"dq_ref_out", probe->m_dq_ref_out, 23},      {"ddq_ref_out", probe->m_ddq_ref_out, 23},
      {"image_out", probe->m_image_out, 307200}};
  for (const Buffer& row : buffers) {
    SCOPED_TRACE(row.name);
    // Fatal, since the loop below would otherwise read past the end of a sequence that is too
    // short. The element check is fatal as well, so a wrong buffer gives one failure and not up to
    // 307200.
    ASSERT_EQ(row.buffer.data.length(), row.length);
    for (CORBA::ULong i = 0; i < row.length; ++i) ASSERT_EQ(row.buffer.data[i], 0.0) << i;
    EXPECT_EQ(row.buffer.tm.sec, 0u);
    EXPECT_EQ(row.buffer.tm.nsec, 0u);
  }
  ASSERT_EQ(probe->m_image_in.data.length(), 307200u);
  for (CORBA::ULong i = 0; i < 307200u; ++i) ASSERT_EQ(probe->m_image_in.data[i], 0) << i;

  // An initializer list cannot hold references, hence the pointers. Comparing with a vector of 23
  // zeros checks size and content in one step.
  for (const std::vector<double>* state :
       {&probe->m_q_cur_prev, &probe->m_q_ref_prev, &probe->m_q_act, &probe->m_q_ref,
        &probe->m_dq_act, &probe->m_dq_ref, &probe->m_q_init}) {
    EXPECT_EQ(*state, std::vector<double>(23, 0.0));
  }
  // No model is loaded before the first activation, and the gain file must not stay open once
  // construction is over.
  EXPECT_FALSE(probe->m_body);
  EXPECT_FALSE(probe->m_gain_file.is_open());
  harness::destroy(probe);
}

// The constructor reads PDgain.dat from the working directory of the moment.
TEST(Initialization, TakesTheGainsFromTheWorkingDirectoryAtConstruction) {
  std::ostringstream file;
  // One line per joint with the P gain, then the D gain: joint 3 gets "13 1.5". The values differ
  // from joint to joint and between columns, so a shifted row or swapped columns would show.
  for (int j = 0; j < 23; ++j) file << 10 + j << " " << 0.5 * j << "\n";
  const std::string with_file = testsupport::tempDir("gains");
  testsupport::writeFile(with_file + "/PDgain.dat", file.str());
  const std::string without_file = testsupport::tempDir("nogains");

  struct Row {
    const char* name;
    std::string dir;
    bool supplied;
    const char* message;
  };
  const Row rows[] = {{"file present", with_file, true, ""},
                      {"no file", without_file, false, "PDgain.dat not found\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::testing::internal::CaptureStderr();
    // The capture has to be running before this call, because the message about a missing file
    // comes out during construction.
    ControllerProbe* probe = harness::createProbe(row.dir);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.message);
    for (int j = 0; j < 23; ++j) {
      // Exact comparison works because whole numbers and halves such as 10.5 survive the trip
      // through text unchanged. Without a file the gains stay zero.
      EXPECT_EQ(probe->m_joint_pgain[j], row.supplied ? 10.0 + j : 0.0) << j;
      EXPECT_EQ(probe->m_joint_dgain[j], row.supplied ? 0.5 * j : 0.0) << j;
    }
    harness::destroy(probe);
  }
  testsupport::removeTree(with_file);
  testsupport::removeTree(without_file);
}

// One controller, activated and driven by injecting samples into its
// in-port buffers (nothing is connected, so a read leaves them as set).
class Activation : public ::testing::Test {
 protected:
  // The order matters: the context is built on the reference, and the reference on the probe.
  void SetUp() override {
    probe_ = harness::createProbe();
    reference_ = harness::referenceOf(probe_);
    context_.reset(new harness::Context(reference_));
  }
  // Brings the component out of the active or error state before it is destroyed, whichever the
  // test ended in. The state is read again for the second check, so a deactivation that ends in an
  // error is also reset.
  void TearDown() override {
    if (context_->state() == RTC::ACTIVE_STATE) context_->deactivate();
    if (context_->state() == RTC::ERROR_STATE) context_->reset();
    harness::destroy(probe_);
  }

  void setCurrent(const std::vector<double>& values) { set(probe_->m_q_cur_in, values); }
  void setReference(const std::vector<double>& values) { set(probe_->m_q_arm_ref_in, values); }

  // Activates with stdout and stderr captured.
  RTC::ReturnCode_t activate(std::string& out, std::string& err) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const RTC::ReturnCode_t result = context_->activate();
    err = ::testing::internal::GetCapturedStderr();
    out = ::testing::internal::GetCapturedStdout();
    return result;
  }

  // Resizes the sequence to the sample, so a test can hand over more or fewer entries than the 23
  // joints.
  static void set(RTC::TimedDoubleSeq& buffer, const std::vector<double>& values) {
    buffer.data.length(static_cast<CORBA::ULong>(values.size()));
    for (CORBA::ULong i = 0; i < values.size(); ++i) buffer.data[i] = values[i];
  }

  ControllerProbe* probe_ = nullptr;
  RTC::RTObject_var reference_;
  std::unique_ptr<harness::Context> context_;
};

TEST_F(Activation, SeedsTheJointStateFromTheCurrentAnglesWhateverCameBefore) {
  std::string out;
  std::string err;
  ASSERT_EQ(activate(out, err), RTC::RTC_OK);
  // A few cycles leave targets, outputs and base bookkeeping behind.
  setReference(harness::joints({0.5, 0.25, 0.125, 0, 10, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
  setCurrent(harness::joints({0.1, 0.1, 0.1, 0.1, 0.1}));
  context_->tick(3);
  // Saved rather than predicted: the test only claims that the second activation leaves this
  // vector alone.
  const std::vector<double> init = probe_->m_q_init;
  ASSERT_EQ(context_->deactivate(), RTC::RTC_OK);

  // Two entries more than there are joints. The last one used is entry 22 with 0.23; 0.24 and 0.25
  // must be ignored.
  std::vector<double> current(25);
  for (int i = 0; i < 25; ++i) current[i] = 0.01 * (i + 1);
  setCurrent(current);
  // Nonzero marks in both outputs, so the zero checks below prove a reset whatever the cycles
  // wrote.
  probe_->m_dq_ref_out.data[4] = 7.0;
  probe_->m_ddq_ref_out.data[5] = 7.0;
  ASSERT_EQ(activate(out, err), RTC::RTC_OK);
  EXPECT_EQ(out, "---------- on Activated ----------\n");
  EXPECT_EQ(context_->state(), RTC::ACTIVE_STATE);

  const std::vector<double> first(current.begin(), current.begin() + 23);
  EXPECT_EQ(probe_->m_q_cur_prev, first);
  EXPECT_EQ(probe_->m_q_act, first);
  // Only the actual and previous current angles are seeded from the sample; the targets go to
  // zero.
  EXPECT_EQ(probe_->m_q_ref, std::vector<double>(23, 0.0));
  EXPECT_EQ(probe_->m_q_ref_prev, std::vector<double>(23, 0.0));
  for (CORBA::ULong i = 0; i < 23; ++i) {
    EXPECT_EQ(probe_->m_dq_ref_out.data[i], 0.0) << i;
    EXPECT_EQ(probe_->m_ddq_ref_out.data[i], 0.0) << i;
  }
  // Left as the cycles left them.
  EXPECT_EQ(probe_->m_q_init, init);
  // These are the first three entries of the reference set before the cycles. They are binary
  // fractions, so exact comparison is sound.
  EXPECT_EQ(probe_->m_base_x_prev, 0.5);
  EXPECT_EQ(probe_->m_base_y_prev, 0.25);
  EXPECT_EQ(probe_->m_base_th_prev, 0.125);
}

TEST_F(Activation, FailsAtTheFirstMissingEntryOfAShortCurrentAngleSample) {
  std::vector<double> current(20);
  for (int i = 0; i < 20; ++i) current[i] = 0.01 * (i + 1);
  setCurrent(current);
  std::string out;
  std::string err;
  activate(out, err);
  // The return code of the activation is not checked; the outcome is read from the context's state
  // after one more tick.
  context_->tick();
  EXPECT_EQ(context_->state(), RTC::ERROR_STATE);
  EXPECT_EQ(out, "");
  for (int i = 0; i < 23; ++i) {
    // Entries are stored one by one until the first missing one, so 0 to 19 hold the sample (0.01
    // to 0.20) and 20 to 22 keep the zeros of a new probe.
    EXPECT_EQ(probe_->m_q_act[i], i < 20 ? current[i] : 0.0) << i;
    EXPECT_EQ(probe_->m_q_cur_prev[i], i < 20 ? current[i] : 0.0) << i;
  }
}

// The model URL names the model file; the tests name files that no loader
// has, so every activation reports the URL in its failure line.
TEST_F(Activation, ComposesTheModelUrlAndReportsAModelThatCannotBeLoaded) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  struct Row {
    const char* model_file;
    std::string url;
  };
  // A relative name is joined to the working directory, and an empty one leaves the directory with
  // its closing slash. An absolute path only gains the scheme, which gives three slashes in a row,
  // and a name that has a scheme already stays as it is.
  const Row rows[] = {{"robot_absent.wrl", "file://" + here + "/robot_absent.wrl"},
                      {"models/robot_absent.wrl", "file://" + here + "/models/robot_absent.wrl"},
                      {"", "file://" + here + "/"},
                      {"/nowhere/robot_absent.wrl", "file:///nowhere/robot_absent.wrl"},
                      {kDefaultModel, kDefaultModel},
                      {"model://robot_absent", "model://robot_absent"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model_file);
    probe_->m_str_model_file = row.model_file;
    std::string out;
    std::string err;
    // A model that cannot be loaded does not fail the activation: the component becomes active
    // without a body.
    EXPECT_EQ(activate(out, err), RTC::RTC_OK);
    EXPECT_EQ(context_->state(), RTC::ACTIVE_STATE);
    // The newline in the searched text pins the end of the URL; without it the empty name's row
    // would also match a longer URL in the same directory.
    EXPECT_NE(err.find("ModelLoader couldn't load " + row.url + "\n"), std::string::npos) << err;
    EXPECT_EQ(out, "---------- on Activated ----------\n");
    EXPECT_FALSE(probe_->m_body);
    context_->deactivate();
  }
}

TEST_F(Activation, FailsWhenTheWorkingDirectoryCannotBeObtained) {
  const std::string gone = testsupport::tempDir("gone");
  // The process steps into the directory and then removes it. Linux allows this, and getcwd fails
  // with ENOENT from then on.
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  setCurrent(harness::joints({0.25}));
  std::string out;
  std::string err;
  activate(out, err);
  // The working directory belongs to the whole process, so it is restored before the checks; later
  // tests would otherwise start in the removed directory.
  ASSERT_EQ(::chdir(harness::startDir().c_str()), 0);
  context_->tick();

  EXPECT_EQ(context_->state(), RTC::ERROR_STATE);
  EXPECT_NE(err.find("getcwd: No such file or directory\n"), std::string::npos) << err;
  // The activation stops at the failed getcwd: no load is tried, and the activated banner is not
  // printed.
  EXPECT_EQ(err.find("ModelLoader"), std::string::npos) << err;
  EXPECT_EQ(out, "");
  EXPECT_EQ(probe_->m_q_act[0], 0.25);  // the reset came first
}

}  // namespace
