// many_bench: the console watching a hundred components. A counting probe
// (it counts the calls it receives, by operation) and 99 components made
// by one manager, each process in a folder of its own, on external-trigger
// contexts. Then rtc console starts and chromium opens its page at once.
// It prints, beside their targets: the time from the page's opening until
// its diagram draws all hundred answering (target <= 2 s), and the calls a
// second the probe receives while the page watches (target <= 2).
// Says it is skipped where there is no chromium.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace {

// Counts the probe's own Probe0 as well, so the manager is asked for one fewer, Many1 to Many99.
// The page script gets the same number as the count to wait for.
constexpr int kComponents = 100;
// Seconds over which the probe's calls are counted; at the target of 2 a second that is 40 calls.
constexpr double kWindow = 20;

// Adds up the numbers of a file of "operation count" pairs: "a 3" and "b 4" give 7. Reading ends
// at the first pair that does not parse, and a file that cannot be opened gives 0.
long totalCalls(const std::string& file) {
  std::ifstream in(file);
  std::string op;
  long n = 0, total = 0;
  while (in >> op >> n) total += n;
  return total;
}

// Runs `rtc state` as a process of its own for each question and takes exit status 0 as an answer,
// waiting up to 10 s for it.
bool answers(const std::string& path) {
  testsupport::Process state({RTC_TOOL_PATH, "state", path});
  return testsupport::exitCode(state.wait(10)) == 0;
}

}  // namespace

int main() {
  testsupport::NamingService ns;
  char hostname[256] = {};
  // One byte less than the zeroed buffer, so that the name stays terminated even when it is cut
  // short.
  gethostname(hostname, sizeof hostname - 1);
  const std::string context = "/" + ns.hostPort() + "/" + hostname + ".host_cxt/";
  const std::string probeDir = testsupport::tempDir("many_probe");
  const std::string managerDir = testsupport::tempDir("many_manager");
  const std::string consoleDir = testsupport::tempDir("many_console");
  const std::string counts = probeDir + "/counts";
  const std::vector<std::string> common = {"-o", "corba.nameservers:" + ns.hostPort(),
                                           "-o", "exec_cxt.periodic.type:SynchExtTriggerEC",
                                           "-o", "corba.endpoints:127.0.0.1:"};

  std::vector<std::string> probeArgs = {PROBE_PATH};
  probeArgs.insert(probeArgs.end(), common.begin(), common.end());
  testsupport::Process probe(probeArgs, {probeDir,
                                         {"MIMIC_CALL_COUNTS=" + counts},
                                         probeDir + "/out.txt",
                                         probeDir + "/err.txt",
                                         ""});
  // A comma goes before each entry but the first:
  // "Probe?instance_name=Many1,Probe?instance_name=Many2" and so on.
  std::string precreate;
  for (int i = 1; i < kComponents; ++i)
    precreate += (i > 1 ? "," : "") + std::string("Probe?instance_name=Many") + std::to_string(i);
  const std::string module = PROBE_MODULE;
  std::vector<std::string> managerArgs = {
      RTCD_PATH,
      "-o",
      "corba.master_manager:127.0.0.1:" + std::to_string(testsupport::freePort()),
      "-o",
      "manager.modules.load_path:" + module.substr(0, module.rfind('/')),
      "-o",
      "manager.modules.preload:TestProbe.so",
      "-o",
      "manager.components.precreate:" + precreate};
  managerArgs.insert(managerArgs.end(), common.begin(), common.end());
  testsupport::Process manager(
      managerArgs, {managerDir, {}, managerDir + "/out.txt", managerDir + "/err.txt", ""});
  // Only the probe and the last name in the precreate list are asked; the page's own count covers
  // the ones between.
  if (!testsupport::waitFor([&] { return answers(context + "Probe0.rtc"); }, 20, 0.2) ||
      !testsupport::waitFor(
          [&] { return answers(context + "Many" + std::to_string(kComponents - 1) + ".rtc"); }, 20,
          0.2)) {
    std::fprintf(stderr, "many_bench: the components did not come up: %s%s\n", probe.err().c_str(),
                 manager.err().c_str());
    return 1;
  }

  const int port = testsupport::freePort();
  testsupport::Process console(
      {RTC_TOOL_PATH, "console", "--naming", ns.hostPort(), "--port", std::to_string(port)},
      {consoleDir, {}, consoleDir + "/out.txt", consoleDir + "/err.txt", ""});
  // The newline shows that the first line is whole; reading sooner could cut the address taken
  // from it below.
  if (!testsupport::waitFor([&] { return console.out().find('\n') != std::string::npos; }, 15)) {
    std::fprintf(stderr, "many_bench: rtc console did not start: %s\n", console.err().c_str());
    return 1;
  }
  std::smatch m;
  const std::string first = console.out().substr(0, console.out().find('\n'));
  // The match refers into `first`, which therefore has to be a named string that outlives `m`.
  std::regex_search(first, m, std::regex("http://\\S+"));
  testsupport::Process page(
      {NODE_PATH, MANY_LOAD_JS, m[0].str(), std::to_string(kComponents)},
      {consoleDir, {}, consoleDir + "/page.out", consoleDir + "/page.err", ""});
  // Ends on the page's first line or on its exit, whichever comes first; the check of running()
  // below tells them apart.
  if (!testsupport::waitFor(
          [&] { return page.out().find('\n') != std::string::npos || !page.running(); }, 60)) {
    std::fprintf(stderr, "many_bench: the page did not show them: %s\n", page.err().c_str());
    return 1;
  }
  // A page that has reported must stay open, since the call rate is measured while it watches.
  // Exit status 77 means skipped and counts as success here.
  if (!page.running()) {
    const bool skipped = testsupport::exitCode(page.wait(1)) == 77;
    std::printf("many_bench: %s (%s)\n", skipped ? "skipped" : "the page failed",
                page.err().c_str());
    return skipped ? 0 : 1;
  }
  // The number after the first space is in milliseconds: 1500 becomes 1.5 s.
  const double shown = std::stod(page.out().substr(page.out().find(' ') + 1)) / 1000;

  // Taking the difference leaves out the calls made by the start-up checks and the page's opening:
  // 30 more calls in 20 s give 1.5 a second.
  const long before = totalCalls(counts);
  std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
  const double rate = (totalCalls(counts) - before) / kWindow;
  // Stopped only after the second count, and before the folders holding their output are removed.
  page.stop();
  console.stop();
  manager.stop();
  probe.stop();
  for (const std::string& d : {probeDir, managerDir, consoleDir}) testsupport::removeTree(d);

  std::printf("%d components: the page drew them all %.2f s after opening (target <= 2 s)\n",
              kComponents, shown);
  std::printf("calls on a component while the page watches: %.2f a second (target <= 2)\n", rate);
  // The status does not depend on the two figures; they are only printed beside their targets.
  return 0;
}
