#pragma once
// The advertising mode of a run: none, the measurement service type, or the
// real service type that the hosts look for (only with a confirming switch).
#include <optional>
#include <string>
#include <variant>

namespace TrelvaniWindowsWerbung {

class Werbewahl {
 public:
  static constexpr const char* messtyp = "_trelvani-mess._tcp";
  static constexpr const char* echterTyp = "_trelvani._tcp";
  static constexpr const char* schalter = "werbung";
  static constexpr const char* bestaetigung = "werbung-echt-bestaetigt";
  static constexpr const char* messNamen = "werbung-mess-namen-an-kern";

  static Werbewahl echt(bool bestaetigt) { return Werbewahl(Art::echt, bestaetigt); }
  static Werbewahl aus() { return Werbewahl(Art::aus, false); }
  static Werbewahl mess() { return Werbewahl(Art::mess, false); }

  enum class Art { echt, aus, mess };
  Art art() const { return art_; }
  // Only meaningful for `echt`.
  bool bestaetigt() const { return bestaetigt_; }

  // An error of the switches, with its text for people.
  struct Fehler {
    enum class Fall { unbekannt, echtUnbestaetigt, bestaetigungOhneEcht, messNamenOhneMess };
    Fall fall;
    std::string wert;  // the given value, for `unbekannt`
    std::string description() const;
    bool operator==(const Fehler&) const = default;
  };

  // What the client process is to start.
  struct Wirb {
    std::string typ;
    bool echterTyp;
    bool operator==(const Wirb&) const = default;
  };
  struct Verweigert {
    std::string grund;
    bool operator==(const Verweigert&) const = default;
  };
  struct Nichts {
    bool operator==(const Nichts&) const = default;
  };
  using Start = std::variant<Wirb, Verweigert, Nichts>;

  // The value of "werbung" (none when absent) and whether the confirming
  // switch is on; values compare exactly.
  static std::variant<Werbewahl, Fehler> lies(const std::optional<std::string>& wert, bool echtBestaetigt);
  std::optional<Fehler> pruefe(bool messNamenAnKern) const;
  bool namenAnKern(bool messSchalter) const;
  std::string name() const;  // "aus", "mess" or "echt"
  Start start() const;

  bool operator==(const Werbewahl&) const = default;

 private:
  Werbewahl(Art art, bool bestaetigt) : art_(art), bestaetigt_(art == Art::echt && bestaetigt) {}
  Art art_;
  bool bestaetigt_;
};

}  // namespace TrelvaniWindowsWerbung
