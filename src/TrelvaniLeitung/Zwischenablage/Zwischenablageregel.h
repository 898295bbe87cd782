#pragma once
// The rules of clipboard synchronisation without I/O: what of the local
// clipboard goes to the host, what of the host's content is written here, and
// an estimate of the host's clock for stamping outgoing content.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Protocol/ClipboardChunk.h"
#include "Trelvani/Protocol/ClipboardReassembler.h"
#include "TrelvaniLeitung/Zwischenablage/ZwischenablageGeraet.h"

namespace TrelvaniLeitung {

struct Hostuhr {
  static constexpr std::uint64_t sprungMs = 2000;
  struct Probe {
    std::uint64_t hostMs = 0;
    std::uint64_t monotonNs = 0;
  };
  std::optional<Probe> probe;

  // Keeps the probe for small steps back; follows forward at once and a jump
  // back of 2 s or more. A host time of 0 is ignored.
  void gesehen(std::uint64_t hostMs, std::uint64_t monotonNs);
  // The host's time now; saturates instead of wrapping.
  std::optional<std::uint64_t> jetzt(std::uint64_t monotonNs) const;
};

struct Zwischenablageregel {
  struct Sende {
    std::vector<std::uint8_t> daten;
    std::uint64_t zeitMs = 0;
  };
  struct Nichts {
    std::string grund;
  };
  using Sendeurteil = std::variant<Sende, Nichts>;

  struct Schreibe {
    std::string text;
    std::size_t bytes = 0;
    std::uint64_t zeitMs = 0;
  };
  struct Unvollstaendig {};
  struct Still {};
  using Annahme = std::variant<Schreibe, Nichts, Unvollstaendig, Still>;

  static constexpr std::size_t grenze = Trelvani::ClipboardChunk::maxTransferBytes;  // 262,144 bytes

  bool hostErlaubt = true;
  std::optional<std::uint64_t> zuletztPruefsumme;
  std::uint64_t zuletztZeitMs = 0;
  std::optional<Trelvani::UUID> abgewiesen;
  Trelvani::ClipboardReassembler sammler;

  Zwischenablageregel() = default;
  explicit Zwischenablageregel(bool erlaubt) : hostErlaubt(erlaubt) {}

  Sendeurteil lokal(const LokaleAblage& ablage, std::optional<std::uint64_t> hostJetztMs);
  // `jetzt`: a monotonic instant for the reassembler's expiry.
  Annahme empfangen(const Trelvani::ClipboardChunk& chunk, std::uint64_t zeitMs, std::chrono::nanoseconds jetzt);
  void geschrieben(const std::string& text) { zuletztPruefsumme = pruefsumme(text); }
  void nichtGeschrieben() { zuletztPruefsumme.reset(); }

  // 64-bit FNV-1a.
  static std::uint64_t pruefsumme(std::string_view daten);
};

}  // namespace TrelvaniLeitung
