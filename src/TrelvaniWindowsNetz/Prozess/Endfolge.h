#pragma once
// The names under which the client keeps its services' stops (Haltekette),
// and the one place that says in which order shut-down runs them.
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
// timer, whose tick holds the client weakly, and, when Windows ends the
// session, the stops marked `bleibtBeiSitzungsende`: the display watch's
// thread then waits in its end-of-session report until the process ends, so
// it, the desktop watch and the window stay up until then.
#include <array>
#include <string_view>

namespace TrelvaniWindowsNetz::Endfolge {

// In start order.
inline constexpr std::string_view kopplung = "kopplung";
inline constexpr std::string_view zwischenablage = "zwischenablage";
inline constexpr std::string_view mithoerer = "mithoerer";
inline constexpr std::string_view bildschirmwache = "bildschirmwache";
inline constexpr std::string_view desktopanschluss = "desktopanschluss";
// The connection service: not stopped by beende, which lets open
// connections end within its one-second wait; the destructor stops it.
inline constexpr std::string_view verbindungen = "verbindungen";
inline constexpr std::string_view befehlsdatei = "befehlsdatei";
inline constexpr std::string_view gesundheit = "gesundheit";
inline constexpr std::string_view werbung = "werbung";
inline constexpr std::string_view fenster = "fenster";
inline constexpr std::string_view transportwache = "transportwache";
inline constexpr std::string_view bildschirmabfrage = "bildschirmabfrage";
inline constexpr std::string_view aktualisierung = "aktualisierung";

struct Schritt {
  std::string_view halt;
  bool bleibtBeiSitzungsende = false;
};

// Right at the start of shut-down.
inline constexpr std::array zuerst = {Schritt{bildschirmabfrage}};
// After the last health line, before the session ends.
inline constexpr std::array vorDerSitzung = {Schritt{kopplung}};
// Once the session has ended and held input is released.
inline constexpr std::array danach = {
    Schritt{mithoerer},      Schritt{bildschirmwache, true},  Schritt{transportwache},
    Schritt{aktualisierung}, Schritt{desktopanschluss, true}, Schritt{fenster, true},
    Schritt{werbung},        Schritt{zwischenablage},         Schritt{befehlsdatei},
};

}  // namespace TrelvaniWindowsNetz::Endfolge
