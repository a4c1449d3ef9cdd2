// up, down, save: a whole system as a file, through the system engine of
// the peer library (peer/system.h); this file reads the command line and
// prints the engine's account.
//   up <file>    one line per change made, nothing when all matches; with
//                --dry-run the plan, one line per step, and no change.
//   down <file>  one line per change made.
//   save <file> <path>...  writes the components as a system file.
// What failed is one line each on standard error (exit 1); a change taken
// back after a failure is a line "undo: ..." on standard output.
#include <fstream>
#include <iostream>
#include <memory>

#include <peer/failure.h>
#include <peer/system.h>
#include <peer/system_file.h>

#include "orb.h"
#include "verbs.h"

namespace rtctool {

namespace {

struct FileOptions {
  std::string file;
  peer::Options engine;
};

// The steps done (or, in a dry run, planned), then what was taken back;
// the failures become the verb's Failure.
void report(const peer::Result& result, bool dryRun) {
  for (const peer::Step& s : result.steps) {
    if (s.outcome == peer::Outcome::Done || (dryRun && s.outcome == peer::Outcome::Planned)) {
      std::cout << peer::stepText(s) << '\n';
    }
  }
  for (const peer::Step& s : result.undo) {
    if (s.outcome == peer::Outcome::Done) std::cout << "undo: " << peer::stepText(s) << '\n';
  }
  std::cout.flush();
  std::string failures;
  for (const std::string& line : result.failures()) {
    failures += (failures.empty() ? "" : "\n") + line;
  }
  if (!failures.empty()) throw peer::Failure(failures);
}

void runUp(const Globals& g, const FileOptions& o) {
  if (!(o.engine.wait >= 0)) throw peer::Failure("--wait must be 0 or more seconds");
  peer::SystemFile system = peer::readSystemFile(o.file, o.engine.naming);
  Orb orb(g.endpoint);
  report(peer::up(orb.orb(), system, o.engine), o.engine.dryRun);
}

void runDown(const Globals& g, const FileOptions& o) {
  peer::SystemFile system = peer::readSystemFile(o.file, o.engine.naming);
  Orb orb(g.endpoint);
  report(peer::down(orb.orb(), system, o.engine), o.engine.dryRun);
}

struct SaveOptions {
  std::string file;
  std::vector<std::string> paths;
};

void runSave(const Globals& g, const SaveOptions& o) {
  Orb orb(g.endpoint);
  peer::SystemFile system = peer::save(orb.orb(), o.paths, o.file);
  std::ofstream out(o.file.c_str());
  out << peer::formatSystem(system);
  out.close();
  if (!out) throw peer::Failure("cannot write " + o.file);
}

void addFileOptions(CLI::App* cmd, FileOptions& o) {
  cmd->add_option("file", o.file, "System file (YAML)")->required();
  cmd->add_option("--naming", o.engine.naming,
                  "Naming service host:port for the file's relative paths (instead of its own)");
  cmd->add_flag("--dry-run", o.engine.dryRun, "Print what would change; change nothing");
}

}  // namespace

void addSystemVerbs(CLI::App& app, const Globals& globals) {
  auto up = std::make_shared<FileOptions>();
  CLI::App* upCmd = app.add_subcommand("up", "Bring the running system to what a system file says");
  addFileOptions(upCmd, *up);
  upCmd->add_option("--wait", up->engine.wait,
                    "Seconds to wait for the components given by path to appear");
  upCmd->callback([&globals, up] { runUp(globals, *up); });

  auto down = std::make_shared<FileOptions>();
  CLI::App* downCmd =
      app.add_subcommand("down", "Deactivate, disconnect and delete what a system file brings up");
  addFileOptions(downCmd, *down);
  downCmd->callback([&globals, down] { runDown(globals, *down); });

  auto o = std::make_shared<SaveOptions>();
  CLI::App* save =
      app.add_subcommand("save", "Write components, their connections and settings to a file");
  save->add_option("file", o->file, "System file to write")->required();
  save->add_option("paths", o->paths, "Component paths")->required();
  save->callback([&globals, o] { runSave(globals, *o); });
}

}  // namespace rtctool
