// PlantSim is the component that plays the dynamics simulator for the
// controller. Its run starts when it is activated: it sets up the plant,
// the scenario and the trace from its options, publishes the start pose
// and starts its run thread, which finds the controller by its naming path,
// activates it if asked and runs the steps; at the end (the steps done, a
// failure, or the component deactivated) the thread deactivates the
// controller again and writes the summary. Each step is one simulation step
// of dt seconds:
//   1. lock-step: tick the controller's execution context once (it answers
//      the sample published last); free-running: nothing, the controller
//      runs on its own context beside ours;
//   2. take the answers that arrived on q_ref_in since the last step;
//   3. advance the plant (Plant) by dt towards the latest targets;
//   4. publish the current angles (and the scenario's reference) for the
//      next step's time.
// In lock-step the run thread itself runs the steps one after the other, as
// fast as the controller answers; free-running, the steps are the passes of
// PlantSim's own periodic context (its rate should be the step rate).
// The joint targets are the controller's latest q_ref_out entries; the
// entries of the base drive joints are not angles but gain-scaled drive
// terms: each answer's terms add to the base pose they command
// (BaseOdometry), which the plant's base follows. A scenario's force lines
// hold a joint at the angle they give while they last; sensor noise, if set,
// is added to the published angles only.
//
// The options (PlantOptions.h) are given by the program before activation
// (setOptions), or else taken at activation from the active configuration
// set, as a module host runs the component (PlantSimInit).
//
// Ports: out q_cur_out (-> q_cur_in), q_arm_ref_out (-> q_arm_ref_in),
// base_pose_out [x, y, heading]; in q_ref_in (<- q_ref_out). With every port
// connected (soak runs) also in dq_ref_in, ddq_ref_in, q_cur_report_in,
// q_hand_cur_in, q_camera_in, image_in (TimedDoubleSeq) and out
// q_hand_ref_out, dq_odv_ref_out, image_out (TimedLongSeq), whose samples
// are drained and counted or sent once.
//
// Threads: the run thread (start, lock-step steps, end), and free-running
// the execution context's thread (steps). mutex_ guards failure_, pose_ and
// the run state that stop(), finished() and the callbacks read; the step's
// own state belongs to whichever thread runs the steps, one at a time: the
// run thread hands stepping to the context through the atomic stepping_,
// and takes it back by clearing stepping_ and then taking step_mutex_, which
// a pass holds while it steps.
#ifndef SIM_PLANTSIM_H
#define SIM_PLANTSIM_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>
#include <rtm/idl/BasicDataTypeSkel.h>

#include <peer/component.h>

#include "PlantOptions.h"
#include "plant/BaseOdometry.h"
#include "plant/JointPlant.h"
#include "plant/LatencyStats.h"
#include "plant/PhysicsPlant.h"
#include "plant/Plant.h"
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

  // Before activation: the options of the next run (checked at activation).
  void setOptions(const Options& options);

  // Ends the run under way the normal way: the controller deactivated, the
  // summary written. finished() once it has ended (or failed to start).
  void stop();
  bool finished() const;
  // Whether a run has begun (or failed to) since the component was created.
  bool started() const { return started_.load(); }
  // Empty while nothing failed; else what failed (the run ends then).
  std::string failure() const;

 protected:
  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override;
  RTC::ReturnCode_t onFinalize() override;

 private:
  // What a run counted, for the summary.
  struct Counts {
    long ticks = 0;           // lock-step: the steps' ticks of the controller
    long passes_active = -1;  // free-running: the controller's passes while active
    double wall_s = 0.0;      // wall time of the run's steps
  };

  Options currentOptions();
  void setUp(const Options& o);
  void endRun();

  // The run thread.
  void drive();
  Counts runLockStep(peer::Context& controller);
  Counts runFree(peer::Context& controller);
  template <class Pass>
  void runSteps(long origin, Pass pass);
  bool stopRequested() const;
  void fail(const std::string& what);
  void summarize(peer::Context& controller, const Counts& c);
  void writeSummary(std::ostream& out, const std::map<std::string, std::string>& stats,
                    const Counts& c) const;

  // One step, and its parts.
  void step();
  bool tickController();
  void publish(double t);
  void takeAnswers();
  void integrate(double t);
  void traceLine(double t, int answered, double timing_us);

  // The run.
  std::optional<Options> given_;  // by setOptions
  Options options_;
  long total_ = 0;  // steps to run; 0: until stopped
  std::unique_ptr<Scenario> scenario_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace_{nullptr, &std::fclose};
  PhysicsPlant* physics_ = nullptr;  // the plant, when it is the physics plant
  std::thread runner_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stepping_{false};  // free-running: the context's passes step
  std::mutex step_mutex_;              // held by a pass of the context while it steps
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stop_{false};    // set under mutex_, read by the steps without it
  std::atomic<bool> failed_{false};  // failure_ is set
  bool running_ = false;

  // The step.
  PlantSetup setup_;
  peer::Context* controller_ = nullptr;  // the controller's context, during a run
  std::string controllerPath_;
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
  LatencyStats plant_step_;  // the plant's own step (the physics engine's), every eighth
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
