// The plot rows: one per pixel column with each entry's min and max, the
// samples' own time stamps, the open column handed out again as it grows,
// and gaps where samples are missing.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "envelope.h"

namespace console {
namespace {

using Rows = std::vector<std::vector<double>>;

// What the page keeps after applying each take() (replacing its last row
// when asked).
void apply(Envelope& e, Rows& page) {
  bool replaces = false;
  std::vector<double> flat = e.take(replaces);
  if (replaces && !flat.empty()) {
    ASSERT_FALSE(page.empty());
    page.pop_back();
  }
  for (std::size_t i = 0; i < flat.size(); i += e.width())
    page.emplace_back(flat.begin() + static_cast<long>(i),
                      flat.begin() + static_cast<long>(i + e.width()));
}

TEST(Envelope, OneSampleSpikeStaysVisible) {
  Envelope e({0, 1}, 0.1);  // 100 ms columns, 1 kHz samples: 100 per column
  Rows page;
  for (int i = 0; i < 1000; ++i) {
    const double t = 100.0 + i * 0.001 + 0.0005;
    e.add(t, {i == 437 ? 50.0 : std::sin(i * 0.01), -1.0});
    if (i % 16 == 0) apply(e, page);
  }
  apply(e, page);
  ASSERT_EQ(page.size(), 10u);
  double highest = -1;
  for (const auto& row : page) highest = std::max(highest, row[2]);
  EXPECT_EQ(highest, 50.0);
  EXPECT_EQ(page[4][2], 50.0);  // the spike's column
  EXPECT_LT(page[3][2], 1.0);
  for (const auto& row : page) {
    EXPECT_EQ(row[3], -1.0);
    EXPECT_EQ(row[4], -1.0);
  }
}

TEST(Envelope, FewSamplesAreThemselvesAtTheirTimeStamps) {
  Envelope e({2}, 0.001);
  Rows page;
  const double times[] = {5.0101, 5.0302, 5.0503, 5.0704};
  for (double t : times) {
    e.add(t, {0, 0, t * 2, 9});
    apply(e, page);
  }
  ASSERT_EQ(page.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(page[i][0], times[i]);
    EXPECT_EQ(page[i][1], times[i] * 2);
    EXPECT_EQ(page[i][2], times[i] * 2);
  }
}

TEST(Envelope, FramesAddUpToOneTake) {
  Envelope inFrames({0}, 0.01);
  Envelope atOnce({0}, 0.01);
  Rows page, whole;
  for (int i = 0; i < 500; ++i) {
    const double t = i * 0.001;
    const std::vector<double> v = {std::cos(i * 0.05) * (i % 7)};
    inFrames.add(t, v);
    atOnce.add(t, v);
    if (i % 3 == 0) apply(inFrames, page);
  }
  apply(inFrames, page);
  apply(atOnce, whole);
  EXPECT_EQ(page, whole);
  bool replaces = true;
  EXPECT_TRUE(inFrames.take(replaces).empty());  // nothing new, nothing sent
  EXPECT_FALSE(replaces);
}

TEST(Envelope, MissingSamplesMakeAGap) {
  Envelope e({0}, 0.0001);
  Rows page;
  for (int i = 0; i < 40; ++i) e.add(i * 0.001, {1.0});
  for (int i = 60; i < 80; ++i) e.add(i * 0.001, {1.0});
  apply(e, page);
  ASSERT_EQ(page.size(), 61u);
  EXPECT_TRUE(std::isnan(page[40][1]));
  EXPECT_NEAR(page[40][0], 0.040, 1e-9);
  for (std::size_t i = 0; i < page.size(); ++i)
    if (i != 40) {
      EXPECT_EQ(page[i][1], 1.0) << i;
    }
}

}  // namespace
}  // namespace console
