// The stream framer and every payload reader over arbitrary bytes: no crash,
// no over-read, only typed errors, and no byte unaccounted for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Trelvani/Protocol/ClipboardChunk.h"
#include "Trelvani/Protocol/CueMessages.h"
#include "Trelvani/Protocol/FleetMessages.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/MouseYieldMessage.h"
#include "Trelvani/Protocol/PacketFramer.h"

using namespace Trelvani;

namespace {
// Runs one reader and swallows PacketError, so a refusal by one does not keep the next from seeing
// the same packet. Any other exception passes through and ends the run.
template <typename F>
void tryRead(F&& read) {
  try {
    read();
  } catch (const PacketError&) {
  }
}

// There is no dispatch on the event type: each reader gets the packet, whatever it is, and must
// either read it or throw PacketError.
void readEverything(const EventPacket& p) {
  tryRead([&] { (void)toInputEvent(p); });
  tryRead([&] { (void)toGrantFocusMessage(p); });
  tryRead([&] { (void)toFocusAcquiredMessage(p); });
  tryRead([&] { (void)toReleaseFocusMessage(p); });
  tryRead([&] { (void)toReleaseAckMessage(p); });
  tryRead([&] { (void)toDenyReleaseMessage(p); });
  tryRead([&] { (void)toDenyFocusMessage(p); });
  tryRead([&] { (void)toHeartbeatMessage(p); });
  tryRead([&] { (void)toHeartbeatAckMessage(p); });
  tryRead([&] { (void)toFocusRevokedMessage(p); });
  tryRead([&] { (void)toScreenInfoMessage(p); });
  tryRead([&] { (void)toSwitchCueMessage(p); });
  tryRead([&] { (void)toCueSettingsMessage(p); });
  tryRead([&] { (void)toKeyboardInfoMessage(p); });
  tryRead([&] { (void)toClipboardChunk(p); });
  tryRead([&] { (void)toFleetSnapshotMessage(p); });
  tryRead([&] { (void)toFleetDisplaysMessage(p); });
  tryRead([&] { (void)toDisplayListMessage(p); });
  tryRead([&] { (void)toMouseYieldMessage(p); });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Empty input has no step byte to read, and size - 1 at the end would wrap.
  if (size == 0) return 0;
  // The first byte picks the read size, so splits land everywhere.
  const std::size_t step = 1 + data[0] % 64;
  PacketFramer framer;
  std::size_t delivered = 0;
  // Byte 0 is not fed. With data[0] = 66 the step is 3, so a 10-byte input arrives as three
  // appends of 3 bytes.
  for (std::size_t at = 1; at < size; at += step) {
    const std::size_t n = std::min(step, size - at);
    framer.append({data + at, n});
    while (auto bytes = framer.nextPacket()) {
      // The size test comes first, so that the indexing here is in range.
      if (bytes->size() < EventPacket::headerSize || (*bytes)[0] != 0x54 || (*bytes)[1] != 0x51) std::abort();
      delivered += bytes->size();
      try {
        const auto p = EventPacket::deserialize(*bytes);
        if (p.payload.size() > EventPacket::maxPayloadSize) std::abort();
        readEverything(p);
      } catch (const PacketError&) {
      }
      // Every payload reader also over the raw bytes as a payload.
      readEverything(EventPacket{(*bytes)[3], 0, *bytes});
    }
  }
  // Each fed byte must be delivered, dropped or still buffered, exactly once.
  if (delivered + framer.droppedByteCount() + framer.bufferedByteCount() != size - 1) std::abort();
  return 0;
}
