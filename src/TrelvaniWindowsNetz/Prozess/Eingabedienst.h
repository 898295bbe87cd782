#pragma once
// The client's input side, as one owner: the UDP end (ClientUDP) and the
// buffer its moves wait in, the input chain (built by Eingabekette) with the
// Windows back end around it in the injecting mode (steering, hooks,
// display watch, layout cache, release retries, display poll, pointer
// proof), and the desktop bridge.
//
// One pointer move from the host: the UDP receive thread opens the datagram
// through `datagrammhaken()` (the connection service's datagram hook), the
// UDP end lays the event into the buffer and wakes the main queue once for
// all that waits there (the one hand-over, set in starte), and the batch task
// (`spieleUDP`) plays each move into the active session (the hub's
// `Haken::sitzung`), which plays it into the head of the chain. A batch
// plays in slices (Scheibenregel): when a timer of the main queue is due
// at the end of one, the rest of the batch goes on behind it.
//
// Threads: everything runs on the main thread (the thread of the main
// queue) unless a comment names another; the main-thread entry points check
// that in debug and sanitizer builds. Shared with other threads is only the
// UDP end (its own lock) and the buffer (its own lock); the hooks, the
// display watch and the hand buffer post to the main queue, holding the
// service weakly. The service knows the client only through `Haken`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniDraht/Netz/UDPSteckdose.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Senken/Eingangsglieder.h"
#include "TrelvaniLeitung/Senken/ProtokollSenke.h"
#include "TrelvaniLeitung/Sitzung/ClientSitzung.h"
#include "TrelvaniLeitung/UDP/ClientUDP.h"
#include "TrelvaniLeitung/UDP/Ereignisstau.h"
#include "TrelvaniLeitung/UDP/Scheibenregel.h"
#include "TrelvaniLeitung/UDP/Verweilregel.h"
#include "TrelvaniWindowsEingabe/Bildschirme/Win32Bildschirmwache.h"
#include "TrelvaniWindowsEingabe/Fuehrung/Nachversuche.h"
#include "TrelvaniWindowsEingabe/Fuehrung/WindowsEingabefuehrung.h"
#include "TrelvaniWindowsEingabe/Hand/Win32Mithoerer.h"
#include "TrelvaniWindowsEingabe/Tastatur/Win32Tastaturlayout.h"
#include "TrelvaniWindowsNetz/Prozess/Desktopanschluss.h"
#include "TrelvaniWindowsNetz/Prozess/Einstellung.h"
#include "TrelvaniWindowsNetz/Prozess/Endanlass.h"
#include "TrelvaniWindowsNetz/Prozess/Gesundheitszeile.h"
#include "TrelvaniWindowsNetz/Prozess/Haltekette.h"
#include "TrelvaniWindowsNetz/Prozess/Wartezeiten.h"
#include "TrelvaniWindowsNetz/Prozess/Zeigerbeleg.h"

namespace TrelvaniWindowsNetz {

class Eingabedienst : public std::enable_shared_from_this<Eingabedienst> {
 public:
  using Felder = TrelvaniLeitung::Protokoll::Felder;
  using TastaturAngabe = TrelvaniLeitung::ClientSitzung::TastaturAngabe;

  class Startfehler : public std::exception {
   public:
    enum class Fall { keinBildschirm };
    explicit Startfehler(Fall fall) : fall(fall) {}
    const char* what() const noexcept override;
    bool operator==(const Startfehler& o) const { return fall == o.fall; }
    Fall fall;
  };

  // The Windows input back end's parts for the injecting input mode.
  struct Teile {
    // Declares the process per-monitor DPI aware; true when Windows accepted it.
    std::function<bool()> meldeSkalierungsbewusst;
    // Reads the monitors; the list can be empty.
    std::function<TrelvaniWindowsEingabe::WindowsDesktop()> bildschirme;
    // Builds the steering over the injecting device for these monitors, with
    // the Command target and the edge-pressure distance.
    std::function<std::shared_ptr<TrelvaniWindowsEingabe::WindowsEingabefuehrung>(
        const TrelvaniWindowsEingabe::WindowsDesktop&, TrelvaniWindowsRegeln::KommandoZiel, double kantenweg)>
        fuehrung;
    // The key steering's layout cache; none leaves the character route to Unicode.
    std::function<std::shared_ptr<TrelvaniWindowsEingabe::Belegungsspeicher>()> belegung;
    // The low-level hooks feeding the steering's hand buffer.
    std::function<std::shared_ptr<TrelvaniWindowsEingabe::Win32Mithoerer>(
        std::shared_ptr<TrelvaniWindowsEingabe::Handpuffer>)>
        mithoerer;
    std::shared_ptr<TrelvaniWindowsEingabe::Win32Bildschirmwache> wache;
    // The injecting device's reading of the system cursor; none when it fails.
    std::function<std::optional<TrelvaniFuehrung::Punkt>()> zeigerLesen;
    // For the pointer proof: sets the system cursor (SetCursorPos).
    std::function<bool(Zeigerbeleg::Pixel)> zeigerSetzen;
  };

  // What the service takes from the client's settings and services, at
  // construction.
  struct Angaben {
    Eingabeweg eingabe = Eingabeweg::protokoll;
    Bildschirmgroesse bildschirm;  // the logging mode's one screen
    double kantenweg = 65;
    TrelvaniWindowsRegeln::KommandoZiel kommando = TrelvaniWindowsRegeln::KommandoZiel::strg;
    bool zeigerbeleg = false;
    double sperrdauer = 3.0;               // host pointer held back after local mouse use
    double bildschirmabfrageAbstand = 5.0;  // the display poll, seconds
    // The input back end; empty (or giving none) fails an injecting start.
    std::function<std::optional<Teile>()> windowsEingabe;
    // The keyboard layout's name (KLID) and its display name, read once at start.
    std::function<std::optional<std::string>()> layoutKlid;
    std::function<std::optional<std::string>(const std::string& klid)> layoutName;
  };

  // What the service asks of the client; main thread, each holds the client
  // weakly.
  struct Haken {
    // The active control session; none between sessions. Each move of a
    // batch, the bridge's hand-back and its new occasion go to it.
    std::function<std::shared_ptr<TrelvaniLeitung::ClientSitzung>()> sitzung;
    // Whether shut-down has begun: no release retry then.
    std::function<bool()> endet;
    // Ends the client (the display watch's end of session, the desktop
    // bridge's close).
    std::function<void(const Endanlass&)> beende;
    // The set-up window's focus and shield, empty without a window.
    std::function<void(bool hatFokus)> fensterFokus;
    std::function<void(std::optional<Desktopanschluss::Abschirmgrund>)> fensterAbschirmung;
  };

  static std::shared_ptr<Eingabedienst> erzeuge(Trelvani::MainQueue& queue, Angaben angaben);
  ~Eingabedienst() = default;
  Eingabedienst(const Eingabedienst&) = delete;
  Eingabedienst& operator=(const Eingabedienst&) = delete;

  // Main thread, once: builds the chain and the back end around it, starts
  // the hooks, the display watch and the desktop bridge, and sets the UDP
  // end's hand-over. Throws Startfehler without a monitor and the hooks'
  // start failure. Gives the stops of what it started, keyed by their names
  // in Endfolge, in start order.
  std::vector<Halt> starte(Haken haken);
  // Main thread, once after starte: the display poll (injecting mode only);
  // its stop, an empty one in the logging mode.
  Halt starteBildschirmabfrage();
  // Main thread, at shut-down once the session has ended: no further release
  // retry, owed releases paid where Windows lets, the cursor put back after
  // the pointer proof.
  void gibGehaltenesFrei();

  // For the connection service: the UDP receive thread's entry (holds the UDP
  // end, not the service), the buffer, and what the control connection's
  // bytes call before and after they are handled (main thread, holds the
  // service weakly): it plays every move that waits before them, the rest of
  // a batch that gave way to due timers first, in one go.
  TrelvaniDraht::UDPSteckdose::Datagramm datagrammhaken() const;
  const std::shared_ptr<TrelvaniLeitung::Ereignisstau>& stau() const { return zuege_.stau; }
  std::function<void()> spieleHaken();

  // Main thread: a display-watch report or "poll".
  void bildschirmeGeaendert(const std::string& grund);
  // Main thread, for the desktop bridge: hands focus back to the host for a
  // shielding reason; the session's answer, or "no-session".
  std::string gibAb(const std::string& wort);
  // Main thread, for the desktop bridge: a new occasion to hand focus back.
  void neuerAnlass();
  // Main thread: the Command target chosen in the window.
  void setzeKommando(TrelvaniWindowsRegeln::KommandoZiel ziel);
  // Main thread: asks the display watch for a report; false without one.
  bool stelleBildschirmeNach();
  // Monitors as "x,y,wxh@dpi" joined with ";".
  static std::string bildschirmText(const TrelvaniWindowsEingabe::WindowsDesktop& desktop);

  // The keyboard facts sent to hosts.
  static TastaturAngabe tastaturAngabe(const std::optional<std::string>& klid, const std::optional<std::string>& name,
                                       Eingabeweg eingabe);

  // Main thread. The health line: the input side's part of the snapshot,
  // the input back end's fields, and the start of the next interval once
  // the line is written.
  void fuelle(Gesundheitszeile::Stand& stand) const;
  Felder eingabeStand() const;
  void gesundheitGemeldet() {
    zuege_.wartezeiten.neu();
    zuege_.ueberSchranke = 0;
  }
  // The input side's fields of "app.start".
  Felder startfelder() const;

  // Read on the main thread.
  TrelvaniLeitung::ClientUDP& udp() { return *udp_; }
  const TrelvaniLeitung::Eingangsglieder& eingang() const { return eingang_; }
  const std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle>& zeiger() const { return zeiger_; }
  const TastaturAngabe& tastatur() const { return tastatur_; }
  const TrelvaniWindowsEingabe::Nachversuche& nachversuche() const { return windows_.nachversuche; }
  std::int64_t desktopWechsel() const { return windows_.desktopWechsel; }
  const std::shared_ptr<Desktopanschluss>& desktopanschluss() const { return desktopanschluss_; }
  const std::shared_ptr<Zeigerbeleg>& beleg() const { return windows_.beleg; }

 private:
  Eingabedienst(Trelvani::MainQueue& queue, Angaben angaben);

  // The moves the UDP end laid into `zuege_.stau`, played as one batch; while they
  // wait for the sink, the steering merges their pointer writes. A rest left
  // by an earlier call is played first. `inScheiben` (the batch task): once
  // a slice has run out with a timer due, the rest goes on behind it as a
  // task of its own; otherwise all is played now.
  void spieleUDP(bool inScheiben);
  void starteWindows(std::vector<Halt>& halte);
  void baueDesktopanschluss(const std::shared_ptr<TrelvaniWindowsEingabe::Desktopriegel>& riegel,
                            std::vector<Halt>& halte);
  // Release debts of the Windows steering.
  void schuldGemeldet(const TrelvaniWindowsEingabe::WindowsEingabefuehrung::Schuldmeldung& meldung);
  void stelleNachversuch(const TrelvaniWindowsEingabe::Nachversuche::Termin& termin);
  void nachversuch(std::int64_t marke, std::int64_t versuch);

  Trelvani::MainQueue& queue_;
  const Angaben angaben_;
  Haken haken_;

  // Shared with the UDP receive thread, which holds it and not the service.
  const std::shared_ptr<TrelvaniLeitung::ClientUDP> udp_ = std::make_shared<TrelvaniLeitung::ClientUDP>();
  // The UDP end's moves on their way to the session: laid into `stau` on the
  // receive thread, played on the main thread as one batch.
  struct Zuege {
    std::shared_ptr<TrelvaniLeitung::Ereignisstau> stau = std::make_shared<TrelvaniLeitung::Ereignisstau>();
    std::vector<TrelvaniLeitung::Ereignisstau::Eintrag> stapel;  // the batch being played, its memory kept
    std::size_t gespieltBis = 0;  // played up to here; the rest waits for its turn
    bool sammeln = false;         // whether the batch's pointer writes merge
    std::uint64_t beginn = 0;     // when the batch was taken
    std::uint64_t erste = 0;      // when its oldest move arrived
    TrelvaniLeitung::Scheibenregel scheibe;
    bool fortsetzung = false;  // the rest's task waits behind due timers
    Wartezeiten wartezeiten;  // since the last health line
    // Since the last health line: moves that waited longer than the
    // linger's bound from their arrival to their batch's start.
    std::int64_t ueberSchranke = 0;
    std::int64_t gespielt = 0;  // batches played
    TrelvaniLeitung::Verweilregel verweilen;  // whether the main thread stays awake for more
  };
  Zuege zuege_;
  TrelvaniLeitung::Eingangsglieder eingang_;  // the chain's front, handed to each session
  std::shared_ptr<TrelvaniLeitung::ProtokollSenke> senke_;
  std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> zeiger_;
  TastaturAngabe tastatur_;
  // The Windows input back end (the injecting mode; all empty in the
  // logging mode), built by starte.
  struct WindowsTeile {
    std::shared_ptr<TrelvaniWindowsEingabe::WindowsEingabefuehrung> fuehrung;
    std::function<TrelvaniWindowsEingabe::WindowsDesktop()> bildschirme;
    std::shared_ptr<TrelvaniWindowsEingabe::Win32Mithoerer> mithoerer;
    std::shared_ptr<TrelvaniWindowsEingabe::Win32Bildschirmwache> wache;
    std::shared_ptr<TrelvaniWindowsEingabe::Belegungsspeicher> belegung;
    TrelvaniWindowsEingabe::Nachversuche nachversuche = TrelvaniWindowsEingabe::Nachversuche::vorgabe();
    std::int64_t desktopWechsel = 0;
    Trelvani::MainQueue::TimerId bildschirmabfrage = 0;  // the display poll
    std::function<std::optional<TrelvaniFuehrung::Punkt>()> zeigerLesen;
    std::shared_ptr<Zeigerbeleg> beleg;  // with the pointer proof
    std::string dpi = "-";
  };
  WindowsTeile windows_;
  std::shared_ptr<Desktopanschluss> desktopanschluss_;
};

}  // namespace TrelvaniWindowsNetz
