#include "Tabrimon_controller.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>

#include <hrpModel/ModelLoaderUtil.h>

#include "gain_file.h"
#include "log_files.h"
#include "log_line.h"

namespace {

constexpr int kJoints = 23;
constexpr CORBA::ULong kImageEntries = 640 * 480;

// Bound of the current angles of joints 2 to 19 and of every output, rad.
constexpr double kAngleBound = 3.14;
// Largest move of a first-arm joint that the cycle accepts, rad.
constexpr double kStepLimit = 0.3;
// The period that every finite difference assumes, and the hold counter's
// advance per held cycle.
constexpr double kCycleTime = 0.001;
// The hold counter's end: 50 cycles of kCycleTime.
constexpr double kHoldEnd = 0.05;
// Drive term of a base wheel: (kHeadingFactor * dth +- dx or dy) / kDriveDivisor.
constexpr double kHeadingFactor = 0.2495;
constexpr double kDriveDivisor = -0.1;

// The naming service that the model loader is looked up in.
const char kLoaderArgs[] = "-ORBInitRef NameService=corbaloc:iiop:127.0.0.1:2809/NameService";

// Degrees and radians convert with the factor 3.1415 in place of pi, on
// both the reference and the report. Every formula of the cycle runs its
// operations in the order written here and below, so that its results,
// the sign of a NaN included, match a reference run bit for bit; the
// component is built without contraction into fused multiply-adds.
double toRadians(double degrees) { return degrees / 180 * 3.1415; }
double toDegrees(double radians) { return radians / 3.1415 * 180; }

// False for NaN as well.
bool within(double value, double bound) { return value >= -bound && value <= bound; }

// The start-up hold is counted once per process, over all instances.
std::mutex hold_mutex;
double init_pose_count = 0.0;  // guarded by hold_mutex

// Sets the sequence's length and its entries to 0.
template <class Sequence>
void sizeBuffer(Sequence& sequence, CORBA::ULong length) {
  sequence.length(length);
  for (CORBA::ULong i = 0; i < length; ++i) sequence[i] = 0;
}

// The model's URL: a name that carries a scheme is a URL already, an
// absolute path names a local file, and any other name a file in the
// working directory.
std::string modelUrl(const char* working_dir, const std::string& name) {
  if (name.find("://") != std::string::npos) return name;
  if (!name.empty() && name[0] == '/') return "file://" + name;
  std::ostringstream url;
  url << "file://" << working_dir << "/" << name;
  return url.str();
}

}  // namespace

// The buffers are value-initialised, so their time stamps are 0; the
// component never sets them.
Tabrimon_controller::Tabrimon_controller(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_Pgain(0.0),
      m_Dgain(0.0),
      m_q_arm_ref_in(),
      m_q_arm_ref_inPort("q_arm_ref_in", m_q_arm_ref_in),
      m_q_hand_ref_in(),
      m_q_hand_ref_inPort("q_hand_ref_in", m_q_hand_ref_in),
      m_dq_odv_ref_in(),
      m_dq_odv_ref_inPort("dq_odv_ref_in", m_dq_odv_ref_in),
      m_q_cur_in(),
      m_q_cur_inPort("q_cur_in", m_q_cur_in),
      m_image_in(),
      m_image_inPort("image_in", m_image_in),
      m_q_cur_out(),
      m_q_cur_outPort("q_cur_out", m_q_cur_out),
      m_q_hand_cur_out(),
      m_q_hand_cur_outPort("q_hand_cur_out", m_q_hand_cur_out),
      m_q_camera_out(),
      m_q_camera_outPort("q_camera_out", m_q_camera_out),
      m_q_ref_out(),
      m_q_ref_outPort("q_ref_out", m_q_ref_out),
      m_dq_ref_out(),
      m_dq_ref_outPort("dq_ref_out", m_dq_ref_out),
      m_ddq_ref_out(),
      m_ddq_ref_outPort("ddq_ref_out", m_ddq_ref_out),
      m_image_out(),
      m_image_outPort("image_out", m_image_out),
      m_joint_pgain(new double[kJoints]),
      m_joint_dgain(new double[kJoints]),
      m_q_cur_prev(kJoints, 0.0),
      m_q_ref_prev(kJoints, 0.0),
      m_q_act(kJoints, 0.0),
      m_q_ref(kJoints, 0.0),
      m_dq_act(kJoints, 0.0),
      m_dq_ref(kJoints, 0.0),
      m_q_init(kJoints, 0.0),
      m_q_ref_out_prev(kJoints, 0.0),
      m_q_init_taken(false),
      m_base_dx(0.0),
      m_base_dy(0.0),
      m_base_dth(0.0),
      m_base_x_prev(0.0),
      m_base_y_prev(0.0),
      m_base_th_prev(0.0) {
  tabrimon::readGainFile(m_gain_file, m_joint_pgain.get(), m_joint_dgain.get());
}

Tabrimon_controller::~Tabrimon_controller() {}

RTC::ReturnCode_t Tabrimon_controller::onInitialize() {
  addInPort("q_arm_ref_in", m_q_arm_ref_inPort);
  addInPort("q_hand_ref_in", m_q_hand_ref_inPort);
  addInPort("dq_odv_ref_in", m_dq_odv_ref_inPort);
  addInPort("q_cur_in", m_q_cur_inPort);
  addInPort("image_in", m_image_inPort);
  addOutPort("q_cur_out", m_q_cur_outPort);
  addOutPort("q_hand_cur_out", m_q_hand_cur_outPort);
  addOutPort("q_camera_out", m_q_camera_outPort);
  addOutPort("q_ref_out", m_q_ref_outPort);
  addOutPort("dq_ref_out", m_dq_ref_outPort);
  addOutPort("ddq_ref_out", m_ddq_ref_outPort);
  addOutPort("image_out", m_image_outPort);

  bindParameter("Pgain", m_Pgain, "40000");
  bindParameter("Dgain", m_Dgain, "100");
  bindParameter("str_model_file", m_str_model_file,
                "file:///home/pirna/misc/hexodrel/vrml/Tabrimon5_camera.wrl");

  sizeBuffer(m_q_arm_ref_in.data, kJoints);
  sizeBuffer(m_q_hand_ref_in.data, 1);
  sizeBuffer(m_dq_odv_ref_in.data, 4);
  sizeBuffer(m_q_cur_in.data, kJoints);
  sizeBuffer(m_image_in.data, kImageEntries);
  sizeBuffer(m_q_cur_out.data, kJoints);
  sizeBuffer(m_q_hand_cur_out.data, 1);
  sizeBuffer(m_q_camera_out.data, kJoints);
  sizeBuffer(m_q_ref_out.data, kJoints);
  sizeBuffer(m_dq_ref_out.data, kJoints);
  sizeBuffer(m_ddq_ref_out.data, kJoints);
  sizeBuffer(m_image_out.data, kImageEntries);

  std::cout << "---------- on Initialize ----------" << std::endl;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Tabrimon_controller::onActivated(RTC::UniqueId ec_id) {
  m_q_arm_ref_inPort.read();
  m_q_cur_inPort.read();
  for (int i = 0; i < kJoints; ++i) {
    m_q_cur_prev[i] = m_q_cur_in.data[i];
    m_q_ref_prev[i] = 0;
    m_q_act[i] = m_q_cur_in.data[i];
    m_q_ref[i] = 0;
    m_dq_ref_out.data[i] = 0;
    m_ddq_ref_out.data[i] = 0;
  }

  char working_dir[4096];
  if (getcwd(working_dir, sizeof working_dir) == NULL) {
    std::perror("getcwd");
    return RTC::RTC_ERROR;
  }
  const std::string url = modelUrl(working_dir, m_str_model_file);
  std::istringstream loader_args(kLoaderArgs);
  m_body = OpenHRP::loadBodyFromModelLoader(url.c_str(), loader_args);
  if (!m_body) std::cerr << "ModelLoader couldn't load " << url << std::endl;

  std::cout << "---------- on Activated ----------" << std::endl;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Tabrimon_controller::onExecute(RTC::UniqueId ec_id) {
  m_q_arm_ref_inPort.read();
  m_q_cur_inPort.read();
  if (!currentAnglesInRange()) return RTC::RTC_OK;
  mapReference();
  try {
    holdStartupPose();
    limitFirstArmStep();
    m_q_ref[9] = m_q_ref_prev[9];
    updateJoints();
    updateBase();
  } catch (...) {
    std::cerr << "an error occured" << std::endl;
    runFallbackLaw();
  }
  m_q_hand_cur_out.data[0] = m_q_act[9];
  guardOutputRange();
  reportCurrentAngles();
  publish();
  writeLogs();
  return RTC::RTC_OK;
}

// Index errors of the sequences below (a sample shorter than the layout)
// pass to the caller unless the guarded block of onExecute catches them.

bool Tabrimon_controller::currentAnglesInRange() const {
  for (CORBA::ULong i = 2; i <= 19; ++i) {
    if (!within(m_q_cur_in.data[i], kAngleBound)) return false;
  }
  return true;
}

// Operator layout to joint layout, degrees to radians. Entry 4 drives the
// coupled pair 0 and 1, entries 6 to 12 the first arm, 13 to 19 the second
// arm and 20 joint 22.
void Tabrimon_controller::mapReference() {
  const auto& ref = m_q_arm_ref_in.data;
  // The factor -3.1415, not a negation: a NaN keeps the sign it gives.
  m_q_ref[0] = ref[4] / 180 * -3.1415 / 3;
  m_q_ref[1] = ref[4] / 180 * 3.1415 * 4 / 3;
  for (int j = 2; j <= 8; ++j) m_q_ref[j] = toRadians(ref[j + 4]);
  for (int j = 10; j <= 16; ++j) m_q_ref[j] = toRadians(ref[j + 3]);
  m_q_ref[22] = toRadians(ref[20]);
  // Entry 21 drives no joint, but a reference without it is refused.
  static_cast<void>(ref[21]);
}

// The first 50 cycles of the process hold both arms. Each instance holds
// them at the pose that its own first held cycle found: with one instance,
// the first cycle of the process.
void Tabrimon_controller::holdStartupPose() {
  std::lock_guard<std::mutex> lock(hold_mutex);
  if (init_pose_count >= kHoldEnd) return;
  if (!m_q_init_taken) {
    for (int i = 0; i < kJoints; ++i) m_q_init[i] = m_q_cur_in.data[i];
    m_q_init_taken = true;
  }
  for (int j = 2; j <= 8; ++j) m_q_ref[j] = m_q_init[j];
  for (int j = 10; j <= 16; ++j) m_q_ref[j] = m_q_init[j];
  init_pose_count += kCycleTime;
}

// The first arm (joints 2 to 8) keeps its previous targets when one of its
// joints would move too far.
void Tabrimon_controller::limitFirstArmStep() {
  for (int j = 2; j <= 8; ++j) {
    if (!within(m_q_ref[j] - m_q_cur_in.data[j], kStepLimit)) {
      std::copy(m_q_ref_prev.begin() + 2, m_q_ref_prev.begin() + 9, m_q_ref.begin() + 2);
    }
  }
}

void Tabrimon_controller::updateJoints() {
  for (int j = 0; j < kJoints; ++j) {
    m_q_act[j] = m_q_cur_in.data[j];
    m_dq_ref[j] = (m_q_ref[j] - m_q_ref_prev[j]) / kCycleTime;
    m_dq_act[j] = (m_q_act[j] - m_q_cur_prev[j]) / kCycleTime;
    m_q_ref_prev[j] = m_q_ref[j];
    m_q_cur_prev[j] = m_q_act[j];
    m_q_ref_out.data[j] = m_q_ref[j];
    m_ddq_ref_out.data[j] = 0;
    m_dq_ref_out.data[j] = 0;
  }
}

// The drive joints 18 to 21 take the change of the base pose in this cycle
// (not divided by the period), scaled by their P gains.
void Tabrimon_controller::updateBase() {
  const auto& ref = m_q_arm_ref_in.data;
  m_base_dx = ref[0] - m_base_x_prev;
  m_base_dy = ref[1] - m_base_y_prev;
  m_base_dth = ref[2] - m_base_th_prev;
  m_base_x_prev = ref[0];
  m_base_y_prev = ref[1];
  m_base_th_prev = ref[2];

  const double turn = kHeadingFactor * m_base_dth;
  m_dq_ref[18] = (turn + m_base_dy) / kDriveDivisor;
  m_dq_ref[19] = (turn + m_base_dx) / kDriveDivisor;
  m_dq_ref[20] = (turn - m_base_dy) / kDriveDivisor;
  m_dq_ref[21] = (turn - m_base_dx) / kDriveDivisor;
  for (int j = 18; j <= 21; ++j) m_q_ref_out.data[j] = m_dq_ref[j] * m_joint_pgain[j];
}

// PD law on the previous targets, with the drive joints stopped.
void Tabrimon_controller::runFallbackLaw() {
  for (int e = 0; e < kJoints; ++e) {
    m_q_ref[e] = m_q_ref_prev[e];
    m_q_act[e] = m_q_cur_in.data[e];
    m_dq_ref[e] = (m_q_ref[e] - m_q_ref_prev[e]) / kCycleTime;
    m_dq_act[e] = (m_q_act[e] - m_q_cur_prev[e]) / kCycleTime;
    m_q_ref_prev[e] = m_q_ref[e];
    m_q_cur_prev[e] = m_q_act[e];
    m_q_ref_out.data[e] = (m_q_ref[e] - m_q_act[e]) * m_joint_pgain[e] +
                          (m_dq_ref[e] - m_dq_act[e]) * m_joint_dgain[e];
  }
  for (int j = 18; j <= 21; ++j) m_q_ref_out.data[j] = 0;
}

// An output beyond the bound (or NaN) replaces all outputs by the current
// angles as received. A current angle that is not finite (possible at the
// joints that the in-range test leaves out) is never sent as a command: its
// entry repeats the last command sent instead.
void Tabrimon_controller::guardOutputRange() {
  for (int k = 0; k < kJoints; ++k) {
    if (!within(m_q_ref_out.data[k], kAngleBound)) {
      for (int i = 0; i < kJoints; ++i) {
        const double current = m_q_cur_in.data[i];
        m_q_ref_out.data[i] = std::isfinite(current) ? current : m_q_ref_out_prev[i];
      }
    }
  }
}

// Joint layout to operator layout, radians to degrees; the base pose and
// entries 3 and 21 read 0.
void Tabrimon_controller::reportCurrentAngles() {
  auto& report = m_q_cur_out.data;
  report[3] = 0;
  report[4] = toDegrees(m_q_act[0] + m_q_act[1]);
  for (int j = 2; j <= 8; ++j) report[j + 4] = toDegrees(m_q_act[j]);
  for (int j = 10; j <= 16; ++j) report[j + 3] = toDegrees(m_q_act[j]);
  report[20] = toDegrees(m_q_act[22]);
  report[21] = 0;
  report[0] = 0;
  report[1] = 0;
  report[2] = 0;
}

void Tabrimon_controller::publish() {
  m_q_ref_outPort.write();
  for (int i = 0; i < kJoints; ++i) m_q_ref_out_prev[i] = m_q_ref_out.data[i];
  m_dq_ref_outPort.write();
  m_ddq_ref_outPort.write();
  m_q_cur_outPort.write();
  m_q_hand_cur_outPort.write();
  m_image_outPort.write();
  m_q_camera_outPort.write();
}

// Each line is formatted whole before it is written: a reference without
// entry 22 leaves the cycle here with no line in any log.
void Tabrimon_controller::writeLogs() {
  char line[tabrimon::kLogLineMax];
  ofs1.writeLine(line, tabrimon::formatLogLine(line, m_q_arm_ref_in.data));
  ofs2.writeLine(line, tabrimon::formatLogLine(line, m_q_ref));
  ofs3.writeLine(line, tabrimon::formatLogLine(line, m_q_cur_out.data));
  ofs4.writeLine(line, tabrimon::formatLogLine(line, m_q_act));
  ofs5.writeLine(line, tabrimon::formatLogLine(line, m_q_ref_out.data));
}
