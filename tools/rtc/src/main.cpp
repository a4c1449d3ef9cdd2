// rtc: the command line of the component system. It lists the naming
// service, shows and changes components, connects their ports, and sends,
// records and replays data samples, as an ordinary CORBA peer.
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include <peer/failure.h>

#include "orb.h"
#include "verbs.h"

namespace {

// One line of standard error per line of the message, each after the verb.
void printFailure(const std::string& prefix, const std::string& message) {
  std::istringstream lines(message);
  std::string line;
  while (std::getline(lines, line)) std::cerr << prefix << line << '\n';
  std::cerr.flush();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"rtc: command line for the components in a naming service"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "rtc " TABRIMON_VERSION);
  rtctool::Globals globals;
  globals.endpoint = rtctool::Orb::kDefaultEndpoint;
  app.add_option("--endpoint", globals.endpoint,
                 "ORB endpoint for the tool's own receivers (default giop:tcp:127.0.0.1:)");
  rtctool::addLs(app, globals);
  rtctool::addCat(app, globals);
  rtctool::addConnect(app, globals);
  rtctool::addContextVerbs(app, globals);
  rtctool::addConf(app, globals);
  rtctool::addInject(app, globals);
  rtctool::addRecord(app, globals);
  rtctool::addReplay(app, globals);
  rtctool::addMgr(app, globals);
  rtctool::addSystemVerbs(app, globals);
  rtctool::addConsole(app, globals);

  auto prefix = [&app] {
    std::vector<CLI::App*> chosen = app.get_subcommands();
    return chosen.empty() ? std::string("rtc: ") : "rtc " + chosen[0]->get_name() + ": ";
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A first word that names no verb: say so, and which verbs there are.
    const std::vector<std::string> words = app.remaining();
    if (app.get_subcommands().empty() && !words.empty() && words.front()[0] != '-' &&
        e.get_name() != "CallForHelp" && e.get_name() != "CallForVersion") {
      std::string verbs;
      for (const CLI::App* verb : app.get_subcommands({})) {
        verbs += (verbs.empty() ? "" : ", ") + verb->get_name();
      }
      std::cerr << "rtc " << words.front() << ": unknown verb; the verbs: " << verbs << std::endl;
      return e.get_exit_code();
    }
    return app.exit(e);
  } catch (const peer::Failure& e) {
    printFailure(prefix(), e.what());
    return e.status();
  } catch (const CORBA::SystemException& e) {
    printFailure(prefix(), "unexpected " + peer::describe(e));
    return 1;
  } catch (const CORBA::Exception& e) {
    printFailure(prefix(), std::string("unexpected CORBA exception ") + e._name());
    return 1;
  }
  return 0;
}
