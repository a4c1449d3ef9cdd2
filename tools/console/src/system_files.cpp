/*
 * Lists, plans, brings up and takes down the system files of one folder. In run() a listing
 * returns early; the other operations resolve the name with locate(), read and parse the text, and
 * pass it to peer::up or peer::down. sys-open takes the same path as sys-up, but as a dry run.
 * Problems found in the text come back in the JSON, while a name that locate() refuses is thrown
 * as peer::Failure.
 */
#include "system_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <peer/failure.h>
#include <peer/system.h>
#include <peer/system_file.h>

namespace console {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, so with folder /srv/sys the file /srv/system/a.yaml is outside
// although the string prefix matches. The folder itself is not inside. Both paths must be resolved
// first, since ".." would count as an ordinary component.
bool inside(const fs::path& folder, const fs::path& file) {
  auto f = folder.begin();
  auto p = file.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == file.end() || *f != *p) return false;
  }
  return p != file.end();
}

std::string readText(const std::string& file, const std::string& name) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) throw peer::Failure("cannot read " + name + ": " + ec.message());
  if (size > peer::kMaxSystemFileBytes)
    throw peer::Failure(name + " is larger than " + std::to_string(peer::kMaxSystemFileBytes) +
                        " bytes: not a system file");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw peer::Failure("cannot read " + name);
  return text.str();
}

nlohmann::json problemsJson(const std::string& file, const std::vector<peer::Problem>& problems) {
  nlohmann::json out = nlohmann::json::array();
  for (const peer::Problem& p : problems)
    out.push_back({{"line", p.line}, {"what", p.what}, {"text", peer::problemText(file, p)}});
  return out;
}

nlohmann::json stepJson(const peer::Step& s) {
  const char* outcome = s.outcome == peer::Outcome::Done     ? "done"
                        : s.outcome == peer::Outcome::Failed ? "failed"
                                                             : "planned";
  return {{"kind", peer::stepKindName(s.kind)},
          {"line", s.line},
          {"text", peer::stepText(s)},
          {"outcome", outcome},
          {"error", s.error}};
}

nlohmann::json stepsJson(const std::vector<peer::Step>& steps) {
  nlohmann::json out = nlohmann::json::array();
  for (const peer::Step& s : steps) out.push_back(stepJson(s));
  return out;
}

void log(const std::string& line) { std::cerr << "console: " << line << std::endl; }

}  // namespace

// canonical() throws when the folder does not exist, and its resolved path is what locate()
// compares against.
SystemFiles::SystemFiles(CORBA::ORB_ptr orb, const std::string& folder, const std::string& naming)
    : orb_(CORBA::ORB::_duplicate(orb)), folder_(fs::canonical(folder).string()), naming_(naming) {}

std::string SystemFiles::locate(const std::string& name, bool forWriting) const {
  const std::string refused = "'" + name + "' is not a file of the systems folder " + folder_;
  // System calls end a path at a NUL, so the file opened could differ from the name that was
  // checked.
  if (name.empty() || name.find('\0') != std::string::npos) throw peer::Failure(refused);
  const fs::path root(folder_);
  const fs::path given = fs::path(name).is_absolute() ? fs::path(name) : root / name;
  std::error_code ec;
  fs::path file;
  // canonical() needs an existing path, so for a new file the parent is resolved and the name
  // appended. symlink_status() does not follow links, so a dangling link counts as existing and
  // fails in canonical() below.
  if (forWriting && !fs::exists(fs::symlink_status(given, ec))) {
    if (given.filename() == "." || given.filename() == "..") throw peer::Failure(refused);
    const fs::path parent = fs::canonical(given.parent_path(), ec);
    if (ec) throw peer::Failure(refused + " (its folder: " + ec.message() + ")");
    file = parent / given.filename();
  } else {
    file = fs::canonical(given, ec);
    if (ec) throw peer::Failure("cannot open " + name + ": " + ec.message());
  }
  // Checked after links and ".." are resolved: a link in the folder that points to /etc/a.yaml
  // becomes that path and is refused.
  if (!inside(root, file)) throw peer::Failure(refused);
  if (!forWriting && !fs::is_regular_file(file)) throw peer::Failure(name + " is not a file");
  return file.string();
}

bool SystemFiles::handles(const std::string& op) {
  return op == "sys-list" || op == "sys-open" || op == "sys-up" || op == "sys-down";
}

nlohmann::json SystemFiles::run(const std::string& op, const nlohmann::json& request,
                                const Tell& tell) {
  if (op == "sys-list") {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list here instead of an exception. The cut at
    // 1000 comes before the sort, so which names remain depends on the directory's order.
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
      if (entry.path().extension() != ".yaml" || !entry.is_regular_file()) continue;
      names.push_back(fs::relative(entry.path(), folder_).string());
      if (names.size() >= 1000) break;
    }
    std::sort(names.begin(), names.end());
    return {{"folder", folder_}, {"files", names}};
  }
  const std::string name = request.value("file", "");
  const std::string file = locate(name, false);
  const std::string text = readText(file, name);
  nlohmann::json out = {{"file", name}, {"text", text}};
  peer::SystemFile system;
  try {
    system = peer::parseSystem(text, name, naming_);
  } catch (const peer::SystemFileError& e) {
    // The caller still gets the text next to the problems, so this is a normal return with ok
    // false. substr(4) drops "sys-": "sys-up" is logged as "up".
    out["problems"] = problemsJson(name, e.problems());
    out["steps"] = nlohmann::json::array();
    out["ok"] = false;
    if (op != "sys-open") log(op.substr(4) + " " + name + " refused: " + e.what());
    return out;
  }
  peer::Options options;
  options.dryRun = op == "sys-open";
  if (!options.dryRun) {
    // Each reported step of a real run goes to the log and to the caller's tell; a dry run has no
    // callback and shows its steps only in the result.
    options.onStep = [&](const peer::Step& step) {
      log(op.substr(4) + " " + name + ":" + std::to_string(step.line) + ": " +
          peer::stepText(step) +
          (step.outcome == peer::Outcome::Failed ? " failed: " + step.error : ""));
      tell({{"type", "system-step"}, {"file", name}, {"step", stepJson(step)}});
    };
  }
  const peer::Result result = op == "sys-down" ? peer::down(orb_.in(), system, options)
                                               : peer::up(orb_.in(), system, options);
  out["problems"] = problemsJson(name, result.problems);
  out["steps"] = stepsJson(result.steps);
  out["undo"] = stepsJson(result.undo);
  out["failures"] = result.failures();
  out["ok"] = result.ok();
  if (!options.dryRun) {
    for (const std::string& f : result.failures()) log(op.substr(4) + " " + f);
    log(op.substr(4) + " " + name + ": " +
        (result.ok()        ? "done"
         : op == "sys-down" ? "done, with failures"
                            : "failed; what it changed was taken back"));
  }
  return out;
}

}  // namespace console
