// The file-drop message readers (route, directory, paste request, relay
// status) over arbitrary payloads: no crash and no exception, and whatever
// reads back is written and read again unchanged (the cuts and the clamp of
// `done` hold after one reading). The first byte picks the packet type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "Trelvani/Host/Protocol/FileDropMessages.h"

using namespace Trelvani;
namespace Codec = FileDropMessageCodec;

namespace {

template <typename Message, typename Reader>
void wiederGelesen(FileDropMessageType type, const std::optional<Message>& m, Reader lies) {
  if (!m) return;
  const auto packet = Codec::packet(type, *m);
  if (!packet) return;  // longer than a packet once written
  if (lies(*packet) != m) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const EventPacket packet{static_cast<std::uint8_t>(0x34 + data[0] % 6), 1,
                           std::vector<std::uint8_t>(data + 1, data + size)};
  const bool eigen = Codec::handles(packet.eventType);
  const auto route = Codec::route(packet);
  const auto directory = Codec::directory(packet);
  const auto paste = Codec::pasteRequest(packet);
  const auto relay = Codec::relayStatus(packet);
  // A packet reads as at most one kind, and only with a type of its own.
  const int gelesen = int(route.has_value()) + int(directory.has_value()) + int(paste.has_value()) + int(relay.has_value());
  if (gelesen > 1 || (gelesen == 1 && !eigen)) std::abort();
  if (directory && directory->targets && directory->targets->size() > FileDropDirectoryMessage::maxTargets) std::abort();
  if (relay && relay->done && relay->total && *relay->done > *relay->total) std::abort();
  wiederGelesen(FileDropMessageType::route, route, Codec::route);
  wiederGelesen(FileDropMessageType::directory, directory, Codec::directory);
  wiederGelesen(FileDropMessageType::pasteRequest, paste, Codec::pasteRequest);
  wiederGelesen(FileDropMessageType::relayStatus, relay, Codec::relayStatus);
  return 0;
}
