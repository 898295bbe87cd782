#pragma once
// The desktop guard: from reports about the session, the input desktop, the
// foreground window and the focus it decides whether injection must be held
// back (the client is shielded) and which orders carry out a change. Pure:
// no I/O, no clock, no thread; the desktop bolt owns one and obeys it.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace TrelvaniWindowsRegeln {

// Why the client is shielded. The raw value is the priority: the lowest
// reason that holds is the current one.
enum class Abschirmgrund : std::int32_t {
  sitzungGesperrt = 0,
  sichererDesktop = 1,
  bildschirmschoner = 2,
  fremderDesktop = 3,
  nichtLesbar = 4,
  erhoehtesFenster = 5,
};

inline constexpr std::array<Abschirmgrund, 6> alleAbschirmgruende{
    Abschirmgrund::sitzungGesperrt,   Abschirmgrund::sichererDesktop, Abschirmgrund::bildschirmschoner,
    Abschirmgrund::fremderDesktop,    Abschirmgrund::nichtLesbar,     Abschirmgrund::erhoehtesFenster};

// One report to the guard.
struct Desktopmeldung {
  struct Eingabedesktop {
    std::optional<std::string> name;  // none: the name could not be read
    bool operator==(const Eingabedesktop&) const = default;
  };
  struct Vordergrund {
    bool erhoeht = false;
    bool operator==(const Vordergrund&) const = default;
  };
  struct SitzungGesperrt {
    bool operator==(const SitzungGesperrt&) const = default;
  };
  struct SitzungEntsperrt {
    bool operator==(const SitzungEntsperrt&) const = default;
  };
  struct FokusErhalten {
    bool operator==(const FokusErhalten&) const = default;
  };
  struct FokusAbgegeben {
    bool operator==(const FokusAbgegeben&) const = default;
  };
  std::variant<Eingabedesktop, Vordergrund, SitzungGesperrt, SitzungEntsperrt, FokusErhalten, FokusAbgegeben> fall;
  bool operator==(const Desktopmeldung&) const = default;

  static Desktopmeldung eingabedesktop(std::optional<std::string> name) { return {Eingabedesktop{std::move(name)}}; }
  static Desktopmeldung vordergrund(bool erhoeht) { return {Vordergrund{erhoeht}}; }
  static Desktopmeldung sitzungGesperrt() { return {SitzungGesperrt{}}; }
  static Desktopmeldung sitzungEntsperrt() { return {SitzungEntsperrt{}}; }
  static Desktopmeldung fokusErhalten() { return {FokusErhalten{}}; }
  static Desktopmeldung fokusAbgegeben() { return {FokusAbgegeben{}}; }
};

// One order of the guard, carried out by the bolt in list order.
struct Desktopauftrag {
  struct FokusAbgeben {
    Abschirmgrund grund;
    bool operator==(const FokusAbgeben&) const = default;
  };
  struct Hinweis {
    Abschirmgrund grund;
    bool operator==(const Hinweis&) const = default;
  };
  struct TastenLoesen {
    bool operator==(const TastenLoesen&) const = default;
  };
  struct EinspielenSperren {
    bool operator==(const EinspielenSperren&) const = default;
  };
  struct EinspielenFreigeben {
    bool operator==(const EinspielenFreigeben&) const = default;
  };
  struct HinweisAufheben {
    bool operator==(const HinweisAufheben&) const = default;
  };
  std::variant<FokusAbgeben, Hinweis, TastenLoesen, EinspielenSperren, EinspielenFreigeben, HinweisAufheben> fall;
  bool operator==(const Desktopauftrag&) const = default;

  static Desktopauftrag fokusAbgeben(Abschirmgrund g) { return {FokusAbgeben{g}}; }
  static Desktopauftrag hinweis(Abschirmgrund g) { return {Hinweis{g}}; }
  static Desktopauftrag tastenLoesen() { return {TastenLoesen{}}; }
  static Desktopauftrag einspielenSperren() { return {EinspielenSperren{}}; }
  static Desktopauftrag einspielenFreigeben() { return {EinspielenFreigeben{}}; }
  static Desktopauftrag hinweisAufheben() { return {HinweisAufheben{}}; }
};

// Integrity levels: the relative identifiers of the mandatory-label SIDs.
namespace Erhoehung {
inline constexpr std::uint32_t mittel = 0x2000;
inline constexpr std::uint32_t hoch = 0x3000;

// Whether a foreground window is out of reach for injected input: never
// without a window or with UI access; else when its level is unknown or
// above the own one.
bool blockiert(std::uint32_t eigeneStufe, bool uiAccess, std::optional<std::uint32_t> vordergrundStufe,
               bool hatFenster);
}  // namespace Erhoehung

struct Desktopwaechter {
  bool kannAbgeschirmtBedienen = false;  // go on injecting while shielded
  std::set<Abschirmgrund> gruende;
  bool hatFokus = false;
  bool nachloesenOffen = false;
  bool hinweisSteht = false;
  bool erhoehtGibtAb = false;  // an elevated window shields instead of a hint
  bool erhoehtVorn = false;
  bool erhoehtHinweisSteht = false;

  bool operator==(const Desktopwaechter&) const = default;

  bool abgeschirmt() const { return !gruende.empty(); }
  std::optional<Abschirmgrund> grund() const;
  bool einspielenErlaubt() const { return kannAbgeschirmtBedienen || gruende.empty(); }

  // Applies one report; `etwasUnten`: a key or button is held by injected
  // input. The orders, in the order they must be carried out.
  std::vector<Desktopauftrag> melde(const Desktopmeldung& meldung, bool etwasUnten);

  // The reason a desktop name gives; none for the normal desktop.
  static std::optional<Abschirmgrund> grund(const std::optional<std::string>& desktop);
};

}  // namespace TrelvaniWindowsRegeln
