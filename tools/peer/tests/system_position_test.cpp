// A component's place on the console's diagram in a system file: written,
// read back, and refused when it is not two numbers.
#include <gtest/gtest.h>

#include <peer/system_file.h>

namespace peer {
namespace {

TEST(SystemPosition, RoundTripAndRefusals) {
  const std::string text =
      "naming: 127.0.0.1:2809\n"
      "components:\n"
      "  - {name: a, path: a.rtc, position: [120, -35.5]}\n"
      "  - {name: b, path: b.rtc}\n";
  SystemFile system = parseSystem(text, "t.yaml");
  ASSERT_EQ(system.components.size(), 2u);
  EXPECT_EQ(system.components[0].position, (std::vector<double>{120, -35.5}));
  EXPECT_TRUE(system.components[1].position.empty());
  SystemFile again = parseSystem(formatSystem(system), "again.yaml");
  EXPECT_EQ(again.components[0].position, system.components[0].position);
  EXPECT_TRUE(again.components[1].position.empty());

  for (const char* bad : {"[1]", "[1, 2, 3]", "[x, 2]", "[nan, 2]", "7"}) {
    const std::string file =
        "components:\n  - {name: a, path: /h/a.rtc, position: " + std::string(bad) + "}\n";
    try {
      parseSystem(file, "bad.yaml");
      ADD_FAILURE() << bad << " was taken";
    } catch (const SystemFileError& e) {
      EXPECT_NE(std::string(e.what()).find("bad.yaml:2: component a: position must be [x, y]"),
                std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace peer
