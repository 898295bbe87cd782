#pragma once
// The set-up window's Windows side. One thread of its own, the UI thread,
// creates the window, its controls and the tray icon, runs the message loop
// and is the only thread that touches the set-up model. The client's main
// thread only queues work (changes, questions, withdrawals) under a lock and
// reads nothing back; the model's orders for the client leave through the
// `beiAuftrag` callback, on the UI thread.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Win32Fehler.h>
#include <Win32Halter.h>

#include "Trelvani/Runtime/ThreadAffinity.h"
#include "TrelvaniWindowsOberflaeche/Modell/Einrichtungslayout.h"
#include "TrelvaniWindowsOberflaeche/Modell/Einrichtungsmodell.h"
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Texte.h"

namespace TrelvaniWindowsOberflaeche {

class Win32Oberflaeche {
 public:
  // A failed start: the step (system call) and its status code.
  class Startfehler : public Win32Fehler::Fehlschlag<> {
   public:
    using Fehlschlag::Fehlschlag;
  };

  // The diagnostic snapshot of the window.
  struct Kindbeschreibung {
    int kennung = 0;
    std::string klasse;
    std::string text;
    Fensterstelle stelle;  // relative to the window's outer top-left corner
    bool sichtbar = false;
    bool bedienbar = false;
    bool tabstopp = false;
    bool gesetzt = false;  // buttons: checked
  };
  struct Beschreibung {
    std::string titel;
    Fensterstelle stelle;
    int dpi = 0;
    bool sichtbar = false;
    std::vector<Kindbeschreibung> kinder;
    // The child with that identifier, if any.
    const Kindbeschreibung* kind(Einrichtungselement element) const;
  };

  using Auftragsempfaenger = std::function<void(const Einrichtungsauftrag&)>;
  using Antwort = std::function<void(Kopplungsentscheid)>;
  using Aenderung = std::function<Einrichtungsmodell::Auftraege(Einrichtungsmodell&)>;
  // Whether a download address may be opened; by default the update rules'
  // allow-list.
  using Adresspruefung = std::function<bool(const std::string& adresse)>;

  static constexpr const wchar_t* klassenname = L"TrelvaniEinrichtung";
  // Window property (value 1) of a product-mode window.
  static constexpr const wchar_t* produktmarke = L"Trelvani.Produkt";
  struct Nachricht {
    static constexpr unsigned int zustand = WM_APP + 1;      // apply pending changes
    static constexpr unsigned int infobereich = WM_APP + 2;  // the tray icon's callback
    static constexpr unsigned int menue = WM_APP + 3;        // show the tray menu at the cursor
    static constexpr unsigned int menueZu = WM_APP + 4;      // close the menu
    static constexpr unsigned int ende = WM_APP + 5;         // quit the loop
    static constexpr unsigned int oeffnen = WM_APP + 6;      // show the set-up window
  };
  struct Kennung {
    static constexpr int abbruch = 2;  // IDCANCEL, as Escape sends it
    static constexpr int menueEinrichtung = 201;
    static constexpr int menueBeenden = 202;
    static constexpr int menueLaden = 203;
  };
  static constexpr unsigned int warteMs = 10000;  // start and stop

  // Nothing is created yet.
  Win32Oberflaeche(Einrichtungszustand zustand, Texte texte, bool mitInfobereich, bool produkt,
                   Auftragsempfaenger beiAuftrag, Adresspruefung adresseErlaubt = nullptr);
  ~Win32Oberflaeche();
  Win32Oberflaeche(const Win32Oberflaeche&) = delete;
  Win32Oberflaeche& operator=(const Win32Oberflaeche&) = delete;

  // Main thread (the thread of the first call; checked in debug builds).
  // Starts the UI thread and returns when the window exists;
  // throws Startfehler. A second call on a started instance does nothing.
  void starte();
  // Main thread. Ends the UI thread; true when it ended (or never ran),
  // false when it did not end within 10 s.
  bool stoppe();
  // Main thread, before starte(): the 10 s of the start's and the stop's
  // waits (tests shorten them).
  void setzeWartezeit(unsigned int ms);

  // Any thread: queue work for the UI thread.
  void setze(std::function<void(Einrichtungszustand&)> aenderung);
  void aendere(Aenderung aenderung);
  void oeffneEinrichtung();
  // A pairing question; the window numbers it (1, 2, ...). A callback that a
  // newer question or a withdrawal replaces is called with `abgebrochen`.
  void zeige(const Fensterfrage& frage, Antwort antwort);
  void nimmZurueck();
  void oeffneMenue();
  void schliesseMenue();

  // The window handle (as a number), 0 without a window.
  std::uintptr_t fenster() const;
  // The window and its controls as they stand; read through the window
  // interfaces only.
  Beschreibung beschreibe() const;

  // Usable without an instance.
  static bool holeLaufendesNachVorn(int versuche);
  static void meldeAndereSitzung(const Texte& texte);
  static Sprache systemsprache();
  static std::string eigenesProgramm();
  static std::string rechnername();
  // The 64-bit millisecond tick count in seconds.
  static double uhr();
  // An icon of the tray picture; 0 on failure.
  static std::uintptr_t symbol(int kante, bool verbunden);

 private:
  struct Ui;  // everything the UI thread owns

 public:
  struct Zugang;  // the window procedure's way in
  // The state the UI thread works with, shared with it: a thread that did
  // not end in time keeps it after the object is gone.
  struct Kern;

 private:

  void reihe(Aenderung aenderung);
  bool halte();  // stoppe without the thread check

  const std::shared_ptr<Kern> kern_;
  Trelvani::ThreadAffinity besitzer_;  // the thread that starts and stops
  std::unique_ptr<std::thread> faden_;
  unsigned int warteMs_ = warteMs;
};

}  // namespace TrelvaniWindowsOberflaeche
