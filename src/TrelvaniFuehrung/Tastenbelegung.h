#pragma once
// The target's keyboard layout as the key steering needs it: for every
// character the cheapest local stroke (or dead key and following stroke)
// that types it, the dead strokes, the letter keys, the third-level key and
// the keypad's decimal character. Built once, immutable afterwards.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace TrelvaniFuehrung {

struct EbenenModifier {
  std::uint8_t rawValue = 0;

  static constexpr std::uint8_t umschalt = 1;
  static constexpr std::uint8_t dritteEbene = 2;

  constexpr EbenenModifier() = default;
  constexpr explicit EbenenModifier(std::uint8_t roh) : rawValue(roh) {}
  constexpr bool enthaelt(std::uint8_t bit) const { return (rawValue & bit) == bit; }
  constexpr int kosten() const { return rawValue < 3 ? rawValue : 3; }
  auto operator<=>(const EbenenModifier&) const = default;
};

// One local keystroke.
struct Anschlag {
  std::uint16_t code = 0;
  EbenenModifier modifier;
  auto operator<=>(const Anschlag&) const = default;
};

// One row of a layout description: what `code` types at level `modifier`.
struct TastenEbene {
  std::uint16_t code = 0;
  EbenenModifier modifier;
  std::string zeichen;
  bool tot = false;
  bool operator==(const TastenEbene&) const = default;
};

// One dead-key sequence of a layout description.
struct Tastenfolge {
  Anschlag tottaste;
  Anschlag folgetaste;
  std::string zeichen;
  bool operator==(const Tastenfolge&) const = default;
};

class Tastenbelegung {
 public:
  // `erlaubt`: the local keys the reverse table may use.
  Tastenbelegung(std::string name, const std::vector<TastenEbene>& ebenen, std::vector<Tastenfolge> folgen,
                 std::optional<std::uint16_t> dritteEbeneTaste, std::optional<std::string> dezimalzeichen,
                 const std::set<std::uint16_t>& erlaubt);

  // The keypad keys; the reverse table never uses them.
  static const std::set<std::uint16_t>& nieZiel();
  // Whether a character may enter the reverse table.
  static bool uebertragbar(std::string_view zeichen);

  const std::string& name() const { return name_; }
  std::optional<std::uint16_t> dritteEbeneTaste() const { return dritteEbeneTaste_; }
  const std::optional<std::string>& dezimalzeichen() const { return dezimalzeichen_; }
  // Keyed by the composed (NFC) form of each character, so canonically
  // equivalent spellings find the same entry.
  const std::map<std::string, std::vector<Anschlag>>& rueckwaerts() const { return rueckwaerts_; }
  const std::set<std::uint16_t>& buchstaben() const { return buchstaben_; }
  const std::set<Anschlag>& tot() const { return tot_; }

  std::optional<std::vector<Anschlag>> anschlaege(std::string_view fuer) const;
  std::vector<std::string> zeichenUeberFolgen() const;
  bool istTottaste(Anschlag a) const { return tot_.count(a) > 0; }
  bool istBuchstabe(std::uint16_t code) const { return buchstaben_.count(code) > 0; }
  int zeichenzahl() const { return static_cast<int>(rueckwaerts_.size()); }
  // 64-bit FNV-1a over the reverse table, 16 lower-case hex digits.
  std::string fingerabdruck() const;

  bool operator==(const Tastenbelegung&) const = default;

 private:
  std::string name_;
  std::optional<std::uint16_t> dritteEbeneTaste_;
  std::optional<std::string> dezimalzeichen_;
  std::map<std::string, std::vector<Anschlag>> rueckwaerts_;
  std::set<std::uint16_t> buchstaben_;
  std::set<Anschlag> tot_;
};

}  // namespace TrelvaniFuehrung
