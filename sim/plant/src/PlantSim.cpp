/*
 * Runs a joint-space plant as an RT component that exchanges samples with a controller. Activation
 * ends any earlier run, sets up the new one, publishes the state at time zero and starts a thread
 * in drive(); onExecute() makes a step whenever stepping_ is set. A step ticks the controller in
 * lock-step mode, takes the targets that have arrived, integrates the plant and publishes the new
 * state, which the next tick works on. step_mutex_ covers a whole step in onExecute(), while
 * mutex_ guards the run's status and the copied base pose.
 */
#include "PlantSim.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include <rtm/Manager.h>

namespace plant {

namespace {

// Keys and values alternate, and the last entry ends the list, so a new property needs both
// strings and goes before it.
const char* const kSpec[] = {"implementation_id",
                             "PlantSim",
                             "type_name",
                             "PlantSim",
                             "description",
                             "Joint-space plant simulator",
                             "version",
                             "1.0.0",
                             "vendor",
                             "tabrimon",
                             "category",
                             "Simulator",
                             "activity_type",
                             "PERIODIC",
                             "kind",
                             "DataFlowComponent",
                             "max_instance",
                             "1",
                             "language",
                             "C++",
                             "lang_type",
                             "compile",
                             ""};

// Splits seconds into whole seconds and nanoseconds: 2.25 becomes sec 2 and nsec 250000000.
// Expects t not to be negative, as sec is unsigned.
void stamp(RTC::Time& tm, double t) {
  const double sec = std::floor(t);
  tm.sec = static_cast<CORBA::ULong>(sec);
  tm.nsec = static_cast<CORBA::ULong>((t - sec) * 1e9);
}

// Reads every sample waiting on the port; returns how many there were.
template <class Port>
std::uint64_t drain(Port& port) {
  // Each read overwrites the variable bound to the port, so only the last sample remains. A failed
  // read ends the loop and is not counted.
  std::uint64_t n = 0;
  while (port.isNew() && port.read()) ++n;
  return n;
}

}  // namespace

// Each port is bound to the data member beside it: read() fills that member, and write() sends
// what it holds at that moment.
PlantSim::PlantSim(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_q_cur_outPort("q_cur_out", m_q_cur_out),
      m_q_arm_ref_outPort("q_arm_ref_out", m_q_arm_ref_out),
      m_base_pose_outPort("base_pose_out", m_base_pose_out),
      m_q_ref_inPort("q_ref_in", m_q_ref_in),
      m_dq_ref_inPort("dq_ref_in", m_dq_ref_in),
      m_ddq_ref_inPort("ddq_ref_in", m_ddq_ref_in),
      m_q_cur_report_inPort("q_cur_report_in", m_q_cur_report_in),
      m_q_hand_cur_inPort("q_hand_cur_in", m_q_hand_cur_in),
      m_q_camera_inPort("q_camera_in", m_q_camera_in),
      m_image_inPort("image_in", m_image_in),
      m_q_hand_ref_outPort("q_hand_ref_out", m_q_hand_ref_out),
      m_dq_odv_ref_outPort("dq_odv_ref_out", m_dq_odv_ref_out),
      m_image_outPort("image_out", m_image_out) {}

PlantSim::~PlantSim() = default;

// Builds the configuration set from the options that addRunOptions() registers, so a new option
// appears in it without a change here. For instance, "conf.default.mode" becomes "lockstep", while
// "conf.default.steps" stays empty because no default is captured for it.
void PlantSim::registerFactory(RTC::Manager& manager) {
  coil::Properties profile(const_cast<const char**>(kSpec));
  // The options of a run are the parameters of the default configuration
  // set, each with its default ("" where the option has none).
  Options defaults;
  CLI::App app;
  addRunOptions(app, defaults);
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = option->get_single_name();
    if (name.empty() || name == "help") continue;
    // The naming service: by default the module host's own.
    profile.setDefault("conf.default." + name, name == "naming" ? "" : option->get_default_str());
  }
  manager.registerFactory(profile, RTC::Create<PlantSim>, RTC::Delete<PlantSim>);
}

RTC::ReturnCode_t PlantSim::onInitialize() {
  addOutPort("q_cur_out", m_q_cur_outPort);
  addOutPort("q_arm_ref_out", m_q_arm_ref_outPort);
  addOutPort("base_pose_out", m_base_pose_outPort);
  addInPort("q_ref_in", m_q_ref_inPort);
  addInPort("dq_ref_in", m_dq_ref_inPort);
  addInPort("ddq_ref_in", m_ddq_ref_inPort);
  addInPort("q_cur_report_in", m_q_cur_report_inPort);
  addInPort("q_hand_cur_in", m_q_hand_cur_inPort);
  addInPort("q_camera_in", m_q_camera_inPort);
  addInPort("image_in", m_image_inPort);
  addOutPort("q_hand_ref_out", m_q_hand_ref_outPort);
  addOutPort("dq_odv_ref_out", m_dq_odv_ref_outPort);
  addOutPort("image_out", m_image_outPort);
  // CORBA sequences start with length zero. The outputs are sized once here, and the later code
  // assigns their elements by index without resizing.
  m_q_cur_out.data.length(kJoints);
  m_q_arm_ref_out.data.length(kOperatorEntries);
  m_base_pose_out.data.length(3);
  m_q_ref_in.data.length(kJoints);
  m_q_hand_ref_out.data.length(1);
  m_dq_odv_ref_out.data.length(4);
  m_image_out.data.length(640 * 480);
  for (CORBA::ULong i = 0; i < 1; ++i) m_q_hand_ref_out.data[i] = 0.0;
  for (CORBA::ULong i = 0; i < 4; ++i) m_dq_odv_ref_out.data[i] = 0.0;
  // The byte count relies on image elements of the size of CORBA::Long: 307200 elements of 4
  // bytes. Another element type needs another size here.
  std::memset(m_image_out.data.get_buffer(), 0, sizeof(CORBA::Long) * m_image_out.data.length());
  return RTC::RTC_OK;
}

void PlantSim::setOptions(const Options& options) {
  std::lock_guard<std::mutex> lock(mutex_);
  given_ = options;
}

// Only asks for the end and does not wait for it. Setting the flag under mutex_ keeps a thread
// that waits on changed_ with that mutex from missing the request between its check and its sleep.
void PlantSim::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  changed_.notify_all();
}

bool PlantSim::finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !running_;
}

std::string PlantSim::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

RTC::ReturnCode_t PlantSim::onActivated(RTC::UniqueId) {
  // Comes first because setUp() replaces what a run uses, and because assigning to runner_ while
  // it is still joinable would terminate the program.
  endRun();
  try {
    setUp(currentOptions());
  } catch (const std::exception& e) {
    std::cerr << getInstanceName() << ": " << e.what() << std::endl;
    fail(e.what());
    // Set on failure as well as on success, so it says that activation has been tried, not that a
    // run is going on.
    started_ = true;
    return RTC::RTC_ERROR;
  }
  {
    // Reset before the thread starts, so that a stop request or failure left from an earlier run
    // does not carry over into this one.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
    running_ = true;
    failure_.clear();
    failed_ = false;
  }
  // Gives the controller a state to work on before its first tick. No other step can publish at
  // the same time, as the runner has not started yet.
  publish(0.0);
  m_q_hand_ref_outPort.write();
  m_dq_odv_ref_outPort.write();
  m_image_outPort.write();
  runner_ = std::thread(&PlantSim::drive, this);
  started_ = true;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PlantSim::onDeactivated(RTC::UniqueId) {
  endRun();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PlantSim::onFinalize() {
  endRun();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t PlantSim::onExecute(RTC::UniqueId) {
  // Held for the whole step, so code that takes step_mutex_ never sees a step half done. stepping_
  // is read under the lock for the same reason.
  std::lock_guard<std::mutex> lock(step_mutex_);
  if (stepping_.load()) step();
  return RTC::RTC_OK;
}

void PlantSim::step() {
  if (failed_.load()) return;
  // Time is derived from the step count, not summed up, so rounding errors do not build up. With
  // steps_ 1500, origin_ 500 and a dt of 0.001, t is 1.0.
  const double t =
      (static_cast<double>(steps_.load()) - static_cast<double>(origin_.load())) * setup_.dt;
  const auto start = std::chrono::steady_clock::now();
  double timing_us = 0.0;
  if (setup_.lockstep) {
    // A failed tick leaves before anything is integrated or published, and steps_ keeps its value.
    if (!tickController()) return;
    // The exchange is the previous step's publishing plus this tick, without the physics: 40 us
    // and 160 us give 200 us. In free mode the time between two step starts is recorded instead,
    // and the first step has none.
    const std::chrono::duration<double> exchange =
        publish_time_ + (std::chrono::steady_clock::now() - start);
    timing_.add(exchange.count());
    timing_us = exchange.count() * 1e6;
  } else if (last_start_) {
    const std::chrono::duration<double> period = start - *last_start_;
    timing_.add(period.count());
    timing_us = period.count() * 1e6;
  }
  last_start_ = start;
  const std::uint64_t before = answers_.load();
  takeAnswers();
  const int answered = static_cast<int>(answers_.load() - before);
  integrate(t);
  const auto publish_start = std::chrono::steady_clock::now();
  // The plant has just been moved to the end of the step, so its joint state carries the time t +
  // dt.
  publish(t + setup_.dt);
  publish_time_ = std::chrono::steady_clock::now() - publish_start;
  traceLine(t, answered, timing_us);
  ++steps_;
}

bool PlantSim::tickController() {
  try {
    controller_->tick();
    return true;
  } catch (const std::exception& e) {
    fail(std::string("tick of the controller failed: ") + e.what());
  } catch (const CORBA::Exception& e) {
    // CORBA::Exception need not derive from std::exception, hence a handler of its own.
    fail(std::string("tick of the controller failed: CORBA exception ") + e._name());
  }
  return false;
}

void PlantSim::publish(double t) {
  if (setup_.scenario != nullptr) {
    for (const Force& f : setup_.scenario->forces()) {
      // Forces are placed before the position is read, so the sample already shows them. The
      // interval is half open: a force from 1.0 until 2.0 acts at 1.0 but no longer at 2.0, so one
      // that follows directly does not overlap it.
      if (t >= f.from && t < f.until) plant_->place(f.joint, f.angle);
    }
  }
  const JointVector& q = plant_->position();
  for (std::size_t j = 0; j < kJoints; ++j) {
    // Noise goes into the published sample only and leaves the plant's own state alone. Drive
    // joints get none and draw no random number.
    const double noise = setup_.noise > 0.0 && !isDriveJoint(j) ? setup_.noise * noise_(rng_) : 0.0;
    m_q_cur_out.data[static_cast<CORBA::ULong>(j)] = q[j] + noise;
  }
  stamp(m_q_cur_out.tm, t);
  m_q_cur_outPort.write();
  if (setup_.play && setup_.scenario != nullptr) {
    setup_.scenario->sample(t, reference_);
    for (std::size_t k = 0; k < kOperatorEntries; ++k) {
      m_q_arm_ref_out.data[static_cast<CORBA::ULong>(k)] = reference_[k];
    }
    stamp(m_q_arm_ref_out.tm, t);
    m_q_arm_ref_outPort.write();
  }
}

// Takes every waiting sample, oldest first. After three full samples target_ holds the angles of
// the third, but odometry_ has been given the drive values of all three. Without a sample, target_
// keeps its last values.
void PlantSim::takeAnswers() {
  while (m_q_ref_inPort.isNew() && m_q_ref_inPort.read()) {
    ++answers_;
    // A short sample counts as an answer but is otherwise ignored, which avoids reading past its
    // end.
    if (m_q_ref_in.data.length() < kJoints) continue;
    DriveVector drive{};
    for (std::size_t j = 0; j < kJoints; ++j) {
      const double v = m_q_ref_in.data[static_cast<CORBA::ULong>(j)];
      if (isDriveJoint(j)) {
        drive[j - kFirstDriveJoint] = v;
      } else {
        target_[j] = v;
      }
    }
    odometry_->add(drive);
  }
  // These inputs do not affect the plant; they are emptied so that samples do not pile up, and
  // only their total is kept.
  extra_samples_ += drain(m_dq_ref_inPort) + drain(m_ddq_ref_inPort) +
                    drain(m_q_cur_report_inPort) + drain(m_q_hand_cur_inPort) +
                    drain(m_q_camera_inPort) + drain(m_image_inPort);
}

void PlantSim::integrate(double t) {
  // Every eighth step is timed: enough for its median, and the clock stays
  // out of the others.
  if ((steps_.load(std::memory_order_relaxed) & 7u) == 0) {
    const auto start = std::chrono::steady_clock::now();
    plant_->step(target_, odometry_->pose(), setup_.dt);
    plant_step_.add(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  } else {
    // The same call as in the timed branch; a change to one has to be made in both.
    plant_->step(target_, odometry_->pose(), setup_.dt);
  }
  const BasePose p = plant_->basePose();
  {
    // Locked only for the copy, so callers of finished() or failure() do not wait for the physics.
    std::lock_guard<std::mutex> lock(mutex_);
    pose_ = p;
  }
  m_base_pose_out.data[0] = p.x;
  m_base_pose_out.data[1] = p.y;
  m_base_pose_out.data[2] = p.th;
  stamp(m_base_pose_out.tm, t);
  m_base_pose_outPort.write();
  m_q_hand_ref_outPort.write();
  m_dq_odv_ref_outPort.write();
}

// Called before steps_ is raised, so the line bears the number of the step just made. Step 250 at
// a dt of 0.001 with origin_ 0 and one answer begins "250,0.250,1". The last column is in
// microseconds and holds the exchange time or the period, depending on the mode.
void PlantSim::traceLine(double t, int answered, double timing_us) {
  if (setup_.trace == nullptr) return;
  const BasePose p = plant_->basePose();
  std::fprintf(setup_.trace, "%llu,%.3f,%d,%.6g,%.6g,%.6g,%.1f\n",
               static_cast<unsigned long long>(steps_.load()), t, answered, p.x, p.y, p.th,
               timing_us);
}

}  // namespace plant
