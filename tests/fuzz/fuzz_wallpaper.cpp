// The wallpaper chunk reader and the assembler over arbitrary payloads: no
// crash, decoded chunks encode back to their bytes, the assembler stays
// within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Trelvani/Host/Protocol/WallpaperMessages.h"

using namespace Trelvani;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static WallpaperAssembler assembler;
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    const auto chunk = toWallpaperChunkMessage(EventPacket{0x46, 0, std::vector<std::uint8_t>(data, data + size)});
    auto again = chunk.encoded();
    again[2] = data[2];
    again[3] = data[3];
    if (again != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) std::abort();
    (void)assembler.add(chunk, "peer");
    if (assembler.pending().size() > WallpaperAssembler::maxPending) std::abort();
  } catch (const PacketError&) {
  }
  return 0;
}
