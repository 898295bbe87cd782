#pragma once
// Where the trusted-host list is kept: one whole JSON document, read and
// replaced as a unit.
#include <optional>
#include <string>
#include <variant>

#include "Trelvani/Security/Crypto.h"

namespace TrelvaniLeitung {

namespace AblageInhalt {
struct Daten {
  Trelvani::Crypto::Bytes bytes;
  bool operator==(const Daten&) const = default;
};
struct Unerreichbar {
  std::string grund;  // short reason code
  bool operator==(const Unerreichbar&) const = default;
};
struct Fehlt {
  bool operator==(const Fehlt&) const = default;
};
}  // namespace AblageInhalt
using AblageInhaltWert = std::variant<AblageInhalt::Daten, AblageInhalt::Unerreichbar, AblageInhalt::Fehlt>;

class VertrauensAblage {
 public:
  virtual ~VertrauensAblage() = default;
  // Short name of the store for the log field "place".
  virtual std::string art() const = 0;
  virtual AblageInhaltWert lies() = 0;
  // Replaces the stored document; true on success.
  virtual bool schreibe(Trelvani::Crypto::ByteView bytes) = 0;
  // Saves an unreadable document aside: true saved, false failed, nothing
  // when the store does not do that.
  virtual std::optional<bool> sichereUnlesbares(Trelvani::Crypto::ByteView) { return std::nullopt; }
  // Whether a store that could not be read must not be written afterwards.
  virtual bool sperrtBeiLesefehler() const { return false; }
};

// A plain file: written to "<pfad>.neu" (owner-only) and renamed over the path.
class DateiAblage final : public VertrauensAblage {
 public:
  explicit DateiAblage(std::string pfad) : pfad(std::move(pfad)) {}
  std::string art() const override { return "home"; }
  AblageInhaltWert lies() override;
  bool schreibe(Trelvani::Crypto::ByteView bytes) override;

  const std::string pfad;
};

}  // namespace TrelvaniLeitung
