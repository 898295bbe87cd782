#include <gtest/gtest.h>

#include "Trelvani/Host/MachinePickerLayout.h"

using namespace Trelvani;

namespace {

FleetMachine machine(int n, double x, double w = 1000, double h = 500, bool online = true) {
  FleetMachine m;
  m.deviceId = UUID::parse("00000000-0000-0000-0000-0000000000" + std::to_string(10 + n)).value();
  m.hostname = "m" + std::to_string(n);
  m.originX = static_cast<float>(x);
  m.width = static_cast<float>(w);
  m.height = static_cast<float>(h);
  m.isOnline = online;
  return m;
}

FleetDisplay display(std::uint32_t id, int x, int y, int w, int h, bool primary) {
  return FleetDisplay{id, x, y, w, h, primary, "d" + std::to_string(id)};
}

}  // namespace

TEST(MachinePickerLayout, TilesScaleAndOverhangs) {
  const auto a = machine(1, 0), b = machine(2, 1000), flat = machine(3, 500, 0);
  // a has two displays: the second to the right of the primary, half its size.
  std::unordered_map<UUID, std::vector<FleetDisplay>> displays = {
      {a.deviceId, {display(1, 0, 0, 2000, 1000, true), display(2, 2000, 0, 1000, 500, false)}}};
  const MachinePickerLayout l({b, flat, a}, displays, {10000, 10000}, 20);
  EXPECT_EQ(l.machineCount(), 2);
  EXPECT_EQ(l.scale(), 1.0);
  ASSERT_EQ(l.tiles().size(), 3u);
  const auto& primary = l.tiles()[0];
  EXPECT_EQ(primary.rect, (Rect{{0, 0}, {1000, 500}}));
  EXPECT_EQ(primary.displayId, 1u);
  const auto& second = l.tiles()[1];
  // Flipped into picker coordinates: the smaller display sits at the top edge.
  EXPECT_EQ(second.rect, (Rect{{1000, 250}, {500, 250}}));
  EXPECT_FALSE(second.isPrimary);
  // b shifts right by a's overhang (500) and one gap.
  EXPECT_EQ(l.tiles()[2].rect, (Rect{{20 + 1500, 0}, {1000, 500}}));
  EXPECT_EQ(l.contentSize(), (Size{2500 + 20, 500}));

  // A wide fleet is scaled down to the available width; nothing is enlarged.
  const MachinePickerLayout narrow({a, b}, {}, {1020, 1000}, 20);
  EXPECT_EQ(narrow.scale(), 0.5);
  EXPECT_EQ(narrow.contentSize().width, 1000 + 20);
  // A rejected display list falls back to one tile per machine.
  displays[a.deviceId][1].primary = true;
  EXPECT_EQ(MachinePickerLayout({a}, displays, {10000, 10000}, 20).tiles().size(), 1u);
}

TEST(MachinePickerLayout, DigitsLookupsAndSteps) {
  std::vector<FleetMachine> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(machine(i, i * 1000.0, 1000, 500, i != 2 && i != 3));
  const MachinePickerLayout l(nine, {}, {100000, 1000}, 10);
  EXPECT_EQ(l.position(1), 0u);
  EXPECT_EQ(l.position(0), std::nullopt);
  nine.push_back(machine(9, 9000));
  EXPECT_EQ(MachinePickerLayout(nine, {}, {100000, 1000}, 10).tile(0)->index, 9);
  EXPECT_EQ(l.tile(Point{5, 5})->index, 0);
  EXPECT_EQ(l.tile(nine[4].deviceId)->index, 4);
  EXPECT_EQ(l.index(nine[4].deviceId, 77u), 4u);
  EXPECT_EQ(l.index(std::nullopt, 1u), std::nullopt);
  // Offline machines are skipped; off the end the position stays.
  EXPECT_EQ(l.step(1, Edge::right), 4u);
  EXPECT_EQ(l.step(8, Edge::right), 8u);
  EXPECT_EQ(l.step(0, Edge::top), 0u);
  EXPECT_EQ(l.step(99, Edge::left), 99u);

  // Inside a machine with two side-by-side displays the step moves between them first.
  auto a = machine(1, 0), b = machine(2, 1000);
  std::unordered_map<UUID, std::vector<FleetDisplay>> displays = {
      {a.deviceId, {display(1, 0, 0, 1000, 500, true), display(2, 1000, 0, 1000, 500, false)}}};
  const MachinePickerLayout two({a, b}, displays, {100000, 1000}, 10);
  EXPECT_EQ(two.step(0, Edge::right), 1u);
  EXPECT_EQ(two.step(1, Edge::right), 2u);
  EXPECT_EQ(two.step(1, Edge::left), 0u);
  // From an offline machine the neighbour within is skipped.
  a.isOnline = false;
  const MachinePickerLayout off({a, b}, displays, {100000, 1000}, 10);
  EXPECT_EQ(off.step(0, Edge::right), 2u);
}
