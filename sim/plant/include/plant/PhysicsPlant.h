// PhysicsPlant is the robot on MuJoCo: the robot's URDF (models/Tabrimon.urdf)
// with gravity, inertia, joint limits and four wheels on a floor.
//
// The model. MuJoCo imports a URDF of primitive shapes but fixes its root
// link to the world and knows nothing of actuators or a floor. Everything
// the URDF cannot say is added in one place, buildModel() in
// PhysicsPlant.cpp: the URDF is imported (keeping its visual shapes), saved
// as MJCF, and the MJCF is extended with
//   - a free joint on the base link, which stands on its wheels on the floor;
//   - the floor (a textured plane), a light and two cameras ("follow", which
//     keeps its place beside the base, and "head" at the head's camera link);
//   - the time step (1 / rate), the implicit integrator, elliptic friction
//     cones and the Newton solver; gravity -9.81 m/s^2 along z;
//   - contacts between the robot's collision shapes and the floor only (the
//     robot does not collide with itself), with the floor friction;
//   - the rotors' reflected inertia (armature) of each joint;
//   - a position servo on each torso, arm, gripper and head joint (torque
//     kp * (target - q) - kv * dq, within the URDF's effort limit) and a
//     velocity servo on each wheel (torque kv * (speed - dq), within the
//     effort limit, the speed within the URDF's velocity limit).
// The layout ids come from each joint's <joint_id value="N"/> element.
//
// The base. The drive terms command a base pose; each step the wheels get
// the speeds that move the base by this step's change of the commanded pose,
// plus a correction towards that pose, as a base's own servo on its heading
// (gyro) and position does: the change and base_kp times the remaining
// error, turned into the base's frame at its measured heading, give a
// forward speed v and a turn rate w (sideways motion the wheels cannot make),
// and the left and right wheels turn at (v -+ w * b_eff) / r. A four-wheel
// base turns by sliding its wheels sideways: with Coulomb friction and equal
// wheel loads it turns as if its half track b were b_eff = (a^2 + b^2) / b
// (a the half wheelbase), which the speeds allow for; the correction takes
// up what uneven loads and soft contacts leave. The pose is the base link's
// measured position and heading (unwrapped) from where it started.
//
// Sensors: the joint angles of the simulation; the drive joints report their
// start angle. Every step allocates nothing; the same settings, start pose
// and inputs give the same trajectory, bit for bit.
//
// MuJoCo's warnings (an unstable simulation: "Nan, Inf or huge value in
// CTRL", in QACC, ...; full contact or constraint lists) would go to its
// log file alone. The plant counts every one by kind from the simulation's
// own counters after each step, and says each kind on standard error the
// first time it comes; warnings() gives the counts for a run's summary.
#ifndef PLANT_PHYSICSPLANT_H
#define PLANT_PHYSICSPLANT_H

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <mujoco/mujoco.h>

#include "render/StateRecording.h"

#include "plant/Plant.h"

namespace plant {

// The defaults track well at 1 kHz: each servo's kp and kv give the joint,
// with the inertia it drives, a natural frequency of 40 to 70 rad/s near
// critical damping, stiff enough that gravity bends an arm held out by less
// than 0.01 rad; the armature is each rotor's inertia times its gear ratio
// squared.
struct PhysicsSettings {
  std::string model;  // the robot's URDF
  double dt = 0.001;  // the time step, s
  // Position servo stiffness, N m / rad (drive joints: unused).
  JointVector kp{20000, 10000, 4000, 4000, 1000, 2000, 300, 300, 300, 50, 4000, 4000,
                 1000,  2000,  300,  300,  300,  200,  0,   0,   0,   0,  200};
  // Servo damping, N m s / rad (drive joints: the velocity servo's gain).
  JointVector kv{900, 300, 110, 110, 15, 30, 4,   4,   3,   0.6, 110, 110,
                 15,  30,  4,   4,   3,  3,  200, 200, 200, 200, 3};
  // Reflected rotor inertia, kg m^2.
  JointVector armature{4.8,  4.8,   0.1,   0.1,   0.036, 0.036, 0.01, 0.01,
                       0.01, 0.002, 0.1,   0.1,   0.036, 0.036, 0.01, 0.01,
                       0.01, 0.005, 0.012, 0.012, 0.012, 0.012, 0.005};
  double friction = 1.0;  // sliding friction between the floor and the robot
  // The base's correction towards the commanded pose, 1/s: along its heading
  // and of the heading.
  double base_kp_position = 2.0;
  double base_kp_heading = 4.0;
};

class PhysicsPlant : public Plant {
 public:
  // Throws std::runtime_error naming the file and what is wrong when the
  // URDF cannot be read or loaded, lacks one of the layout's joints, or a
  // setting is not a finite number >= 0.
  PhysicsPlant(const PhysicsSettings& settings, const JointVector& start);
  ~PhysicsPlant() override;
  PhysicsPlant(const PhysicsPlant&) = delete;
  PhysicsPlant& operator=(const PhysicsPlant&) = delete;

  void step(const JointVector& target, const BasePose& commanded, double dt) override;
  void place(std::size_t j, double q) override;
  const JointVector& position() const override { return q_; }
  BasePose basePose() const override { return pose_; }

  // The simulation, read-only (for instance to render it after the run).
  const mjModel* model() const { return model_; }
  const mjData* data() const { return data_; }
  // The MJCF text the model was loaded from.
  const std::string& mjcf() const { return mjcf_; }

  // MuJoCo's warnings so far, by kind.
  struct Warning {
    const char* kind;  // for instance "bad_ctrl"
    long count;
  };
  std::vector<Warning> warnings() const;

  // Records the state after every `every`-th step from now on, up to
  // `records` records, in storage made now (the steps do not allocate).
  void record(int every, std::size_t records);
  // The recording, or null when record() was not called.
  const render::StateRecording* recording() const { return recording_.get(); }

 private:
  struct Joint {
    int qpos = -1;
    int dof = -1;
    int actuator = -1;
    double speed_limit = 0.0;  // wheels
  };
  void read();
  // Counts the warnings of the step just made; says a new kind once.
  void noteWarnings();

  mjModel* model_ = nullptr;
  mjData* data_ = nullptr;
  std::string mjcf_;
  std::array<Joint, kJoints> joints_{};
  JointVector start_{};
  JointVector q_{};
  BasePose pose_;
  BasePose last_commanded_;
  double heading_ = 0.0;  // unwrapped
  double wheel_radius_ = 0.1;
  double half_track_effective_ = 0.24;
  double base_kp_position_ = 0.0;
  double base_kp_heading_ = 0.0;
  long steps_ = 0;
  std::array<long, mjNWARNING> warning_counts_{};
  // The simulation's counters after the last step, and its time then: a
  // reset (MuJoCo's own, after a bad state) zeroes both.
  std::array<int, mjNWARNING> warning_numbers_{};
  double warning_time_ = 0.0;
  std::unique_ptr<render::StateRecording> recording_;
};

}  // namespace plant

#endif
