#pragma once
// The client's central object: it builds, wires, drives and stops every
// other part of the client process.
//
// One type, several source files, one per concern:
//   WindowsClientProzess.cpp       construction, starte() and the start report
//   WindowsClientVerbindung.cpp    what a ready connection becomes (the
//                                  control session or a refusal) and the
//                                  session's end; the sockets, the accept
//                                  loop and the connections themselves are
//                                  the Verbindungsdienst's
//   WindowsClientEingabe.cpp       the input service wired in: its hooks
//                                  and its stops (the service itself, in
//                                  Eingabedienst.h, owns the UDP end, the
//                                  batches, the chain Eingabekette builds,
//                                  the Windows back end, the desktop bridge)
//   WindowsClientAnschluesse.cpp   pairing, paired hosts, transport watch,
//                                  update check, set-up window, clipboard
//   WindowsClientWerbung.cpp       service advertising
//   WindowsClientBefehle.cpp       the command file's table of commands and
//                                  the health line (formatted by Gesundheitszeile)
//   WindowsClientEnde.cpp          beende(): the shut-down, its stops in the
//                                  order Endfolge.h gives
//
// Threads: everything runs on the main thread (the thread of the main
// queue) unless a comment below names another. The main-thread entry points
// check that in debug and sanitizer builds (MainQueue::expectMainThread).
// Shared with other threads are only the connection service's (see
// Verbindungsdienst.h for its threads) and the input service's UDP end
// (its own lock; see Eingabedienst.h). Other threads hand their work to the main queue
// through Trelvani::postIfAlive, so a callback does nothing once the client
// is gone; callbacks on the main thread hold the client through
// Trelvani::ifAlive the same way.
//
// One pointer move from the host: socket -> connection service -> input
// service -> session -> chain. The UDP receive thread opens the datagram
// through the connection service's datagram hook, which is the input
// service's entry (its ClientUDP; wired once in starteVerbindungen); the
// input service hands the event to the main queue (the one hand-over) and
// plays the batch into the active control session, which plays it into the
// head of the sink chain (Eingabekette). The client is not on that road but
// for the one hook that names the active session.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/UDPSteckdose.h"
#include "TrelvaniDraht/TLS/TLSKontext.h"
#include "TrelvaniDraht/TLS/TLSVerbindung.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Sitzung/ClientSitzung.h"
#include "TrelvaniLeitung/Verbindung/Zweitverbindung.h"
#include "TrelvaniLeitung/Vertrauen/Vertrauensliste.h"
#include "TrelvaniWindowsNetz/Prozess/Eingabedienst.h"
#include "TrelvaniWindowsNetz/Prozess/Einstellung.h"
#include "TrelvaniWindowsNetz/Prozess/Endanlass.h"
#include "TrelvaniWindowsNetz/Prozess/Haltekette.h"
#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"
#include "TrelvaniEinrichtungRegeln/Kopplung/Kopplungswache.h"
#include "TrelvaniWindowsNetz/Aktualisierung/Aktualisierungspruefung.h"
#include "TrelvaniWindowsNetz/Prozess/Kopplungsdienst.h"
#include "TrelvaniWindowsNetz/Prozess/Verbindungsdienst.h"
#include "TrelvaniWindowsNetz/Oberflaeche/Oberflaechenanschluss.h"
#include "TrelvaniWindowsNetz/Zwischenablage/WindowsZwischenablage.h"
#include "TrelvaniWindowsWerbung/Werbung/WindowsBekanntmachung.h"

namespace TrelvaniWindowsNetz {

class Transportwache;

class WindowsClientProzess : public std::enable_shared_from_this<WindowsClientProzess> {
 public:
  using Handle = TrelvaniDraht::Plattform::Handle;
  using Felder = TrelvaniLeitung::Protokoll::Felder;
  using TastaturAngabe = TrelvaniLeitung::ClientSitzung::TastaturAngabe;

  // Thrown by starte without a monitor.
  using Startfehler = Eingabedienst::Startfehler;
  // The Windows input back end's parts for the injecting input mode.
  using Eingabeteile = Eingabedienst::Teile;

  // What tests may replace; the defaults are the live ones.
  struct Dienste {
    // The input back end; empty (or giving none) fails an injecting start.
    std::function<std::optional<Eingabeteile>()> windowsEingabe;
    // The keyboard layout's name (KLID) and its display name, read once at start.
    std::function<std::optional<std::string>()> layoutKlid;
    std::function<std::optional<std::string>(const std::string& klid)> layoutName;
    // The trusted-host list's store in the data folder ("vertrauen.json");
    // none keeps the list in memory.
    std::function<std::shared_ptr<TrelvaniLeitung::VertrauensAblage>(const std::string& ordner)> vertrauensAblage;
    // Ends the process at once with exit code 0; never returns in a real run.
    std::function<void()> prozessEnde;
    // The screen's lock state; empty: the input desktop's name.
    std::function<TrelvaniEinrichtungRegeln::Sperrzustand()> sperrquelle;
    // A pairing prompt in place of the console one (the window's bridge).
    std::function<std::shared_ptr<Kopplungsanzeige>()> kopplungsanzeige;
    // Trusted roots for the update check in place of the system's (tests).
    std::optional<std::string> zertifikate;
    // Whether console events (ctrl-c, close, logoff, shutdown) end the client.
    bool konsolenwache = true;
    // The advertising's host name and address reader; empty: the system's
    // DNS host name and werbeAdressen().
    std::function<std::optional<std::string>()> werbeRechner;
    std::function<std::vector<std::string>()> werbeAdressen;
    // Where the console lines go (standard output); empty: nowhere.
    std::function<void(const std::string& zeile)> konsole;
    // Runs a TLS connection's thread in place of the connection service's
    // joinable one (empty). Tests make it throw std::system_error as a
    // system out of threads would.
    std::function<void(std::function<void()>)> starteFaden;

    static Dienste vorgabe();
  };

  static constexpr double gesundheitAbstand = 60.0;  // seconds
  static constexpr double zweitFrist = 10.0;         // a second connection's hello, seconds
  static constexpr double sperrdauer = 3.0;          // host pointer held back after local mouse use
  static constexpr double bildschirmabfrageAbstand = 5.0;  // display poll, seconds

  WindowsClientProzess(Einstellung einstellung, Trelvani::MainQueue& queue, Dienste dienste = Dienste::vorgabe());
  ~WindowsClientProzess();
  WindowsClientProzess(const WindowsClientProzess&) = delete;
  WindowsClientProzess& operator=(const WindowsClientProzess&) = delete;

  // Main thread, once; throws when the start fails (see the README's exit codes).
  void starte();
  // Main thread; the first call shuts down in order (Endfolge.h) and ends
  // the process.
  void beende(const Endanlass& grund);
  // Main thread: one line of the command file.
  void befehl(const std::string& zeile);
  // The commands of the table, each with its further word where it takes
  // one ("fenster auf|zu"), in table order.
  static std::vector<std::string> befehlsformen();
  // Main thread: logs "client.health" and gives its fields.
  Felder meldeGesundheit();
  // Main thread: fields of the Windows input back end (none in the logging
  // input mode) and of the mDNS announcement (none without advertising).
  Felder eingabeStand() const { return eingabe_->eingabeStand(); }
  Felder werbeStand() const;
  // Main thread: opens or closes the accept gate.
  void setzeAnnahme(bool offen);

  // Service advertising, main thread. The names this client counts as its
  // own; the coordinator's name callback; the IPv4 addresses it advertises
  // on; and the transport watch's hooks: advertise anew, "1"/"0"/"-" for
  // whether the instance stands, rest before sleep.
  std::vector<std::string> eigeneNamen() const;
  void eigeneNamenGeaendert(const std::vector<std::string>& namen, const std::optional<std::string>& registriert);
  static std::vector<std::string> werbeAdressen();
  void wirbNeu(const std::string& grund);
  std::string beworben() const;
  void ruheWerbung(const std::string& grund);
  const std::shared_ptr<TrelvaniWindowsWerbung::WindowsBekanntmachung>& bekanntmachung() const { return bekanntmachung_; }

  // The input service's (see Eingabedienst.h), main thread: a display-watch
  // report or "poll"; the desktop bridge's hand-back and new occasion; the
  // monitors as text.
  void bildschirmeGeaendert(const std::string& grund) { eingabe_->bildschirmeGeaendert(grund); }
  std::string gibAb(const std::string& wort) { return eingabe_->gibAb(wort); }
  void neuerAnlass() { eingabe_->neuerAnlass(); }
  static std::string bildschirmText(const TrelvaniWindowsEingabe::WindowsDesktop& desktop) {
    return Eingabedienst::bildschirmText(desktop);
  }

  // The common name of the client's TLS identity: "Trelvani " and the
  // client's name, cut to what a certificate holds.
  static std::string identitaetsname(const std::string& name);

  // The keyboard facts sent to hosts.
  static TastaturAngabe tastaturAngabe(const std::optional<std::string>& klid, const std::optional<std::string>& name,
                                       Eingabeweg eingabe) {
    return Eingabedienst::tastaturAngabe(klid, name, eingabe);
  }

  const Einstellung einstellung;

  // The paired hosts, in list order: name, the first 16 characters of the
  // pin text, and when it was trusted.
  struct GekoppelterRechner {
    std::string name;
    std::string schluessel;
    std::chrono::system_clock::time_point seit;
    bool operator==(const GekoppelterRechner&) const = default;
  };
  // Main thread.
  std::vector<GekoppelterRechner> gekoppelteRechner() const;
  // Main thread: forgets the one host whose pin text starts with
  // `schluessel` (at least 16 characters, any case) and ends its session;
  // false when none or several match.
  bool entkopple(const std::string& schluessel);

  // Main thread: tells the set-up window the bound host (its name once the
  // session runs and its pin is trusted) and none when the session ends.
  void setzeVerbundenMelder(std::function<void(const std::optional<std::string>& host)> melder) {
    queue_.expectMainThread("WindowsClientProzess::setzeVerbundenMelder");
    verbundenMelder_ = std::move(melder);
  }

  // Main thread: where the update check's result goes (the set-up window).
  void setzeVersionsMelder(std::function<void(const std::optional<Aktualisierungspruefung::NeueVersion>&)> melder) {
    queue_.expectMainThread("WindowsClientProzess::setzeVersionsMelder");
    versionsMelder_ = std::move(melder);
  }

  // Main thread: switches clipboard sharing at the user's request; true when
  // the change waits for the next connection.
  bool zwischenablageGewaehlt(bool an);

  // Read on the main thread.
  // The set-up window's bridge (with `oberflaeche` on).
  const std::shared_ptr<Oberflaechenanschluss>& oberflaeche() const { return oberflaeche_; }
  const std::shared_ptr<Aktualisierungspruefung>& aktualisierung() const { return aktualisierung_; }
  const std::shared_ptr<Transportwache>& transport() const { return transport_; }
  std::uint16_t tcpPort() const { return dienst_->tcpPort(); }
  std::uint16_t udpPort() const { return dienst_->udpPort(); }
  const std::shared_ptr<Kopplungsdienst>& kopplung() const { return kopplung_; }
  const std::shared_ptr<TrelvaniLeitung::Vertrauensliste>& vertrauen() const { return vertrauen_; }
  // The connection service's sockets and counters (see Verbindungsdienst.h).
  std::optional<Handle> lauscher() const { return dienst_->lauscher(); }
  const std::shared_ptr<TrelvaniDraht::UDPSteckdose>& udpSteckdose() const { return dienst_->udpSteckdose(); }
  std::int64_t lauscherNeu() const { return dienst_->lauscherNeu(); }
  std::int64_t udpNeu() const { return dienst_->udpNeu(); }
  std::int64_t angenommen() const { return dienst_->angenommen(); }
  std::int64_t abgewiesen() const { return dienst_->abgewiesen(); }
  std::int64_t offeneLeitungen() const { return dienst_->offeneLeitungen(); }
  // Any thread.
  int laufendeHandschlaege() const { return dienst_->laufendeHandschlaege(); }
  std::int64_t handschlagAbgewiesen() const { return dienst_->handschlagAbgewiesen(); }
  bool handschlagBewaehrt(const std::string& quelle) const { return dienst_->handschlagBewaehrt(quelle); }
  std::int64_t imSchlafAbgewiesen() const { return dienst_->imSchlafAbgewiesen(); }
  bool endet() const { return endet_; }
  std::shared_ptr<TrelvaniLeitung::ClientSitzung> sitzung() const;
  const std::shared_ptr<WindowsZwischenablage>& ablage() const { return ablage_; }
  // The input service's.
  const std::shared_ptr<Eingabedienst>& eingabe() const { return eingabe_; }
  TrelvaniLeitung::ClientUDP& udp() { return eingabe_->udp(); }
  const TastaturAngabe& tastatur() const { return eingabe_->tastatur(); }
  const TrelvaniWindowsEingabe::Nachversuche& nachversuche() const { return eingabe_->nachversuche(); }
  std::int64_t desktopWechsel() const { return eingabe_->desktopWechsel(); }
  const std::shared_ptr<Desktopanschluss>& desktopanschluss() const { return eingabe_->desktopanschluss(); }
  const std::shared_ptr<Zeigerbeleg>& beleg() const { return eingabe_->beleg(); }
  // The names of the service stops still held, in start order (Endfolge.h).
  std::vector<std::string> haltNamen() const { return haltekette_.namen(); }
  // The stops shut-down has run so far, in their order.
  std::vector<std::string> gelaufeneHalte() const { return haltekette_.gelaufen(); }
  // The steps whose stop shut-down did not find: services never started.
  const std::vector<Endfolge::Schritt>& fehlendeHalte() const { return fehlendeHalte_; }

 private:
  using Fach = Verbindungsdienst::Fach;

  // Start-up steps. Each service's start gives back its stop (an empty
  // Halt when the service did not start).
  Halt starteKopplung();
  // Opens the pairing window the switches ask for; once the ports are bound,
  // so that its readiness is never announced by a start that then fails.
  void oeffneKopplungBeimStart();
  void baueOberflaeche();
  // The clipboard watch, when sharing is on at start; none otherwise.
  Halt starteZwischenablage();
  // A clipboard watch and its stop; none when the watch cannot start.
  Halt starteAblage();
  // The console-control watch (Win32Abbruchwache).
  Halt starteKonsolenwache();
  // The window made by baueOberflaeche, shown when the switches ask.
  Halt starteFenster();
  Halt starteTransportwache();
  Halt starteAktualisierung();
  // Only a file the start made or accepted is deleted at the end.
  Halt starteBefehlsdatei(const std::string& pfad);
  Halt starteGesundheit();
  // What the clipboard watch's bridge calls when its window is asked to close.
  std::function<void()> ablageSchliessen();
  // The input service's start, its stops in the chain.
  void baueEingabe();
  // The connection service's start: its sockets bound, its stop in the chain.
  void starteVerbindungen();
  void meldeStart(const std::string& herkunft);
  // The start line on the console, once everything runs.
  void sageStart();
  Halt starteWerbung();
  // Commands: the first word picks a handler from the table; `weiter` is
  // the second word or empty.
  struct Befehlszeile {
    std::string zeile;
    std::vector<std::string> worte;
    std::string weiter;
  };
  using Befehl = void (*)(WindowsClientProzess&, const Befehlszeile&);
  struct Befehlseintrag {
    std::string_view wort;
    std::string_view zusatz;  // the further word's form, for the README's list
    Befehl tun;
  };
  static std::span<const Befehlseintrag> befehlstafel();
  void beantworteKopplung(const Befehlszeile& z, bool ja);
  // The transport watch's words ("schlafen", "aufwachen", "netz").
  static void anTransport(WindowsClientProzess& c, const Befehlszeile& z);
  // One line for the user on the console.
  void sage(const std::string& zeile) const;
  // One line about a command, through the command lines' brake.
  void sageZuBefehl(std::string zeile);
  // One line about a host's connection, through the connection lines' brake.
  void sageZuVerbindung(std::string zeile);
  // A connection whose handshake is done becomes the control session, a
  // second connection or nothing; true when it was refused.
  bool verbindungBereit(const std::shared_ptr<Fach>& fach);
  void sitzungEndet(const std::shared_ptr<Fach>& fach, const TrelvaniLeitung::Sitzungsende& grund);
  // The binding timer's step; false stops the timer.
  bool beobachteBindung(const Fach& fach);
  TrelvaniLeitung::SitzungsRechner rechner() const;
  TrelvaniLeitung::SitzungsKanal kanal(const Fach& fach) const;
  // Shut-down.
  void pruefe(std::chrono::nanoseconds beginn, const Endanlass& grund);
  void schlussstufe(std::chrono::nanoseconds beginn, const Endanlass& grund, bool ruht);

  Trelvani::MainQueue& queue_;
  Dienste dienste_;

  std::shared_ptr<TrelvaniDraht::TLSKontext> kontext_;
  std::shared_ptr<TrelvaniLeitung::Vertrauensliste> vertrauen_;
  // What the start found in the data folder, for the window's note.
  std::vector<TrelvaniWindowsOberflaeche::Ablagehinweis> ablagehinweise_;
  std::shared_ptr<Kopplungsdienst> kopplung_;
  std::shared_ptr<TrelvaniWindowsWerbung::WindowsBekanntmachung> bekanntmachung_;
  std::shared_ptr<Transportwache> transport_;
  std::shared_ptr<Aktualisierungspruefung> aktualisierung_;
  std::function<void(const std::optional<std::string>&)> verbundenMelder_;
  std::function<void(const std::optional<Aktualisierungspruefung::NeueVersion>&)> versionsMelder_;
  Konsolenzeilen::Befehlsbremse befehlsbremse_;
  Konsolenzeilen::Befehlsbremse verbindungsbremse_{Konsolenzeilen::Befehlsbremse::Art::verbindungen};
  // The active session's host got its line on connecting: its end gets one too.
  bool aktivAngesagt_ = false;
  // The input side: UDP end, batches, chain, Windows back end, desktop
  // bridge. Made with the client, started by starte(); its stops are in the chain.
  const std::shared_ptr<Eingabedienst> eingabe_;
  std::shared_ptr<WindowsZwischenablage> ablage_;
  std::shared_ptr<Oberflaechenanschluss> oberflaeche_;
  bool ablageAn_ = false;
  std::shared_ptr<Fach> aktiv_;
  bool endet_ = false;
  // The steps whose stop beende did not find.
  std::vector<Endfolge::Schritt> fehlendeHalte_;
  Trelvani::MainQueue::TimerId gesundheit_ = 0;
  // Made with the client, started by starte(); its stop is in the chain.
  const std::shared_ptr<Verbindungsdienst> dienst_;
  // The started services' stops, in start order; shut-down runs them in
  // reverse. Declared last, so that a client destroyed without shut-down
  // stops its services before any member they use is gone.
  Haltekette haltekette_;
};

}  // namespace TrelvaniWindowsNetz
