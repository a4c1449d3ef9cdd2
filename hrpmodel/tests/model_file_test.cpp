// The model-file parser of the model loader: what a good file yields, and a
// row for each kind of error with the line it must name.
#include <string>

#include <gtest/gtest.h>

#include "ModelFile.h"

namespace modelloader {
namespace {

// Feeds one text through the parser that uses comments, a blank line, indentation and a wide set
// of keywords, then checks the result link by link. Base shows what a link looks like with only a
// joint type, shoulder sets its properties to values that differ from the ones a bare link is
// expected to hold, and hand shows that values do not leak from the link before it.
TEST(ModelFile, ReadsLinksAndTheirProperties) {
  const std::string text =
      "# a two-link arm\n"
      "model arm   # trailing comment\n"
      "\n"
      "link base\n"
      "  joint free\n"
      "link shoulder\n"
      "  parent base\n"
      "  joint rotate\n"
      "  id 4\n"
      "  axis 0 1 0\n"
      "  translation 0.1 -0.2 0.3\n"
      "  rotation 0 0 1 1.5\n"
      "  mass 2.5\n"
      "  com 0 0 -0.1\n"
      "  inertia 1 0 0 0 2 0 0 0 3\n"
      "  limit -1.5 2\n"
      "  velocity -3 3\n"
      "  rotor 1e-5\n"
      "  gear 100\n"
      "  resistor 0.5\n"
      "  torque 0.02\n"
      "  encoder 4096\n"
      "link hand\n"
      "  parent shoulder\n"
      "  joint fixed\n";
  // The text has its own model line, so the second argument must lose to it: the name expected
  // below is "arm", not "unused".
  const ParseResult result = parseModelFile(text, "unused");
  // ASSERT rather than EXPECT, since the model is only worth reading after a parse without error.
  // The size check below stops the test in the same way before links[0] to links[2] are indexed.
  ASSERT_EQ(result.error, "");
  const Model& model = result.model;
  EXPECT_EQ(model.name, "arm");
  ASSERT_EQ(model.links.size(), 3u);

  const LinkSpec& base = model.links[0];
  // -1 stands for "no parent" and, two lines down, for "no joint id"; 0 could not serve, as it is
  // both a valid link index and a valid id.
  EXPECT_EQ(base.parent, -1);
  EXPECT_EQ(base.jointType, "free");
  EXPECT_EQ(base.jointId, -1);
  EXPECT_FALSE(base.hasLimit);

  const LinkSpec& shoulder = model.links[1];
  EXPECT_EQ(shoulder.name, "shoulder");
  EXPECT_EQ(shoulder.line, 6);
  // The parent is stored as an index into model.links, not as a name: base is link 0, and hand
  // below gets 1 for shoulder.
  EXPECT_EQ(shoulder.parent, 0);
  EXPECT_EQ(shoulder.jointType, "rotate");
  EXPECT_EQ(shoulder.jointId, 4);
  // The extra parentheses keep the comma in the template arguments from splitting the macro's
  // arguments. The comparison is exact, so a decimal such as 0.1 must be read as the same double
  // the compiler makes of the literal.
  EXPECT_EQ(shoulder.axis, (std::array<double, 3>{{0, 1, 0}}));
  EXPECT_EQ(shoulder.translation, (std::array<double, 3>{{0.1, -0.2, 0.3}}));
  EXPECT_EQ(shoulder.rotation, (std::array<double, 4>{{0, 0, 1, 1.5}}));
  EXPECT_EQ(shoulder.mass, 2.5);
  EXPECT_EQ(shoulder.com, (std::array<double, 3>{{0, 0, -0.1}}));
  // The nine numbers keep the order of the text, so the 1, 2 and 3 of the diagonal land at indices
  // 0, 4 and 8.
  EXPECT_EQ(shoulder.inertia, (std::array<double, 9>{{1, 0, 0, 0, 2, 0, 0, 0, 3}}));
  EXPECT_TRUE(shoulder.hasLimit);
  EXPECT_EQ(shoulder.lower, -1.5);
  EXPECT_EQ(shoulder.upper, 2.0);
  EXPECT_TRUE(shoulder.hasVelocity);
  EXPECT_EQ(shoulder.lowerVelocity, -3.0);
  EXPECT_EQ(shoulder.upperVelocity, 3.0);
  EXPECT_EQ(shoulder.rotorInertia, 1e-5);
  EXPECT_EQ(shoulder.gearRatio, 100.0);
  EXPECT_EQ(shoulder.rotorResistor, 0.5);
  EXPECT_EQ(shoulder.torqueConst, 0.02);
  EXPECT_EQ(shoulder.encoderPulse, 4096.0);

  EXPECT_EQ(model.links[2].parent, 1);
  EXPECT_EQ(model.links[2].jointType, "fixed");
  // Hand has no gear line, so this is the default of 1, not the 100 that shoulder set just before
  // it.
  EXPECT_EQ(model.links[2].gearRatio, 1.0);
}

TEST(ModelFile, NameDefaultsWithoutModelLine) {
  const ParseResult result = parseModelFile("link base\n joint free\n", "robot");
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.model.name, "robot");
}

TEST(ModelFile, ErrorsNameTheirLine) {
  struct Row {
    const char* name;
    const char* text;
    const char* error;
  };
  // A parent must stand above its child, which rules out cycles and makes a link naming itself
  // fail with the same message as a forward reference. The id rows sit just outside both ends of
  // the range, -1 and 32768. An axis of 0 0 0 counts as none. A text without links has no line to
  // blame, so its message carries no number.
  const Row rows[] = {
      {"keyword before any link", "model m\nmass 1\n", "line 2: 'mass' before the first link"},
      {"unknown keyword", "link a\n joint free\n colour red\n", "line 3: unknown keyword 'colour'"},
      {"too few numbers", "link a\n joint free\n com 1 2\n", "line 3: 'com' needs 3 numbers"},
      {"too many numbers", "link a\n joint free\n mass 1 2\n", "line 3: 'mass' needs 1 number"},
      {"not a number", "link a\n joint free\n mass 1kg\n", "line 3: 'mass': '1kg' is not a number"},
      {"not finite", "link a\n joint free\n mass nan\n", "line 3: 'mass': 'nan' is not a number"},
      {"negative mass", "link a\n joint free\n mass -1\n", "line 3: 'mass' must not be negative"},
      {"limits upside down", "link a\n joint free\n limit 1 -1\n",
       "line 3: 'limit': lower bound 1 is above upper bound -1"},
      {"keyword twice", "link a\n joint free\n mass 1\n mass 2\n",
       "line 4: 'mass' given twice for link 'a'"},
      {"link twice", "link a\n joint free\nlink b\n parent a\n joint fixed\nlink a\n",
       "line 6: link 'a' is defined twice (first on line 1)"},
      {"link without name", "link\n", "line 1: 'link' needs one name"},
      {"parent defined below",
       "link a\n joint free\nlink b\n parent c\n joint fixed\nlink c\n parent a\n joint fixed\n",
       "line 4: parent 'c' of link 'b' is not defined above"},
      {"own parent", "link a\n joint free\nlink b\n parent b\n joint fixed\n",
       "line 4: parent 'b' of link 'b' is not defined above"},
      {"unknown joint type", "link a\n joint hinge\n",
       "line 2: unknown joint type 'hinge' (fixed, free, rotate or slide)"},
      {"no joint type, next link", "link a\n mass 1\nlink b\n",
       "line 1: link 'a' has no joint type"},
      {"no joint type, end of file", "link a\n joint free\nlink b\n parent a\n",
       "line 3: link 'b' has no joint type"},
      {"rotate without axis", "link a\n joint free\nlink b\n parent a\n joint rotate\n",
       "line 3: rotate joint 'b' needs a non-zero axis"},
      {"slide with zero axis", "link a\n joint slide\n axis 0 0 0\n",
       "line 1: slide joint 'a' needs a non-zero axis"},
      {"second root", "link a\n joint free\nlink b\n joint free\n",
       "line 3: link 'b' has no parent, but 'a' is the root already"},
      {"negative id", "link a\n joint free\n id -1\n",
       "line 3: 'id' needs one whole number from 0 to 32767"},
      {"id too large", "link a\n joint free\n id 32768\n",
       "line 3: 'id' needs one whole number from 0 to 32767"},
      {"id not whole", "link a\n joint free\n id 1.5\n",
       "line 3: 'id' needs one whole number from 0 to 32767"},
      {"id taken", "link a\n joint free\n id 0\nlink b\n parent a\n joint fixed\n id 0\n",
       "line 7: joint id 0 of link 'b' is taken by link 'a'"},
      {"model twice", "model m\nmodel n\n", "line 2: 'model' given twice"},
      {"model after a link", "link a\n joint free\nmodel m\n",
       "line 3: 'model' after the first link"},
      {"no links", "# nothing\nmodel m\n", "the model has no links"},
  };
  for (const Row& row : rows) {
    // All rows fail on the same source line, so the trace is what tells which one it was. EXPECT
    // lets the remaining rows run after a failure.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parseModelFile(row.text, "m").error, row.error);
  }
}

}  // namespace
}  // namespace modelloader
