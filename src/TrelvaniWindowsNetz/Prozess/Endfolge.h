#pragma once
// The keys under which the client keeps its services' stops (Haltekette),
// and the one place that says in which order shut-down runs them and which
// of them a client may not have started.
//
// The chain holds the stops in start order, and a client destroyed stops
// what is still held in the reverse of it. beende() takes the stops out in
// the order below instead, which departs from the reverse start order:
//  - the display poll goes first and pairing before the session ends, so
//    that neither acts while the client goes down;
//  - the hooks and the watches go before the window, and the window's stop
//    (which may wait up to 10 s for its thread) has only the goodbye, the
//    clipboard watch and the command file behind it, none of which waits.
// Left to the end of the process (and to the destructor) are the health
// timer, whose tick holds the client weakly, the console watch, whose
// handler holds Windows back until then, and, when Windows ends the
// session, the stops marked `bleibtBeiSitzungsende`: the display watch's
// thread then waits in its end-of-session report until the process ends, so
// it, the desktop watch and the window stay up until then.
// A step's stop that beende does not find is recorded (fehlendeHalte()); it
// is a fault unless the step's `nur` does not hold for that client.
#include <array>
#include <cstdint>
#include <string_view>

namespace TrelvaniWindowsNetz::Endfolge {

// The services that give the chain a stop, in start order. The clipboard
// watch that the user switches on later gives its stop then (it goes to the
// end of the chain), and switching it off runs that stop.
enum class Dienst : std::uint8_t {
  kopplung,
  zwischenablage,
  // Not stopped by beende: its handler holds Windows back until the
  // process ends with the shut-down, which a console event may have
  // started; the destructor stops it.
  konsolenwache,
  mithoerer,
  bildschirmwache,
  desktopanschluss,
  // Not stopped by beende, which lets open connections end within its
  // one-second wait; the destructor stops it.
  verbindungen,
  befehlsdatei,
  // The health timer: left to the destructor (see above).
  gesundheit,
  werbung,
  fenster,
  transportwache,
  bildschirmabfrage,
  aktualisierung,
};

inline constexpr Dienst kopplung = Dienst::kopplung;
inline constexpr Dienst zwischenablage = Dienst::zwischenablage;
inline constexpr Dienst konsolenwache = Dienst::konsolenwache;
inline constexpr Dienst mithoerer = Dienst::mithoerer;
inline constexpr Dienst bildschirmwache = Dienst::bildschirmwache;
inline constexpr Dienst desktopanschluss = Dienst::desktopanschluss;
inline constexpr Dienst verbindungen = Dienst::verbindungen;
inline constexpr Dienst befehlsdatei = Dienst::befehlsdatei;
inline constexpr Dienst gesundheit = Dienst::gesundheit;
inline constexpr Dienst werbung = Dienst::werbung;
inline constexpr Dienst fenster = Dienst::fenster;
inline constexpr Dienst transportwache = Dienst::transportwache;
inline constexpr Dienst bildschirmabfrage = Dienst::bildschirmabfrage;
inline constexpr Dienst aktualisierung = Dienst::aktualisierung;

// The stop's word, as the client's shut-down record shows it.
constexpr std::string_view name(Dienst d) {
  switch (d) {
    case Dienst::kopplung: return "kopplung";
    case Dienst::zwischenablage: return "zwischenablage";
    case Dienst::konsolenwache: return "konsolenwache";
    case Dienst::mithoerer: return "mithoerer";
    case Dienst::bildschirmwache: return "bildschirmwache";
    case Dienst::desktopanschluss: return "desktopanschluss";
    case Dienst::verbindungen: return "verbindungen";
    case Dienst::befehlsdatei: return "befehlsdatei";
    case Dienst::gesundheit: return "gesundheit";
    case Dienst::werbung: return "werbung";
    case Dienst::fenster: return "fenster";
    case Dienst::transportwache: return "transportwache";
    case Dienst::bildschirmabfrage: return "bildschirmabfrage";
    case Dienst::aktualisierung: return "aktualisierung";
  }
  return "?";
}

// When a step's service is started at all. A stop that shut-down does not
// find is a fault unless its condition does not hold for that client.
enum class Nur : std::uint8_t {
  immer,
  // The injecting input mode with a Windows back end (hooks, watches, poll).
  mitWindowsEingabe,
  // The set-up window is on.
  mitFenster,
  // A command file was asked for and could be made.
  mitBefehlsdatei,
  // Clipboard sharing is on, from the start or switched on since.
  mitZwischenablage,
  // Advertising is switched on and its start found a name.
  mitWerbung,
  // The update check is on with a usable feed address.
  mitAktualisierung,
};

// What a client was started with, as far as the conditions above ask.
struct Lage {
  bool windowsEingabe = false;
  bool fenster = false;
  bool befehlsdatei = false;
  bool zwischenablage = false;
  bool werbung = false;
  bool aktualisierung = false;
};

constexpr bool gilt(Nur nur, const Lage& lage) {
  switch (nur) {
    case Nur::immer: return true;
    case Nur::mitWindowsEingabe: return lage.windowsEingabe;
    case Nur::mitFenster: return lage.fenster;
    case Nur::mitBefehlsdatei: return lage.befehlsdatei;
    case Nur::mitZwischenablage: return lage.zwischenablage;
    case Nur::mitWerbung: return lage.werbung;
    case Nur::mitAktualisierung: return lage.aktualisierung;
  }
  return true;
}

struct Schritt {
  Dienst halt;
  bool bleibtBeiSitzungsende = false;
  Nur nur = Nur::immer;
};

// Right at the start of shut-down.
inline constexpr std::array zuerst = {Schritt{bildschirmabfrage, false, Nur::mitWindowsEingabe}};
// After the last health line, before the session ends.
inline constexpr std::array vorDerSitzung = {Schritt{kopplung}};
// Once the session has ended and held input is released.
inline constexpr std::array danach = {
    Schritt{mithoerer, false, Nur::mitWindowsEingabe},
    Schritt{bildschirmwache, true, Nur::mitWindowsEingabe},
    Schritt{transportwache},
    Schritt{aktualisierung, false, Nur::mitAktualisierung},
    Schritt{desktopanschluss, true, Nur::mitWindowsEingabe},
    Schritt{fenster, true, Nur::mitFenster},
    Schritt{werbung, false, Nur::mitWerbung},
    Schritt{zwischenablage, false, Nur::mitZwischenablage},
    Schritt{befehlsdatei, false, Nur::mitBefehlsdatei},
};

}  // namespace TrelvaniWindowsNetz::Endfolge
