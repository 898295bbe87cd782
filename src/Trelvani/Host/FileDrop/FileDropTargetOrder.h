#pragma once
// The drop targets a drag towards a screen edge offers: the other machines of
// the fleet, those in the edge's direction first, each group by horizontal
// distance, each target available or with the reason it is not.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Domain/Geometry.h"
#include "Trelvani/Domain/UUID.h"

namespace Trelvani {

struct FileDropCandidate {
  UUID id;
  std::string name;
  Rect frame;
  bool isHost = false;
  bool online = false;
  bool accepts = false;
  std::optional<std::string> folder;
  bool acceptsFolders = false;
  std::optional<std::string> hostname;
  bool operator==(const FileDropCandidate&) const = default;
};

enum class FileDropUnavailable : std::uint8_t { offline, outdated, noFolders };
std::string_view rawValue(FileDropUnavailable u);
std::optional<FileDropUnavailable> fileDropUnavailable(std::string_view raw);

struct FileDropTarget {
  UUID id;
  std::string name;
  std::optional<std::string> folder;
  bool available = false;
  std::optional<FileDropUnavailable> reason;
  bool isHost = false;
  bool ahead = false;
  int rank = 0;
  std::optional<std::string> hostname;
  bool operator==(const FileDropTarget&) const = default;
};

namespace FileDropTargetOrder {
std::vector<FileDropTarget> order(const std::vector<FileDropCandidate>& candidates, const std::optional<UUID>& me,
                                  Edge edge, bool needsFolders = false);
}

}  // namespace Trelvani
