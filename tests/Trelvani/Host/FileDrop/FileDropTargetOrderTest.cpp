/*
 * Builds small sets of drop candidates with known horizontal middles and compares the order, ranks
 * and availability they come back with. The helpers turn a number into a candidate, and shape
 * folds the result into signed middles with ranks, so one comparison covers side, distance and
 * numbering. The second case reads the targets directly.
 */
#include <gtest/gtest.h>

#include "Trelvani/Host/FileDrop/FileDropTargetOrder.h"

using namespace Trelvani;

namespace {

// The last UUID group is ten zeros plus two digits, so n must stay within 0 to 89 for the text to
// parse.
UUID id(int n) { return *UUID::parse("00000000-0000-0000-0000-0000000000" + std::to_string(10 + n)); }

FileDropCandidate at(int n, double middle, bool online = true, bool accepts = true, bool folders = false) {
  return {id(n), "m" + std::to_string(n), Rect{{middle - 50, 0}, {100, 100}}, false, online, accepts, std::nullopt,
          folders};
}

std::vector<std::pair<double, int>> shape(const std::vector<FileDropTarget>& targets,
                                          const std::vector<FileDropCandidate>& input) {
  std::vector<std::pair<double, int>> out;
  for (const auto& t : targets)
    for (const auto& c : input)
      if (c.id == t.id) out.emplace_back((t.ahead ? 1 : -1) * (c.frame.origin.x + 50), t.rank);
  return out;
}

}  // namespace

TEST(FileDropTargetOrder, AheadFirstThenByDistance) {
  // Seen from 1000 towards the right, 1200 and 1500 are ahead; 1000 and 400 follow at distances 0
  // and 600, with ranks starting at 1 again.
  const std::vector<FileDropCandidate> input = {at(0, 1000), at(1, 1500), at(2, 1200), at(3, 400), at(4, 1000)};
  using V = std::vector<std::pair<double, int>>;
  // Positive middles are ahead, negative ones in the other group.
  EXPECT_EQ(shape(FileDropTargetOrder::order(input, id(0), Edge::right, false), input),
            (V{{1200, 1}, {1500, 2}, {-1000, 1}, {-400, 2}}));
  EXPECT_EQ(shape(FileDropTargetOrder::order(input, id(0), Edge::left, false), input),
            (V{{400, 1}, {-1000, 1}, {-1200, 2}, {-1500, 3}}));
  EXPECT_EQ(shape(FileDropTargetOrder::order(input, id(0), Edge::top, false), input),
            (V{{-1000, 1}, {-1200, 2}, {-1500, 3}, {-400, 4}}));
  // Both neighbours are 100 away, so the expected result keeps their input order.
  const std::vector<FileDropCandidate> tie = {at(0, 1000), at(1, 1100), at(2, 900)};
  EXPECT_EQ(shape(FileDropTargetOrder::order(tie, id(0), Edge::bottom, false), tie), (V{{-1100, 1}, {-900, 2}}));
}

TEST(FileDropTargetOrder, WithoutSelfDuplicatesAndAvailability) {
  EXPECT_TRUE(FileDropTargetOrder::order({}, id(0), Edge::right, false).empty());
  EXPECT_TRUE(FileDropTargetOrder::order({at(0, 1)}, id(0), Edge::right, false).empty());
  auto first = at(1, 500);
  auto dup = at(1, 900);
  dup.name = "later";
  // id(9) is not among the candidates, so nothing counts as ahead; of the two entries sharing
  // id(1) the earlier one is kept.
  const auto out = FileDropTargetOrder::order({first, at(2, 100), dup}, id(9), Edge::right, false);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "m1");
  EXPECT_EQ(out[1].rank, 2);
  EXPECT_FALSE(out[0].ahead);

  // Candidate 1 is offline and also does not accept, and offline is the reported reason; candidate
  // 2 likewise shows outdated going before noFolders.
  const auto a = FileDropTargetOrder::order({at(1, 0, false, false), at(2, 0, true, false), at(3, 0, true, true, false),
                                             at(4, 0, true, true, true)},
                                            std::nullopt, Edge::right, true);
  EXPECT_EQ(a[0].reason, FileDropUnavailable::offline);
  EXPECT_EQ(a[1].reason, FileDropUnavailable::outdated);
  EXPECT_EQ(a[2].reason, FileDropUnavailable::noFolders);
  EXPECT_TRUE(a[3].available);
  EXPECT_EQ(a[3].reason, std::nullopt);
  EXPECT_TRUE(FileDropTargetOrder::order({at(3, 0)}, std::nullopt, Edge::right, false)[0].available);
  EXPECT_EQ(fileDropUnavailable("noFolders"), FileDropUnavailable::noFolders);
}
