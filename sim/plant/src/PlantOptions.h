// The settings of one plant-sim run: the plant and its dynamics, the
// scenario, the mode and length of the run, the controller it drives and
// the files it writes. They come from the command line of the program, or,
// for the PlantSim module in a module host, from the component's active
// configuration set, whose entries carry the option names without "--"
// ("scenario: wave", "mode: lockstep", "kp: 100,200,...") and are parsed by
// the same definitions, so both ways take the same values and refuse the
// same mistakes. checkOptions() refuses what is out of range before
// anything starts.
#ifndef SIM_PLANTOPTIONS_H
#define SIM_PLANTOPTIONS_H

#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "plant/PhysicsPlant.h"
#include "plant/Plant.h"

namespace plant {

struct Options {
  std::string naming = "127.0.0.1:2809";
  std::string controller = "Tabrimon_controller0";
  double wait = 10.0;
  std::string mode = "lockstep";
  double rate = 1000.0;
  long steps = 0;
  double duration = 0.0;
  std::string scenario;
  bool play = false;
  bool activate = false;
  std::string plant = "physics";
  std::string model;       // empty: the installed robot's URDF
  std::vector<double> kp;  // empty: PhysicsSettings' defaults
  std::vector<double> kv;
  std::vector<double> armature;
  double friction = 1.0;
  double base_kp_position = PhysicsSettings{}.base_kp_position;
  double base_kp_heading = PhysicsSettings{}.base_kp_heading;
  std::vector<double> omega{40.0};
  std::vector<double> v_max{3.0};
  std::vector<double> a_max{60.0};
  std::vector<double> start{0.0};
  double noise = 0.0;
  unsigned seed = 1;
  std::string pdgain = "PDgain.dat";
  std::string trace;
  std::string summary;
  std::string record;
  int record_every = 10;
  bool progress = false;

  bool lockstep() const { return mode == "lockstep"; }
};

// The options of a run (with --config for a file of "name = value" lines).
void addRunOptions(CLI::App& app, Options& o);

// Throws std::runtime_error naming the option and its value for what the
// run cannot take: an unknown mode or plant, a rate, length, angle or gain
// out of range, --play without a scenario, a lock-step run without a length.
void checkOptions(const Options& o);

// The options from the entries of a configuration set (name -> value; empty
// values are left out); `rate` is the default step rate when the set gives
// none. Throws std::runtime_error on an unknown name or a bad value.
Options optionsFromSettings(const std::map<std::string, std::string>& settings, double rate);

// Per-joint values from one value or 23; throws naming the option.
JointVector perJoint(const std::vector<double>& values, const char* name);

}  // namespace plant

#endif
