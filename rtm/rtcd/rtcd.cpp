// rtcd, the module host: a manager whose configuration says what it runs.
// manager.modules.preload names the component modules it loads and
// manager.components.precreate the components it creates (rtc.conf or
// -o options); it serves until SIGINT or SIGTERM and then exits with 0.
#include <rtm/Manager.h>

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->activateManager();
  manager->runManager();
  return 0;
}
