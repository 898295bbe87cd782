#pragma once
// The four file-drop messages (0x35-0x38, JSON): where a drop goes, the drop
// folders and targets of the fleet, a paste request, and a relayed drop's
// progress. Texts and lists are cut to their limits when read (in
// user-perceived characters); every failure is an absent result.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Protocol/EventPacket.h"

namespace Trelvani {

enum class FileDropMessageType : std::uint8_t { route = 0x35, directory = 0x36, pasteRequest = 0x37, relayStatus = 0x38 };
std::optional<FileDropMessageType> fileDropMessageType(std::uint8_t code);

struct FileDropRouteMessage {
  static constexpr std::size_t maxOriginLength = 48;
  UUID sid;
  std::optional<UUID> to;
  std::optional<UUID> paste;
  std::optional<std::string> origin;
  bool operator==(const FileDropRouteMessage&) const = default;
};

struct FileDropDirectoryMessage {
  static constexpr std::size_t maxFolderLength = 48;
  static constexpr std::size_t maxTargets = 12;

  struct Target {
    UUID id;
    std::string folder;
    bool ok = false;
    std::optional<bool> folders;
    bool operator==(const Target&) const = default;
  };

  std::optional<std::string> folder;
  std::optional<std::vector<Target>> targets;
  std::optional<bool> folders;
  std::optional<bool> relayStatus;

  static FileDropDirectoryMessage announce(const std::string& folder);
  static FileDropDirectoryMessage fleet(const std::vector<Target>& targets);
  bool operator==(const FileDropDirectoryMessage&) const = default;
};

struct FilePasteRequestMessage {
  UUID token;
  std::optional<UUID> requester;
  bool operator==(const FilePasteRequestMessage&) const = default;
};

struct FileDropRelayStatusMessage {
  static constexpr std::size_t maxWhyLength = 32;
  enum class State : std::uint8_t { progress, done, failed, cancelled, cancel };

  UUID sid;
  State state = State::progress;
  std::optional<std::uint64_t> done;
  std::optional<std::uint64_t> total;
  std::optional<std::string> why;
  bool operator==(const FileDropRelayStatusMessage&) const = default;
};

std::string_view rawValue(FileDropRelayStatusMessage::State s);

namespace FileDropMessageCodec {
using Message =
    std::variant<FileDropRouteMessage, FileDropDirectoryMessage, FilePasteRequestMessage, FileDropRelayStatusMessage>;

bool handles(std::uint8_t typeCode);
// None when the JSON cannot be encoded or is longer than a packet payload.
std::optional<EventPacket> packet(FileDropMessageType type, const Message& message);
std::optional<FileDropRouteMessage> route(const EventPacket& packet);
std::optional<FileDropDirectoryMessage> directory(const EventPacket& packet);
std::optional<FilePasteRequestMessage> pasteRequest(const EventPacket& packet);
std::optional<FileDropRelayStatusMessage> relayStatus(const EventPacket& packet);
}  // namespace FileDropMessageCodec

}  // namespace Trelvani
