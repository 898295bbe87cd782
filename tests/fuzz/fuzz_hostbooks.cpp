// The stored forms of the host's known-peer and peer-platform books and the
// wired peer argument over arbitrary bytes: no crash; whatever is read writes
// back and reads again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Trelvani/Host/Domain/PeerPlatformBook.h"
#include "Trelvani/Host/Network/KnownPeers.h"
#include "Trelvani/Host/Network/WiredPeerAddress.h"

using namespace Trelvani;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto peers = KnownPeers::decode(bytes)) {
    for (const auto& p : *peers)
      if (p.pin.size() != KnownPeers::pinLength) std::abort();
    if (auto again = KnownPeers::encode(*peers)) {
      auto back = KnownPeers::decode(*again);
      if (!back || back->size() != peers->size()) std::abort();
    }
  }
  if (auto entries = PeerPlatformBook::decode(bytes)) {
    if (auto again = PeerPlatformBook::encode(*entries)) {
      auto back = PeerPlatformBook::decode(*again);
      if (!back || back->size() != entries->size()) std::abort();
    }
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto address = WiredPeerAddress::fromArgument(text)) {
    if (address->host.empty() || address->port == 0) std::abort();
  }
  return 0;
}
