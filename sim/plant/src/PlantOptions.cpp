/*
 * Binds the settings of a run to CLI11 options and refuses values that a run cannot take.
 * addRunOptions() ties each option to a field of the caller's Options, so that object must outlive
 * the parse. optionsFromSettings() turns a name-value map into command-line arguments and parses
 * them with those same definitions. Parsing checks only names and types, apart from how many
 * values a list may have. Ranges and combinations are left to checkOptions(), which has to be
 * called separately once the fields are filled.
 */
#include "PlantOptions.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "tabrimon/install_dirs.h"

namespace plant {

namespace {

// Uses the stream's default format, six significant digits, so a limit of 1e7 reads "1e+07" and
// 0.001 stays "0.001" in the messages.
std::string text(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Both ends belong to the range. The condition is written as a negated "is inside", so NaN, for
// which every comparison is false, is refused as well.
void within(double v, double low, double high, const char* name) {
  if (!(std::isfinite(v) && v >= low && v <= high)) {
    throw std::runtime_error(std::string("--") + name + " must lie within [" + text(low) + ", " +
                             text(high) + "], got " + text(v));
  }
}

// Stops at the first value out of range. An empty list passes, which lets options that were not
// given through.
void eachWithin(const std::vector<double>& values, double low, double high, const char* name) {
  for (double v : values) within(v, low, high, name);
}

}  // namespace

// A single value goes to every joint, so {40} gives 40 throughout; a full list is copied in joint
// order. An empty list throws too, so callers test for empty first where that means "use the
// default".
JointVector perJoint(const std::vector<double>& values, const char* name) {
  JointVector out{};
  if (values.size() == 1) {
    out.fill(values[0]);
  } else if (values.size() == kJoints) {
    std::copy(values.begin(), values.end(), out.begin());
  } else {
    throw std::runtime_error(std::string("--") + name + " takes 1 or 23 values, got " +
                             std::to_string(values.size()));
  }
  return out;
}

void addRunOptions(CLI::App& app, Options& o) {
  app.set_config("--config", "", "file of 'option = value' lines (the options below, without --)");
  // Makes a misspelt name in the --config file an error instead of letting it be ignored.
  app.allow_config_extras(false);
  // capture_default_str() stores the field's present value as the option's default text. It
  // therefore has to run after the field is set, and PlantSim::registerFactory() reads that text
  // for the configuration set.
  app.add_option("--naming", o.naming, "naming service host:port")->capture_default_str();
  app.add_option("--controller", o.controller,
                 "the controller's instance name (under this host's context), naming path, "
                 "or whole path /host:port/...")
      ->capture_default_str();
  app.add_option("--wait", o.wait, "seconds to wait for the controller to appear")
      ->capture_default_str();
  app.add_option("--mode", o.mode,
                 "lockstep: tick the controller once per step; free: run beside it")
      ->capture_default_str();
  app.add_option("--rate", o.rate, "steps per second (the step is 1/rate)")->capture_default_str();
  app.add_option("--steps", o.steps,
                 "steps to run (default: from --duration, or the scenario + 0.5 s)");
  app.add_option("--duration", o.duration, "seconds to run");
  app.add_option("--scenario", o.scenario,
                 "scenario CSV, or a name from the scenarios folder: its forces act on the plant");
  app.add_flag("--play", o.play, "also play the scenario's reference into q_arm_ref_in");
  app.add_flag("--activate", o.activate,
               "activate the controller when the run begins, deactivate it at the end");
  app.add_option("--plant", o.plant, "physics (the robot's URDF on MuJoCo) or kinematic")
      ->capture_default_str();
  app.add_option("--model", o.model, "physics: the robot's URDF (default: the installed robot)");
  auto perJointOption = [&](const char* name, std::vector<double>& values, const char* help) {
    // Accepts "100,200" as well as separate arguments. A count between 1 and 23, such as 5, gets
    // through here and is refused by perJoint() when checkOptions() runs.
    app.add_option(name, values, help)->expected(1, 23)->delimiter(',');
  };
  perJointOption("--kp", o.kp, "physics: servo stiffness, N m/rad (1 value or 23)");
  perJointOption("--kv", o.kv,
                 "physics: servo damping, N m s/rad; wheels: velocity gain (1 value or 23)");
  perJointOption("--armature", o.armature,
                 "physics: reflected rotor inertia, kg m^2 (1 value or 23)");
  app.add_option("--friction", o.friction, "physics: sliding friction of the floor")
      ->capture_default_str();
  app.add_option("--base-kp-position", o.base_kp_position,
                 "physics: the base's correction towards the commanded position, 1/s")
      ->capture_default_str();
  app.add_option("--base-kp-heading", o.base_kp_heading,
                 "physics: the base's correction towards the commanded heading, 1/s")
      ->capture_default_str();
  perJointOption("--omega", o.omega, "kinematic: natural frequency, rad/s (1 value or 23)");
  perJointOption("--v-max", o.v_max, "kinematic: velocity limit, rad/s (1 value or 23)");
  perJointOption("--a-max", o.a_max, "kinematic: acceleration limit, rad/s^2 (1 value or 23)");
  perJointOption("--start", o.start, "start angles, rad (1 value or 23)");
  app.add_option("--noise", o.noise, "standard deviation of the sensor noise, rad")
      ->capture_default_str();
  app.add_option("--seed", o.seed, "seed of the sensor noise")->capture_default_str();
  app.add_option("--pdgain", o.pdgain, "the controller's gain file (for the drive joints' P gains)")
      ->capture_default_str();
  app.add_option("--trace", o.trace, "CSV file with one line per step");
  app.add_option("--summary", o.summary, "file for the summary (key: value lines)");
  app.add_option("--record", o.record,
                 "physics: file for the simulation's states (the MJCF beside it as FILE.xml), "
                 "for rendering after the run with run-video");
  app.add_option("--record-every", o.record_every, "physics: steps between two recorded states")
      ->capture_default_str();
  app.add_flag("--progress", o.progress, "show a progress line on standard error");
}

void checkOptions(const Options& o) {
  if (o.mode != "lockstep" && o.mode != "free") {
    throw std::runtime_error("--mode is lockstep or free, got " + o.mode);
  }
  if (o.plant != "physics" && o.plant != "kinematic") {
    throw std::runtime_error("--plant is physics or kinematic, got " + o.plant);
  }
  // With these limits the step, 1/rate, lies between 10 microseconds and 1 second, and a division
  // by zero cannot occur.
  within(o.rate, 1.0, 100000.0, "rate");
  within(o.wait, 0.0, 3600.0, "wait");
  within(o.duration, 0.0, 1e7, "duration");
  if (o.steps < 0) throw std::runtime_error("--steps must not be negative");
  if (o.play && o.scenario.empty()) throw std::runtime_error("--play needs --scenario");
  // A lock-step run needs a known end, and any one of the three gives it. Zero counts as "not
  // given" for steps and duration. Free mode may go without a length.
  if (o.lockstep() && o.steps <= 0 && o.duration <= 0 && o.scenario.empty()) {
    throw std::runtime_error("lock-step needs --steps, --duration or --scenario");
  }
  // Angles within a turn either way; gains and limits as a servo or a
  // joint can have them, far beyond the robot's own values.
  eachWithin(o.start, -2 * M_PI, 2 * M_PI, "start");
  eachWithin(o.kp, 0.0, 1e7, "kp");
  eachWithin(o.kv, 0.0, 1e6, "kv");
  eachWithin(o.armature, 0.0, 1e3, "armature");
  within(o.friction, 0.0, 100.0, "friction");
  within(o.base_kp_position, 0.0, 1e4, "base-kp-position");
  within(o.base_kp_heading, 0.0, 1e4, "base-kp-heading");
  // The lower limits of these three lie above zero, so a zero is refused here, while kp, kv and
  // armature may be zero.
  eachWithin(o.omega, 1e-3, 1e5, "omega");
  eachWithin(o.v_max, 1e-6, 1e4, "v-max");
  eachWithin(o.a_max, 1e-6, 1e7, "a-max");
  within(o.noise, 0.0, 1.0, "noise");
  const std::pair<const std::vector<double>*, const char*> lists[] = {
      {&o.kp, "kp"},       {&o.kv, "kv"},       {&o.armature, "armature"}, {&o.omega, "omega"},
      {&o.v_max, "v-max"}, {&o.a_max, "a-max"}, {&o.start, "start"}};
  // perJoint() is called only for the exception it throws on a wrong count; its result is dropped.
  // Empty lists are skipped because they stand for defaults.
  for (const auto& list : lists) {
    if (!list.first->empty()) perJoint(*list.first, list.second);
  }
  if (!o.record.empty()) {
    if (o.plant != "physics") throw std::runtime_error("--record needs the physics plant");
    if (o.record_every <= 0) throw std::runtime_error("--record-every must be positive");
  }
}

// The rate is stored before the options are registered, so it stays in force unless the settings
// carry their own. Ranges are not checked here.
Options optionsFromSettings(const std::map<std::string, std::string>& settings, double rate) {
  Options o;
  o.rate = rate;
  CLI::App app{"PlantSim"};
  addRunOptions(app, o);
  std::vector<std::string> args;
  for (const auto& kv : settings) {
    // Options without a default appear in the configuration set with an empty value. Skipping them
    // keeps the initial value of the field, for example 40 for omega.
    if (kv.second.empty()) continue;
    // Names come without dashes, since "--" is put in front below.
    if (kv.first.empty() || kv.first[0] == '-') {
      throw std::runtime_error("no setting named '" + kv.first + "'");
    }
    // A settings file may be named like a scenario: "plant-sim" is the
    // installation's config/plant-sim.conf.
    const std::string value =
        kv.first == "config" ? tabrimon::dataFile(kv.second, "config", ".conf") : kv.second;
    // Name and value form one argument, as in "--start=-0.5", so a value with a leading minus is
    // not mistaken for an option.
    args.push_back("--" + kv.first + "=" + value);
  }
  // CLI11 takes the arguments from the back.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    throw std::runtime_error(e.what());
  }
  // Resolved after the parse, so that a scenario named inside the --config file is looked up in
  // the same way as one given directly.
  o.scenario = tabrimon::dataFile(o.scenario, "scenarios", ".csv");
  return o;
}

}  // namespace plant
