// PlantSim's run: setting it up from the options, the run thread that
// drives the controller through it, and the summary at its end.
#include <cmath>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <peer/failure.h>

#include "PlantSim.h"
#include "plant/ControllerPath.h"
#include "plant/GainFile.h"
#include "tabrimon/install_dirs.h"

namespace plant {

namespace {

// Any plant name other than "kinematic" gets the physics plant; the name itself is not checked
// here. Both kinds take the start pose, but dt goes to the physics settings alone.
std::unique_ptr<Plant> makePlant(const Options& o, const JointVector& start, double dt) {
  if (o.plant == "kinematic") {
    return std::make_unique<KinematicPlant>(
        JointSettings{perJoint(o.omega, "omega"), perJoint(o.v_max, "v-max"),
                      perJoint(o.a_max, "a-max")},
        start);
  }
  PhysicsSettings s;
  s.model = o.model.empty() ? tabrimon::dataDir() + "/models/Tabrimon.urdf" : o.model;
  s.dt = dt;
  // perJoint is called just for the options given, so an empty one leaves the default of
  // PhysicsSettings in place.
  if (!o.kp.empty()) s.kp = perJoint(o.kp, "kp");
  if (!o.kv.empty()) s.kv = perJoint(o.kv, "kv");
  if (!o.armature.empty()) s.armature = perJoint(o.armature, "armature");
  s.friction = o.friction;
  s.base_kp_position = o.base_kp_position;
  s.base_kp_heading = o.base_kp_heading;
  return std::make_unique<PhysicsPlant>(s, start);
}

std::map<std::string, std::string> statsOf(peer::Context& context) {
  const peer::ContextStats stats = context.stats();
  return std::map<std::string, std::string>(stats.figures.begin(), stats.figures.end());
}

// Returns -1 when the context reports no cycle figure. runFree then leaves passes_active at -1 and
// the summary drops that line instead of printing a wrong count.
long statsCycles(peer::Context& context) {
  const std::map<std::string, std::string> s = statsOf(context);
  const auto it = s.find("stats.cycles");
  return it == s.end() ? -1 : std::stol(it->second);
}

// The member pointer lets activation and deactivation share one check. Any code but RTC_OK becomes
// an exception, which drive() records as the run's failure; the state in the message is read after
// the call.
void request(peer::Context& context, RTC::ReturnCode_t (peer::Context::*call)(), const char* what,
             const std::string& path) {
  const RTC::ReturnCode_t rc = (context.*call)();
  if (rc != RTC::RTC_OK) {
    throw peer::Failure(std::string(what) + " " + path + " returned " + peer::returnCodeName(rc) +
                        " (it is " + peer::stateName(context.state()) + ")");
  }
}

// The carriage return redraws the same line and the trailing blanks cover the rest of a longer
// one. With dt = 0.001, step 1500 shows t = 1.50 s.
void progressLine(long done, long total, double dt) {
  std::fprintf(stderr, "\rplant-sim: step %ld/%ld (t = %.2f s)   ", done, total,
               static_cast<double>(done) * dt);
}

// The naming service a module host's component reaches the controller
// through by default: the host's first.
std::string hostNaming(RTC::Manager& manager) {
  const std::string servers = manager.getConfig().getProperty("corba.nameservers");
  // Without a comma, find gives npos and substr takes the whole text. For " hostA , hostB" this
  // leaves " hostA ", and the trimming below cuts from index 1 to 5, giving "hostA". Blank text
  // gives an empty string.
  const std::string first = servers.substr(0, servers.find(','));
  const auto b = first.find_first_not_of(' ');
  return b == std::string::npos ? std::string()
                                : first.substr(b, first.find_last_not_of(' ') - b + 1);
}

}  // namespace

// Options set by the program win and are copied under mutex_. Otherwise they are built from the
// active configuration set, with the rate taken from the component's first own context, or 1000 Hz
// if it has none.
Options PlantSim::currentOptions() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (given_) return *given_;
  }
  coil::Properties set;
  m_configsets.getActiveConfigurationSet(set);
  std::map<std::string, std::string> settings;
  for (const std::string& name : set.propertyNames()) settings[name] = set.getProperty(name);
  RTC::ExecutionContextList_var own = get_owned_contexts();
  const double rate = own->length() > 0 ? own[0]->get_rate() : 1000.0;
  if (settings.count("naming") == 0 || settings["naming"].empty()) {
    settings["naming"] = hostNaming(*m_pManager);
  }
  return optionsFromSettings(settings, rate);
}

void PlantSim::setUp(const Options& o) {
  // The check comes first, so that options it refuses by throwing leave the previous setup
  // untouched.
  checkOptions(o);
  options_ = o;
  scenario_.reset();
  if (!o.scenario.empty()) scenario_ = std::make_unique<Scenario>(Scenario::load(o.scenario));
  // The length comes from the steps, else the duration, else the scenario with half a second
  // added. At 1000 Hz, a duration of 2 s gives 2000 steps and a scenario lasting 10 s gives 10500.
  // With none of these the total is not positive, and runSteps goes on until a stop or a failure.
  total_ = o.steps;
  if (total_ <= 0 && o.duration > 0) total_ = std::lround(o.duration * o.rate);
  if (total_ <= 0 && scenario_) total_ = std::lround((scenario_->duration() + 0.5) * o.rate);

  PlantSetup setup;
  setup.start = perJoint(o.start, "start");
  const Gains gains = readGainFile(o.pdgain);
  for (std::size_t k = 0; k < kDriveJoints; ++k) {
    setup.drive_gains[k] = gains.p[kFirstDriveJoint + k];
  }
  setup.dt = 1.0 / o.rate;
  setup.noise = o.noise;
  setup.seed = o.seed;
  setup.lockstep = o.lockstep();
  setup.scenario = scenario_.get();
  setup.play = o.play;
  plant_ = makePlant(o, setup.start, setup.dt);
  // Borrowed from plant_, so it is valid only as long as that plant is; null for the kinematic
  // plant, which writeSummary tests before it reports physics warnings.
  physics_ = dynamic_cast<PhysicsPlant*>(plant_.get());
  if (!o.record.empty()) {
    // Room for the whole run (free-running: its start-up steps too).
    const long steps = total_ > 0 ? total_ + 10000 : 600000;
    // One slot per record_every steps, plus one for the division's remainder: 20000 steps recorded
    // every 10th give (20000 + 10000) / 10 + 1 = 3001.
    physics_->record(o.record_every, static_cast<std::size_t>(steps / o.record_every + 1));
  }
  // Closes the trace of an earlier run before the file is opened again, perhaps under the same
  // name, and before its buffer goes to the new stream.
  trace_.reset();
  if (!o.trace.empty()) {
    trace_.reset(std::fopen(o.trace.c_str(), "w"));
    if (!trace_) throw std::runtime_error("cannot write the trace file " + o.trace);
    // Static because the stream uses the buffer until it is closed, long after this function
    // returns. setvbuf has to come before the first output to the stream.
    static char buffer[1 << 16];
    std::setvbuf(trace_.get(), buffer, _IOFBF, sizeof buffer);
  }
  setup.trace = trace_.get();

  setup_ = setup;
  odometry_ = std::make_unique<BaseOdometry>(setup.drive_gains);
  target_ = setup.start;
  rng_.seed(setup.seed);
  // The input sample starts out as the start pose, like target_. Its data must already have room
  // for kJoints entries, since indexing does not grow a sequence.
  for (std::size_t j = 0; j < kJoints; ++j) m_q_ref_in.data[j] = setup.start[j];
  if (setup.trace != nullptr) {
    std::fprintf(setup.trace, "# mode %s\n# step,t,%s,base_x,base_y,base_th,%s\n",
                 setup.lockstep ? "lockstep" : "free", setup.lockstep ? "answered" : "answers",
                 setup.lockstep ? "tick_us" : "period_us");
  }
  steps_ = 0;
  origin_ = 0;
  answers_ = 0;
  extra_samples_ = 0;
  timing_ = LatencyStats();
  plant_step_ = LatencyStats();
  last_start_.reset();
  publish_time_ = {};
}

// Stops the run and waits for its thread to end. It must not be called on the run thread, which
// cannot join itself; without a thread to join it returns after stop().
void PlantSim::endRun() {
  stop();
  if (runner_.joinable()) runner_.join();
}

bool PlantSim::stopRequested() const { return stop_.load(); }

void PlantSim::fail(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first failure is kept, as later ones are often its consequences. When runSteps throws the
  // stored text and drive() passes it here again, nothing changes.
  if (failure_.empty()) failure_ = what;
  failed_ = true;
}

// The body of the run thread. Exceptions are caught here because one that left the thread would
// terminate the whole process; they become the failure text instead.
void PlantSim::drive() {
  try {
    controllerPath_ = controllerPath(options_.naming, options_.controller);
    RTC::RTObject_var found =
        peer::awaitComponent(m_pORB, peer::parsePath(controllerPath_), options_.wait);
    peer::Context controller = peer::Component(found.in(), controllerPath_).context(0);
    if (options_.lockstep() && !controller.canTick()) {
      throw std::runtime_error(controller.label() +
                               " cannot be ticked (start the controller with "
                               "exec_cxt.periodic.type SynchExtTriggerEC)");
    }
    controller_ = &controller;
    const Counts c = options_.lockstep() ? runLockStep(controller) : runFree(controller);
    summarize(controller, c);
    controller_ = nullptr;
  } catch (const std::exception& e) {
    fail(e.what());
  } catch (const CORBA::Exception& e) {
    fail(std::string("CORBA exception ") + e._name());
  }
  {
    // An exception can leave runFree with stepping_ still set. Clearing it stops further passes
    // from stepping, and taking the mutex once waits for a pass under way.
    stepping_ = false;
    std::lock_guard<std::mutex> lock(step_mutex_);
  }
  controller_ = nullptr;
  const std::string failed = failure();
  if (!failed.empty()) {
    std::cerr << "plant-sim: " << failed << std::endl;
    // A failed run leaves a summary file too, with a single failure line in place of the figures.
    if (!options_.summary.empty()) std::ofstream(options_.summary) << "failure: " << failed << "\n";
  }
  // Done last, so that whoever waits for the end of the run finds the summary or the failure line
  // already written.
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  changed_.notify_all();
}

// Runs until total_ steps from `origin` are done, a stop came or the step
// failed, calling `pass` in between and drawing the progress line.
template <class Pass>
void PlantSim::runSteps(long origin, Pass pass) {
  auto last_progress = std::chrono::steady_clock::now();
  for (;;) {
    // Counted from steps_ and not from the calls of pass, because free-running the steps are made
    // on the context's thread. With origin 7 and total_ 1000 the loop ends once steps_ reaches
    // 1007.
    const long done = static_cast<long>(steps_.load()) - origin;
    if (stopRequested() || (total_ > 0 && done >= total_) || failed_.load()) break;
    pass();
    if (options_.progress) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_progress > std::chrono::milliseconds(200)) {
        progressLine(done, total_, setup_.dt);
        last_progress = now;
      }
    }
  }
  if (options_.progress) {
    progressLine(static_cast<long>(steps_.load()) - origin, total_, setup_.dt);
    std::fputc('\n', stderr);
  }
  // A step reports its failure through fail() and does not throw across threads; here it becomes
  // an exception on the run thread.
  if (!failure().empty()) throw std::runtime_error(failure());
}

// Lock-step: the steps one after the other, each ticking the controller.
PlantSim::Counts PlantSim::runLockStep(peer::Context& controller) {
  Counts c;
  if (options_.activate) {
    // The request takes effect in a pass of the controller's context, and such a pass comes only
    // from a tick, so one has to follow. This tick is not part of c.ticks.
    request(controller, &peer::Context::activate, "activating", controllerPath_);
    controller.tick();  // its activation pass
    if (controller.state() != RTC::ACTIVE_STATE) {
      throw std::runtime_error(controllerPath_ +
                               " did not become active on a tick: run it with "
                               "exec_cxt.periodic.type SynchExtTriggerEC");
    }
  }
  const auto start = std::chrono::steady_clock::now();
  runSteps(0, [&] {
    step();
    ++c.ticks;
  });
  c.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (options_.activate) {
    // Deactivation needs a tick of its own as well. The result of the wait is not used, so a
    // controller still active after 2 s does not fail the run.
    request(controller, &peer::Context::deactivate, "deactivating", controllerPath_);
    controller.tick();
    peer::waitForState(controller, RTC::INACTIVE_STATE, 2.0);
  }
  return c;
}

// Free-running: our periodic context steps beside the controller's.
PlantSim::Counts PlantSim::runFree(peer::Context& controller) {
  Counts c;
  // From here the context's thread owns the step's state, and this thread follows the progress
  // through atomics.
  stepping_ = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Lets a few samples go out before the controller is activated. Running out of the 5 s is no
  // error; the run simply goes on.
  while (steps_.load() < 5 && std::chrono::steady_clock::now() < deadline && !stopRequested()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  long cycles_before = -1;
  if (options_.activate) {
    // Read before the request, so that the activation pass is counted in and can be taken off
    // below: 1000 before and 3001 after give 3001 - 1000 - 1 = 2000 cycles.
    cycles_before = statsCycles(controller);
    request(controller, &peer::Context::activate, "activating", controllerPath_);
    if (!peer::waitForState(controller, RTC::ACTIVE_STATE, options_.wait)) {
      throw std::runtime_error(controllerPath_ + " did not become active within " +
                               std::to_string(options_.wait) + " s");
    }
  }
  // The run's time starts with the controller's cycles, as the player's does.
  const long origin = static_cast<long>(steps_.load());
  origin_ = static_cast<std::uint64_t>(origin);
  const auto start = std::chrono::steady_clock::now();
  auto last_check = start;
  runSteps(origin, [&] {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Ends early on a stop, but sleeps 5 ms at most, so that runSteps also notices the last step
      // or a failure soon.
      changed_.wait_for(lock, std::chrono::milliseconds(5), [&] { return stop_.load(); });
    }
    const auto now = std::chrono::steady_clock::now();
    // The controller is asked for its state about twice a second, not on every 5 ms pass. The
    // exception leaves through runSteps and ends the run in drive().
    if (now - last_check > std::chrono::milliseconds(500)) {
      if (controller.state() == RTC::ERROR_STATE) {
        throw std::runtime_error(controllerPath_ + " went into the ERROR state");
      }
      last_check = now;
    }
  });
  c.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (options_.activate) {
    request(controller, &peer::Context::deactivate, "deactivating", controllerPath_);
    // The passes from the activation request to the deactivation request,
    // less the one that ran onActivated, are the cycles the controller ran
    // (to within the pass under way at either request).
    if (cycles_before >= 0) c.passes_active = statsCycles(controller) - cycles_before - 1;
    peer::waitForState(controller, RTC::INACTIVE_STATE, 2.0);
  }
  // The answers to our last samples arrive within a few passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Cleared before the mutex is taken; the other way round a new pass could step once the lock is
  // released. Afterwards summarize() may use the step's state on this thread.
  stepping_ = false;
  std::lock_guard<std::mutex> lock(step_mutex_);  // the pass under way has ended
  return c;
}

void PlantSim::writeSummary(std::ostream& out, const std::map<std::string, std::string>& stats,
                            const Counts& c) const {
  // mutex_ is held just for this copy, not during the output. The timings and the plant are read
  // without a lock, so stepping must be over.
  const BasePose p = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return pose_;
  }();
  out << "mode: " << options_.mode << "\n";
  out << "plant: " << options_.plant << "\n";
  out << "steps: " << steps_.load() << "\n";
  if (setup_.lockstep) {
    out << "controller.ticks: " << c.ticks << "\n";
    out << "controller.answers: " << answers_.load() << "\n";
    // Ticks that brought no answer: 1000 ticks with 998 answers give 2.
    out << "controller.skipped: " << c.ticks - static_cast<long>(answers_.load()) << "\n";
    out << "timing.what: tick round trip\n";
    if (c.wall_s > 0) {
      // Simulated time over wall time: 2000 ticks of 0.001 s done in 0.5 s give 4.
      out << "real_time_factor: " << static_cast<double>(c.ticks) * setup_.dt / c.wall_s << "\n";
    }
  } else {
    out << "controller.answers: " << answers_.load() << "\n";
    if (c.passes_active >= 0) out << "controller.passes_active: " << c.passes_active << "\n";
    out << "timing.what: plant step period\n";
  }
  out << "other_samples: " << extra_samples_.load() << "\n";
  out << "timing.count: " << timing_.count() << "\n";
  out << "timing.p50_us: " << timing_.percentile(0.5) * 1e6 << "\n";
  out << "timing.p99_us: " << timing_.percentile(0.99) * 1e6 << "\n";
  out << "timing.max_us: " << timing_.max() * 1e6 << "\n";
  out << "timing.mean_us: " << timing_.mean() * 1e6 << "\n";
  out << "plant_step.p50_us: " << plant_step_.percentile(0.5) * 1e6 << "\n";
  out << "base.x: " << p.x << "\nbase.y: " << p.y << "\nbase.th: " << p.th << "\n";
  for (const auto& kv : stats) out << "controller." << kv.first << ": " << kv.second << "\n";
  if (physics_ != nullptr) {
    // MuJoCo's warnings of the run: their total, and the count of each
    // kind that came.
    long total = 0;
    for (const PhysicsPlant::Warning& w : physics_->warnings()) total += w.count;
    out << "physics.warnings: " << total << "\n";
    for (const PhysicsPlant::Warning& w : physics_->warnings()) {
      if (w.count > 0) out << "physics.warnings." << w.kind << ": " << w.count << "\n";
    }
  }
}

void PlantSim::summarize(peer::Context& controller, const Counts& c) {
  // Takes the answers still waiting on the port before the figures are written.
  takeAnswers();
  const std::map<std::string, std::string> stats = statsOf(controller);
  if (trace_) std::fflush(trace_.get());
  if (!options_.record.empty()) {
    // The recorded states and the model they belong to, for rendering
    // after the run (run-video): FILE holds the states, FILE.xml the MJCF.
    std::ofstream mjcf(options_.record + ".xml");
    mjcf << physics_->mjcf();
    // Flushing here brings a write error to light; in the stream's destructor it would go
    // unnoticed.
    if (!mjcf.flush())
      throw std::runtime_error("cannot write the model beside the record " + options_.record);
    physics_->recording()->save(options_.record);
  }
  if (!options_.summary.empty()) {
    // Written under another name first, so that whoever waits for the
    // summary never reads half of it.
    const std::string part = options_.summary + ".part";
    {
      std::ofstream out(part);
      writeSummary(out, stats, c);
      if (!out.flush()) throw std::runtime_error("cannot write the summary file " + part);
    }
    // The inner block has closed the stream by now. The shared directory keeps this a plain
    // rename, which puts the complete file in place in one step.
    if (std::rename(part.c_str(), options_.summary.c_str()) != 0) {
      throw std::runtime_error("cannot write the summary file " + options_.summary);
    }
  }
  writeSummary(std::cout, stats, c);
  std::cout.flush();
}

}  // namespace plant
