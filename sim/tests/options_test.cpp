// plant-sim's run options: what checkOptions refuses, with the option named
// in the message, and a module's configuration set read into the same
// options.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "PlantOptions.h"

namespace {

// Builds options that checkOptions accepts, as the starting point for the refusal cases. Each case
// spoils one field of a fresh copy and expects a std::runtime_error whose message contains the
// given text. The second test goes the other way, turning name and value strings into options
// through optionsFromSettings. The step count matters here, because setting it back to 0 is itself
// one of the refused cases.
plant::Options valid() {
  plant::Options o;
  o.steps = 10;
  return o;
}

TEST(PlantOptions, OutOfRangeValuesAreRefusedByName) {
  struct Case {
    const char* option;
    std::function<void(plant::Options&)> set;
  };
  // The values reach past plain finiteness checks: 1e308 is still a finite double, and 1.0 / 0.0
  // gives infinity. The rate is tried at both ends, too high and at zero.
  const Case cases[] = {
      {"--start", [](plant::Options& o) { o.start = {100.0}; }},
      {"--kp", [](plant::Options& o) { o.kp = {1e308}; }},
      {"--kv", [](plant::Options& o) { o.kv = {-1.0}; }},
      {"--rate", [](plant::Options& o) { o.rate = 1e9; }},
      {"--rate", [](plant::Options& o) { o.rate = 0.0; }},
      {"--duration", [](plant::Options& o) { o.duration = 1.0 / 0.0; }},
      {"--noise", [](plant::Options& o) { o.noise = 5.0; }},
      {"--omega",
       [](plant::Options& o) {
         o.omega = {1.0, 2.0};
       }},
      {"--mode", [](plant::Options& o) { o.mode = "fast"; }},
      {"--plant", [](plant::Options& o) { o.plant = "rigid"; }},
      {"--play", [](plant::Options& o) { o.play = true; }},
      {"lock-step", [](plant::Options& o) { o.steps = 0; }},
  };
  // Without this check, a starting point that was itself refused could make cases below pass for
  // the wrong reason.
  EXPECT_NO_THROW(plant::checkOptions(valid()));
  for (const Case& c : cases) {
    // A new copy each time keeps one case's bad value from causing the next case's refusal.
    plant::Options o = valid();
    c.set(o);
    try {
      plant::checkOptions(o);
      ADD_FAILURE() << c.option << " was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.option), std::string::npos) << e.what();
    }
  }
}

TEST(PlantOptions, ConfigurationSetReadsAsOptions) {
  const plant::Options o = plant::optionsFromSettings({{"mode", "free"},
                                                       {"kp", "100,200"},
                                                       {"play", "true"},
                                                       {"activate", "0"},
                                                       {"scenario", "/no/such.csv"},
                                                       {"trace", ""}},
                                                      500.0);
  EXPECT_EQ(o.mode, "free");
  // The comma splits the text into two numbers, in the order given.
  EXPECT_EQ(o.kp, (std::vector<double>{100.0, 200.0}));
  EXPECT_TRUE(o.play);
  EXPECT_FALSE(o.activate);
  EXPECT_EQ(o.scenario, "/no/such.csv");
  EXPECT_DOUBLE_EQ(o.rate, 500.0);  // the default when the set gives none
  EXPECT_TRUE(o.trace.empty());

  // An unknown name is refused, and so is a known name whose text is not a number.
  EXPECT_THROW(plant::optionsFromSettings({{"gain", "2"}}, 1000.0), std::runtime_error);
  EXPECT_THROW(plant::optionsFromSettings({{"rate", "fast"}}, 1000.0), std::runtime_error);
}

}  // namespace
