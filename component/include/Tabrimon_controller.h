// Tabrimon_controller: the joint-space controller of the two-arm mobile
// robot, a periodic data-flow component. Each period it reads the operator's
// reference (q_arm_ref_in: base pose, and joint angles in degrees in the
// operator layout) and the robot's current angles (q_cur_in: 23 joints in
// radians), and publishes joint targets on q_ref_out. The targets are
// guarded: a cycle is skipped when a current angle of joints 2 to 19 lies
// beyond +-3.14 rad (or is NaN); during the first 50 cycles of the process
// (counted over all instances) each instance holds both arms at the pose it
// found on its first held cycle; the first arm keeps its previous targets
// while any of its joints would have to move by more than 0.3 rad; and all
// outputs fall back to the current angles when one lies beyond +-3.14, where
// a current angle that is not finite gives way to the entry's last published
// command, so that no command is ever NaN or infinite. The four base drive
// joints (18 to 21) receive the change of the base pose, scaled by their P
// gains from "PDgain.dat". An index error in the middle of this work (a
// short current-angle sample) is answered by a PD law on the previous
// targets. The other outputs are a current-angle report in degrees
// (q_cur_out), joint 9's current angle (q_hand_cur_out) and zeroed velocity
// and acceleration references; every completed cycle appends one line to
// each of five data logs in the working directory. Every formula runs its
// operations in its written order, to the bit (no factored constants, no
// negation in place of a negative factor), so that a log compares exactly
// with a reference run. Activation seeds the joint state from the current
// angles and loads the robot model from the model-loader service.
#ifndef TABRIMON_CONTROLLER_H
#define TABRIMON_CONTROLLER_H

// The data types come first: the SDK's other headers rely on them.
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/OutPort.h>
#include <hrpModel/Body.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

class Tabrimon_controller : public RTC::DataFlowComponentBase {
 public:
  explicit Tabrimon_controller(RTC::Manager* manager);
  virtual ~Tabrimon_controller();

  // Registers the twelve ports, binds Pgain, Dgain and str_model_file, and
  // sizes every port buffer (its entries 0).
  virtual RTC::ReturnCode_t onInitialize();
  // Seeds the joint state from the current angles, clears the targets and
  // the velocity and acceleration outputs, and loads the robot model.
  // RTC_ERROR only when the working directory cannot be obtained.
  virtual RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id);
  // One control cycle.
  virtual RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id);

 protected:
  // Configuration variables; the component reads only m_str_model_file.
  std::string m_str_model_file;
  double m_Pgain;
  double m_Dgain;

  RTC::TimedDoubleSeq m_q_arm_ref_in;
  RTC::InPort<RTC::TimedDoubleSeq> m_q_arm_ref_inPort;
  RTC::TimedDoubleSeq m_q_hand_ref_in;
  RTC::InPort<RTC::TimedDoubleSeq> m_q_hand_ref_inPort;
  RTC::TimedDoubleSeq m_dq_odv_ref_in;
  RTC::InPort<RTC::TimedDoubleSeq> m_dq_odv_ref_inPort;
  RTC::TimedDoubleSeq m_q_cur_in;
  RTC::InPort<RTC::TimedDoubleSeq> m_q_cur_inPort;
  RTC::TimedLongSeq m_image_in;
  RTC::InPort<RTC::TimedLongSeq> m_image_inPort;
  RTC::TimedDoubleSeq m_q_cur_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_q_cur_outPort;
  RTC::TimedDoubleSeq m_q_hand_cur_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_q_hand_cur_outPort;
  RTC::TimedDoubleSeq m_q_camera_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_q_camera_outPort;
  RTC::TimedDoubleSeq m_q_ref_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_q_ref_outPort;
  RTC::TimedDoubleSeq m_dq_ref_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_dq_ref_outPort;
  RTC::TimedDoubleSeq m_ddq_ref_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_ddq_ref_outPort;
  RTC::TimedDoubleSeq m_image_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_image_outPort;

  // Read once, by the constructor, and closed after it.
  std::ifstream m_gain_file;
  // Per-joint gains from the gain file, 23 entries each.
  std::unique_ptr<double[]> m_joint_pgain;
  std::unique_ptr<double[]> m_joint_dgain;

  // Joint state, 23 entries each in the joint layout.
  std::vector<double> m_q_cur_prev;  // the previous cycle's current angles
  std::vector<double> m_q_ref_prev;  // the previous cycle's targets
  std::vector<double> m_q_act;       // this cycle's current angles
  std::vector<double> m_q_ref;       // this cycle's targets
  std::vector<double> m_dq_act;      // current velocities by finite difference
  std::vector<double> m_dq_ref;      // target velocities; 18 to 21: the drive terms
  std::vector<double> m_q_init;      // the pose held during the start-up cycles
  // The outputs of the last q_ref_out sample sent (0 before the first).
  std::vector<double> m_q_ref_out_prev;
  // This instance has captured m_q_init on its first held cycle.
  bool m_q_init_taken;

  // Change of reference entries 0 to 2 (base x, y, heading) in this cycle,
  // and their values in the previous cycle (0 before the first).
  double m_base_dx;
  double m_base_dy;
  double m_base_dth;
  double m_base_x_prev;
  double m_base_y_prev;
  double m_base_th_prev;

  OpenHRP::BodyPtr m_body;

 private:
  // The steps of onExecute, in their order.
  bool currentAnglesInRange() const;
  void mapReference();
  void holdStartupPose();
  void limitFirstArmStep();
  void updateJoints();
  void updateBase();
  void runFallbackLaw();
  void guardOutputRange();
  void reportCurrentAngles();
  void publish();
  void writeLogs();
};

extern "C" {
// Module entry: registers the component's factory with the manager.
DLL_EXPORT void Tabrimon_controllerInit(RTC::Manager* manager);
}

#endif
