#pragma once
// Where the client keeps its trusted-host list: "vertrauen.json" in the data
// folder, read with a size cap, replaced by a flushed file beside it and a
// rename, and set aside under a new name when its content cannot be decoded,
// so that an unreadable list is never overwritten. After a read error the
// list must not write during this run. Nothing is logged or thrown here.
#include <optional>
#include <string>

#include "TrelvaniLeitung/Vertrauen/VertrauensAblage.h"

namespace TrelvaniWindowsNetz {

class WindowsListenAblage final : public TrelvaniLeitung::VertrauensAblage {
 public:
  static constexpr const char* dateiname = "vertrauen.json";

  explicit WindowsListenAblage(std::string ordner) : ordner(std::move(ordner)) {}

  std::string art() const override { return "localappdata"; }
  // "read-" + the Win32 code when the file cannot be read (223 above 1 MiB).
  TrelvaniLeitung::AblageInhaltWert lies() override;
  bool schreibe(Trelvani::Crypto::ByteView daten) override;
  // Moves the file on disk aside (the bytes are not used); true when moved.
  std::optional<bool> sichereUnlesbares(Trelvani::Crypto::ByteView daten) override;
  bool sperrtBeiLesefehler() const override { return true; }

  const std::string ordner;
};

}  // namespace TrelvaniWindowsNetz
