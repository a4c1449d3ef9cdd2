// The PlantSim module (PlantSim.so): a module host that loads it registers
// the PlantSim factory; the components it creates take their run's options
// from their active configuration set when they are activated.
#include <rtm/Manager.h>

#include "PlantSim.h"

extern "C" {
void PlantSimInit(RTC::Manager* manager) { plant::PlantSim::registerFactory(*manager); }
}
