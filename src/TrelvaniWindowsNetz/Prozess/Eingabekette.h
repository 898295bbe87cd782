#pragma once
// The input chain of each input mode, built here and nowhere else. Every
// session is handed the chain's front (`eingang`) and plays each host event
// into its head; each link passes what it does not swallow on to the next.
//
//   both modes, in front: Sperrglied (the remote-pointer lock: drops pointer
//                   writes while it is active, passes keys) -> Halteglied
//                   (the record of what the host holds down)
//   logging mode:   -> ProtokollSenke "log" -> Fokusmelder -> Eingabefuehrung
//                   over a StummerEinspieler (one screen, nothing injected)
//   injecting mode: -> ProtokollSenke "sendinput" -> Zeigerbeleg (only with
//                   the pointer proof) -> Desktopriegel ->
//                   WindowsEingabefuehrung -> WindowsGeraet (SendInput)
//
// The session arms the lock and lets go of the held record (it keeps the
// protocol: what the host is told, and when focus ends); the lock link
// reports each release to the session that was made last. The client lets
// one session stand at a time (a further trusted connection becomes a second
// connection, not a session), and a session that ends releases the lock and
// lets go of what it held, so the next one starts from an idle front.
//
// Lifetimes and threads: the client builds its chain once at start and
// holds it until the process ends; each link holds the next strongly and no
// link holds one in front of it, so sessions come and go in front of the
// head. Every link runs on the main thread only (the links that can check
// it bind to the thread of their first call); the lock link reads the main
// queue's clock. Other threads reach the chain only by posting: the hooks
// fill the Windows steering's hand buffer and wake the main queue, the
// desktop watch's reports reach the bolt through the desktop bridge, which
// posts them. The logging sink reads its click
// count and key statistics from the steering it is given, not from the link
// behind it.
#include <functional>
#include <memory>
#include <optional>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniFuehrung/EingabeSenke.h"
#include "TrelvaniLeitung/Senken/Eingangsglieder.h"
#include "TrelvaniLeitung/Senken/ProtokollSenke.h"
#include "TrelvaniWindowsEingabe/Desktop/Desktopriegel.h"
#include "TrelvaniWindowsEingabe/Fuehrung/WindowsEingabefuehrung.h"
#include "TrelvaniWindowsNetz/Prozess/Zeigerbeleg.h"

namespace TrelvaniWindowsNetz {

struct Eingabekette {
  TrelvaniLeitung::Eingangsglieder eingang;                // what every session plays into
  std::shared_ptr<TrelvaniLeitung::ProtokollSenke> kopf;  // the logging sink, behind the front
  std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> zeiger;  // the steering, as the pointer source
  std::shared_ptr<TrelvaniWindowsEingabe::Desktopriegel> riegel;  // injecting mode
  std::shared_ptr<Zeigerbeleg> beleg;                              // injecting mode with the proof
};

struct Protokollangaben {
  double breite = 1920, hoehe = 1080;  // the one screen, in points
  double kantenweg = 65;
  double sperrdauer = TrelvaniLeitung::MausSperre::vorgabe;  // seconds
  // The focus report of the Fokusmelder (taken after the steering took it,
  // lost after it let go).
  std::function<void(bool hatFokus)> beiFokus;
};

struct Systemangaben {
  std::shared_ptr<TrelvaniWindowsEingabe::WindowsEingabefuehrung> fuehrung;  // over the device
  bool zeigerbeleg = false;
  std::function<std::optional<TrelvaniFuehrung::Punkt>()> zeigerLesen;  // for the proof
  std::function<bool(Zeigerbeleg::Pixel)> zeigerSetzen;                // for the proof
  double sperrdauer = TrelvaniLeitung::MausSperre::vorgabe;            // seconds
};

Eingabekette baueProtokollkette(Trelvani::MainQueue& queue, const Protokollangaben& angaben);
Eingabekette baueSystemkette(Trelvani::MainQueue& queue, const Systemangaben& angaben);

}  // namespace TrelvaniWindowsNetz
