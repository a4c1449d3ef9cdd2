// console: serves the live console (console.h) until Ctrl-C.
#include <memory>

#include "console.h"
#include "verbs.h"

namespace rtctool {

void addConsole(CLI::App& app, const Globals& globals) {
  // Shared, because the options are written during parsing and read in the callback, both after
  // this function has returned; the callback's copy keeps them alive. globals is captured by
  // reference and must outlive the parse.
  auto o = std::make_shared<console::Options>();
  CLI::App* sub =
      app.add_subcommand("console", "Serve the live console: the running system in the browser");
  sub->add_option("--naming", o->naming,
                  "Naming service HOST:PORT (repeatable; default 127.0.0.1:2809)");
  // A port outside the range is refused while parsing, so the callback does not run with it.
  sub->add_option("--port", o->port, "HTTP port (default 8080 or the next free one)")
      ->check(CLI::Range(1, 65535));
  sub->add_option("--bind", o->bind, "Address to listen on")->capture_default_str();
  sub->add_flag("--read-only", o->readOnly, "Refuse every action that changes the system");
  sub->add_option("--allow-host", o->allowHosts,
                  "A further name the Host header may carry (repeatable)");
  sub->add_option("--model", o->model,
                  "The robot's URDF for the 3D view (default: the installation's "
                  "models/Tabrimon.urdf)");
  sub->add_option("--systems", o->systems,
                  "Folder of the system files the page opens, brings up and saves; nothing "
                  "outside it is read or written")
      ->capture_default_str();
  sub->add_option("--files", o->root,
                  "Folder of the console's files (default: the installation's)");
  sub->callback([&globals, o] {
    // Copied here and not above, since globals is filled in by the same parse.
    o->endpoint = globals.endpoint;
    const int status = console::run(*o);
    // Carries a non-zero status out through CLI11 to whoever handles its errors; zero just
    // returns.
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace rtctool
