/*
 * Decides which texts cross between the clipboards and estimates the host's clock. Hostuhr carries
 * its last sample forward by monotonic time, and lokal stamps outgoing text with that estimate.
 * Both directions share the last checksum and the last time, so a text just sent is not taken back
 * in from the host and an older one is refused as stale.
 */
#include "TrelvaniLeitung/Zwischenablage/Zwischenablageregel.h"

#include <limits>

#include "Trelvani/Text/Utf8.h"

namespace TrelvaniLeitung {

void Hostuhr::gesehen(std::uint64_t hostMs, std::uint64_t monotonNs) {
  if (hostMs == 0) return;
  if (probe) {
    const auto e = jetzt(monotonNs);
    // A time slightly behind the estimate is ignored so that the clock does not step back; with
    // 10500 expected, 10480 is dropped if sprungMs exceeds 20. A larger step back is believed.
    if (e && *e > hostMs && *e - hostMs < sprungMs) return;
  }
  probe = Probe{hostMs, monotonNs};
}

std::optional<std::uint64_t> Hostuhr::jetzt(std::uint64_t monotonNs) const {
  if (!probe) return std::nullopt;
  const std::uint64_t vergangen = monotonNs > probe->monotonNs ? (monotonNs - probe->monotonNs) / 1'000'000 : 0;
  constexpr auto groesste = std::numeric_limits<std::uint64_t>::max();
  return probe->hostMs > groesste - vergangen ? groesste : probe->hostMs + vergangen;
}

std::uint64_t Zwischenablageregel::pruefsumme(std::string_view daten) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : daten) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

Zwischenablageregel::Sendeurteil Zwischenablageregel::lokal(const LokaleAblage& ablage,
                                                            std::optional<std::uint64_t> hostJetztMs) {
  if (!hostErlaubt) return Nichts{"off"};
  if (std::holds_alternative<LokaleAblage::OhneText>(ablage.wert)) return Nichts{"skipped-unsupported"};
  if (std::holds_alternative<LokaleAblage::ZuGross>(ablage.wert)) return Nichts{"too-large"};
  if (std::holds_alternative<LokaleAblage::Vertraulich>(ablage.wert)) return Nichts{"skipped-concealed"};
  if (std::holds_alternative<LokaleAblage::Leer>(ablage.wert)) return Nichts{"skipped-empty"};
  const auto& text = std::get<LokaleAblage::Text>(ablage.wert).text;
  if (text.empty()) return Nichts{"skipped-empty"};
  if (text.size() > grenze) return Nichts{"too-large"};
  // Refused before the checksum is stored, so the same text can go out later.
  if (!hostJetztMs) return Nichts{"no-host-time"};
  const auto summe = pruefsumme(text);
  if (zuletztPruefsumme == summe) return Nichts{"echo-suppressed"};
  zuletztPruefsumme = summe;
  // Keeps the sent time from falling: after 5000, a host time of 4990 still sends 5000.
  zuletztZeitMs = std::max(zuletztZeitMs, *hostJetztMs);
  return Sende{{text.begin(), text.end()}, zuletztZeitMs};
}

Zwischenablageregel::Annahme Zwischenablageregel::empfangen(const Trelvani::ClipboardChunk& chunk,
                                                            std::uint64_t zeitMs, std::chrono::nanoseconds jetzt) {
  if (!hostErlaubt) {
    if (abgewiesen == chunk.sessionId) return Still{};
    abgewiesen = chunk.sessionId;
    return Nichts{"off"};
  }
  auto fertig = sammler.accept(chunk, zeitMs, jetzt);
  if (!fertig) return Unvollstaendig{};
  if (fertig->timestamp < zuletztZeitMs) return Nichts{"stale"};
  zuletztZeitMs = fertig->timestamp;
  const std::string text(fertig->payload.begin(), fertig->payload.end());
  if (fertig->type != Trelvani::ClipboardContentType::utf8PlainText || !Trelvani::Text::isValidUtf8(text)) {
    // The host now holds other content, so the earlier text may be sent again without passing for
    // an echo.
    zuletztPruefsumme.reset();
    return Nichts{"unsupported"};
  }
  if (zuletztPruefsumme == pruefsumme(text)) return Nichts{"echo-suppressed"};
  // The checksum is not updated here; the caller reports back once the device has finished.
  return Schreibe{text, text.size(), fertig->timestamp};
}

}  // namespace TrelvaniLeitung
