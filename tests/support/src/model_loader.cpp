/*
 * Launches the loader as a child process and polls its standard output for the text that says it
 * is bound.
 */
#include "testsupport/model_loader.h"

namespace testsupport {

std::unique_ptr<Process> startModelLoader(const std::string& program, const NamingService& ns,
                                          const std::vector<std::string>& extra, bool* bound,
                                          const ProcessOptions& options, double timeout_s) {
  std::vector<std::string> argv = {program, "--naming", ns.hostPort()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::unique_ptr<Process> proc(new Process(argv, options));
  const std::string said = std::string("bound as ") + kModelLoaderName;
  auto said_it = [&] { return proc->out().find(said) != std::string::npos; };
  // A child that ends stops the wait early; the output is then searched once more, as it may have
  // spoken just before ending.
  waitFor([&] { return said_it() || !proc->running(); }, timeout_s);
  *bound = said_it();
  return proc;
}

}  // namespace testsupport
