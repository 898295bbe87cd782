#include <gtest/gtest.h>

#include <cmath>

#include "Trelvani/Host/FileDrop/FileDropFanLayout.h"

using namespace Trelvani;

namespace {

const Rect kArea{{0, 0}, {3000, 2000}};

// The angle of each bubble as seen from the arc's centre, on the 1.05 ellipse.
std::vector<double> angles(const FileDropFanLayout& f) {
  std::vector<double> out;
  for (const auto& b : f.bubbles) {
    const double cx = b.origin.x + b.size.width / 2, cy = b.origin.y + b.size.height / 2;
    out.push_back(std::atan2((cy - f.arcCenter.y) / 1.05, cx - f.arcCenter.x));
  }
  return out;
}

}  // namespace

TEST(FileDropFanLayout, BubbleAnglesByCount) {
  for (int count : {-1, 0, 1}) {
    const auto f = FileDropFanLayout::make({0, 1000}, Edge::left, kArea, count);
    ASSERT_EQ(f.bubbles.size(), 1u);
    EXPECT_EQ(f.bubbles[0].size, FileDropFanLayout::centerSize);
    EXPECT_NEAR(f.bubbles[0].origin.x + 95 - f.arcCenter.x, 0.95 * f.radius, 1e-9);
  }
  struct Case {
    int count;
    std::vector<double> angles;
  };
  const Case cases[] = {{2, {0, -0.5712}},
                        {3, {0, -1.0425, 1.0425}},
                        {4, {0, -0.6126, 0.6126, -1.2252}},
                        {5, {0, -0.6126, 0.6126, -1.2252, 1.2252}},
                        {7, {0, -0.4084, 0.4084, -0.8168, 0.8168, -1.2252, 1.2252}}};
  for (const auto& c : cases) {
    const auto got = angles(FileDropFanLayout::make({0, 1000}, Edge::left, kArea, c.count));
    ASSERT_EQ(got.size(), c.angles.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.angles[i], 1e-3) << c.count << " " << i;
  }
}

TEST(FileDropFanLayout, RadiusAnchorCollisionsAndShift) {
  for (auto [width, radius] : {std::pair{1000.0, 230.0}, {1500.0, 255.0}, {2000.0, 290.0}}) {
    const auto f = FileDropFanLayout::make({0, 500}, Edge::left, Rect{{0, 0}, {width, 1000}}, 1);
    EXPECT_NEAR(f.radius, radius, 1e-9) << width;
  }
  // An anchor at the end of the edge is moved into the middle band first.
  const auto low = FileDropFanLayout::make({0, 0}, Edge::left, kArea, 1);
  EXPECT_EQ(low.arcCenter.y, 800);
  // Many bubbles push the radius out in steps of 8 until none collide.
  const auto many = FileDropFanLayout::make({0, 1000}, Edge::left, kArea, 7);
  EXPECT_GT(many.radius, 290);
  EXPECT_EQ(std::fmod(many.radius - 290, 8), 0);
  for (std::size_t i = 0; i < many.bubbles.size(); ++i)
    for (std::size_t j = i + 1; j < many.bubbles.size(); ++j) {
      const Rect& a = many.bubbles[i];
      const Rect& b = many.bubbles[j];
      EXPECT_FALSE(b.minX() < a.maxX() + 6 && a.minX() - 6 < b.maxX() && b.minY() < a.maxY() + 6 &&
                   a.minY() - 6 < b.maxY())
          << i << " " << j;
    }
  // A fan near the right edge of a small area is moved back inside as a whole.
  const Rect small{{0, 0}, {900, 2000}};
  const auto f = FileDropFanLayout::make({900, 1000}, Edge::right, small, 3);
  for (const auto& b : f.bubbles) {
    EXPECT_GE(b.minX(), 10);
    EXPECT_LE(b.maxX(), 890);
  }
  EXPECT_EQ(FileDropFanLayout::shift(Rect{{-50, 0}, {100, 10}}, Rect{{0, 0}, {50, 50}}), (std::pair{0.0, 0.0}));
  EXPECT_EQ(FileDropFanLayout::shift(Rect{{-5, 45}, {10, 10}}, Rect{{0, 0}, {50, 50}}), (std::pair{5.0, -5.0}));
  EXPECT_GE(f.window.minX(), small.minX());
  EXPECT_LE(f.window.maxX(), small.maxX());
  EXPECT_EQ(f.glow, (Rect{{882, 0}, {18, 2000}}));
}

TEST(FileDropFanLayout, HintTargetAndLeaving) {
  // The hint sits 24 short of the bubbles, or after them when that leaves the safe area.
  const auto roomy = FileDropFanLayout::make({1500, 0}, Edge::bottom, kArea, 1);
  EXPECT_EQ(roomy.hint.maxY(), roomy.bubbles[0].minY() - 24);
  const auto flat = FileDropFanLayout::make({0, 100}, Edge::left, Rect{{0, 0}, {3000, 200}}, 1);
  EXPECT_EQ(flat.hint.origin.y, flat.bubbles[0].maxY() + 24);

  const auto f = FileDropFanLayout::make({0, 1000}, Edge::left, kArea, 3);
  EXPECT_EQ(f.target({-100, -100}), std::nullopt);
  const Rect& b0 = f.bubbles[0];
  EXPECT_EQ(f.target({b0.minX() + 1, b0.minY() + 1}), 0u);
  double right = 0;
  for (const auto& b : f.bubbles) right = std::max(right, b.maxX());
  EXPECT_FALSE(f.pointerLeft({right + 100, 1000}));
  EXPECT_TRUE(f.pointerLeft({right + 100.5, 1000}));
  EXPECT_FALSE(f.pointerLeft({-5000, 1000}));
}
