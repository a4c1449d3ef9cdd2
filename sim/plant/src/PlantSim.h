// PlantSim is the component that plays the dynamics simulator for the
// controller. Activation publishes the start pose; each pass of its execution
// context is then one simulation step of dt seconds:
//   1. lock-step: tick the controller's execution context once (it answers
//      the sample published last); free-running: nothing, the controller
//      runs on its own context beside ours;
//   2. take the answers that arrived on q_ref_in since the last step;
//   3. advance the plant (Plant) by dt towards the latest targets;
//   4. publish the current angles (and the scenario's reference) for the
//      next step's time.
// The joint targets are the controller's latest q_ref_out entries; the
// entries of the base drive joints are not angles but gain-scaled drive
// terms: each answer's terms add to the base pose they command
// (BaseOdometry), which the plant's base follows. A scenario's force lines
// hold a joint at the angle they give while they last; sensor noise, if set,
// is added to the published angles only.
//
// Ports: out q_cur_out (-> q_cur_in), q_arm_ref_out (-> q_arm_ref_in),
// base_pose_out [x, y, heading]; in q_ref_in (<- q_ref_out). With every port
// connected (soak runs) also in dq_ref_in, ddq_ref_in, q_cur_report_in,
// q_hand_cur_in, q_camera_in, image_in (TimedDoubleSeq) and out
// q_hand_ref_out, dq_odv_ref_out, image_out (TimedLongSeq), whose samples
// are drained and counted or sent once.
#ifndef SIM_PLANTSIM_H
#define SIM_PLANTSIM_H

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>
#include <rtm/idl/BasicDataTypeSkel.h>

#include "plant/BaseOdometry.h"
#include "plant/JointPlant.h"
#include "plant/LatencyStats.h"
#include "plant/Plant.h"
#include "plant/Peer.h"
#include "plant/Scenario.h"

namespace plant {

struct PlantSetup {
  JointVector start{};
  DriveVector drive_gains{};
  double dt = 0.001;
  double noise = 0.0;  // standard deviation of the sensor noise, rad
  unsigned seed = 1;
  bool lockstep = true;
  const Scenario* scenario = nullptr;  // forces; also the reference when play is set
  bool play = false;
  std::FILE* trace = nullptr;  // one CSV line per step, or none
};

class PlantSim : public RTC::DataFlowComponentBase {
 public:
  explicit PlantSim(RTC::Manager* manager);
  ~PlantSim() override;

  static void registerFactory(RTC::Manager& manager);

  // Before activation. plant: the body simulated, at setup.start.
  // controller: the peer ticked in lock-step.
  void setup(const PlantSetup& setup, std::unique_ptr<Plant> plant, Peer* controller);

  // After deactivation: takes the answers that arrived after the last step.
  void takeLastAnswers() { takeAnswers(); }

  std::uint64_t steps() const { return steps_.load(); }
  // The step from which the scenario's time counts (free-running: the step at
  // which the controller became active); steps before it have negative times.
  void setTimeOrigin(std::uint64_t step) { origin_ = step; }
  std::uint64_t answers() const { return answers_.load(); }
  std::uint64_t extraSamples() const { return extra_samples_.load(); }
  // Lock-step: the exchange with the controller in each step (our samples'
  // puts and the tick's round trip). Free-running: the time between the
  // starts of two steps.
  const LatencyStats& timing() const { return timing_; }
  BasePose pose() const;
  // Empty while nothing failed; else what failed (the step stops then).
  std::string failure() const;

  // A new reference to our port of that name.
  RTC::PortService_ptr port(const char* name);

 protected:
  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override;

 private:
  bool tickController();
  void publish(double t);
  void takeAnswers();
  void integrate(double t);
  void traceLine(double t, int answered, double timing_us);

  PlantSetup setup_;
  Peer* controller_ = nullptr;
  std::unique_ptr<Plant> plant_;
  std::unique_ptr<BaseOdometry> odometry_;
  JointVector target_{};
  std::mt19937_64 rng_;
  std::normal_distribution<double> noise_{0.0, 1.0};
  OperatorVector reference_{};
  std::optional<std::chrono::steady_clock::time_point> last_start_;
  std::chrono::steady_clock::duration publish_time_{};  // of the last publish

  std::atomic<std::uint64_t> steps_{0};
  std::atomic<std::uint64_t> origin_{0};
  std::atomic<std::uint64_t> answers_{0};
  std::atomic<std::uint64_t> extra_samples_{0};
  LatencyStats timing_;
  mutable std::mutex mutex_;  // guards pose_ and failure_ for readers on other threads
  BasePose pose_;
  std::string failure_;

  RTC::TimedDoubleSeq m_q_cur_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_q_cur_outPort;
  RTC::TimedDoubleSeq m_q_arm_ref_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_q_arm_ref_outPort;
  RTC::TimedDoubleSeq m_base_pose_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_base_pose_outPort;
  RTC::TimedDoubleSeq m_q_ref_in;
  RTC::InPort<RTC::TimedDoubleSeq> m_q_ref_inPort;

  RTC::TimedDoubleSeq m_dq_ref_in;
  RTC::InPort<RTC::TimedDoubleSeq> m_dq_ref_inPort;
  RTC::TimedDoubleSeq m_ddq_ref_in;
  RTC::InPort<RTC::TimedDoubleSeq> m_ddq_ref_inPort;
  RTC::TimedDoubleSeq m_q_cur_report_in;
  RTC::InPort<RTC::TimedDoubleSeq> m_q_cur_report_inPort;
  RTC::TimedDoubleSeq m_q_hand_cur_in;
  RTC::InPort<RTC::TimedDoubleSeq> m_q_hand_cur_inPort;
  RTC::TimedDoubleSeq m_q_camera_in;
  RTC::InPort<RTC::TimedDoubleSeq> m_q_camera_inPort;
  RTC::TimedDoubleSeq m_image_in;
  RTC::InPort<RTC::TimedDoubleSeq> m_image_inPort;
  RTC::TimedDoubleSeq m_q_hand_ref_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_q_hand_ref_outPort;
  RTC::TimedDoubleSeq m_dq_odv_ref_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_dq_odv_ref_outPort;
  RTC::TimedLongSeq m_image_out;
  RTC::OutPort<RTC::TimedLongSeq> m_image_outPort;
};

}  // namespace plant

#endif
