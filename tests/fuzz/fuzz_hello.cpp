// The hello decoders and a responder handshake over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Trelvani/Protocol/HelloFrame.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"

using namespace Trelvani;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const HelloByteView input(data, size);
  try {
    const auto d = HelloFrameV2::decode(input);
    // Header, body and remainder must add up to the input, so the decoder neither loses nor
    // invents a byte.
    if (d.frame.body.size() + d.remainder.size() + HelloFrameV2::headerSize != size) std::abort();
    (void)d.frame.authFailReason();
  } catch (const HelloV2Error& e) {
    (void)e.errorDescription();
  }
  try {
    const auto body = HelloBodyV2::decode(input);
    if (body.sessionNonce.size() != 32 || body.authTag.size() != 32) std::abort();
    (void)body.encode();
  } catch (const HelloV2Error&) {
  }
  try {
    (void)HelloFrame::decode(input);
  } catch (const HelloError&) {
  }

  HelloV2Configuration config;
  config.role = HelloV2Configuration::Role::responder;
  config.deviceName = "fuzz";
  config.offerSigPubKey.assign(65, 4);
  config.sessionNonce.assign(32, 7);
  config.binding = HelloV2ChannelBinding{Crypto::SecretBytes(HelloBytes(32, 1)), HelloBytes(32, 2), HelloBytes(32, 3)};
  // Odd and even lengths cover both settings without spending an input byte on the choice.
  config.acceptsLegacyV1 = size % 2 == 0;
  HelloV2Handshake handshake(config);
  handshake.start();
  // Byte 0 sets the chunk size, 1 to 32, and is still fed as data. Empty input must not read it.
  const std::size_t step = size == 0 ? 1 : 1 + data[0] % 32;
  for (std::size_t at = 0; at < size; at += step) {
    // Only done stops the feeding, so after any other step, a failed one included, receive has to
    // bear further calls.
    const auto s = handshake.receive(input.subspan(at, std::min(step, size - at)));
    if (s.kind == HelloV2Step::done) break;
  }
  // A handshake left open ends through its timeout path.
  if (!handshake.isFinished()) (void)handshake.timedOut();
  return 0;
}
