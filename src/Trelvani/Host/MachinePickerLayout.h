#pragma once
// The host's machine picker: every machine of the fleet as a miniature of its
// screens, one tile per display (or per machine), with lookups by point,
// machine, digit and display, and steps between tiles. Immutable after
// construction.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Domain/Geometry.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Protocol/FleetMessages.h"

namespace Trelvani {

class MachinePickerLayout {
 public:
  struct Tile {
    FleetMachine machine;
    Rect rect;
    int index = 0;
    std::optional<std::uint32_t> displayId;
    bool isPrimary = true;
    std::string displayName;
    bool operator==(const Tile&) const = default;
  };

  MachinePickerLayout(const std::vector<FleetMachine>& machines,
                      const std::unordered_map<UUID, std::vector<FleetDisplay>>& displays, Size maxSize,
                      double gap = 6.0);
  MachinePickerLayout(const std::vector<FleetMachine>& machines, Size maxSize)
      : MachinePickerLayout(machines, {}, maxSize) {}

  const std::vector<Tile>& tiles() const { return tiles_; }
  Size contentSize() const { return contentSize_; }
  double scale() const { return scale_; }
  int machineCount() const { return machineCount_; }

  std::optional<Tile> tile(Point at) const;
  std::optional<Tile> tile(const UUID& machine) const;
  std::optional<std::size_t> index(const std::optional<UUID>& machine, const std::optional<std::uint32_t>& displayId) const;
  std::optional<Tile> tile(int digit) const;
  std::optional<std::size_t> position(int digit) const;
  std::size_t step(std::size_t from, Edge direction) const;

 private:
  std::optional<std::size_t> primaryOf(int machineIndex) const;
  std::optional<std::size_t> neighbourWithin(std::size_t position, Edge direction) const;

  std::vector<Tile> tiles_;
  Size contentSize_;
  double scale_ = 1;
  int machineCount_ = 0;
};

}  // namespace Trelvani
