#pragma once
// Whether new connections are taken while the machine goes to sleep or has
// just woken. Closed at most 10 s of waking time, even if the wake notice is lost.
#include <optional>

namespace TrelvaniLeitung {

struct Schlaffenster {
  static constexpr double hoechstens = 10.0;

  std::optional<double> zuSeit;  // nothing: open

  bool nimmtAn() const { return !zuSeit.has_value(); }
  // Closes an open window; false when it was already closed.
  bool schlafBeginnt(double wachzeit);
  // Opens a closed window; false when it was open.
  bool aufgewacht();
  // Opens a window closed for at least `hoechstens`.
  bool takt(double wachzeit);

  bool operator==(const Schlaffenster&) const = default;
};

}  // namespace TrelvaniLeitung
