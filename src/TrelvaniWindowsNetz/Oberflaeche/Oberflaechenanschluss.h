#pragma once
// The client's bridge to the set-up window, on the main thread. It builds
// the window object with the first state, turns the client's news
// (connection, focus, shield, pairing readiness, paired hosts, new version)
// into queued changes of the window's state, serves as the pairing prompt,
// and carries out the window's orders for the client. The window thread only
// posts orders to the main queue; the bridge is held weakly there.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniWindowsNetz/Kopplung/Kopplungsanzeige.h"
#include "TrelvaniWindowsOberflaeche/Einstellungen/Autostart.h"
#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Win32Oberflaeche.h"

namespace TrelvaniWindowsNetz {

class Oberflaechenanschluss final : public Kopplungsanzeige,
                                    public std::enable_shared_from_this<Oberflaechenanschluss> {
 public:
  using Einrichtungsauftrag = TrelvaniWindowsOberflaeche::Einrichtungsauftrag;
  using GekoppelterRechner = TrelvaniWindowsOberflaeche::GekoppelterRechner;

  struct Angaben {
    std::string name;        // this computer's name
    std::string datenOrdner;  // where "einstellungen.json" lives
    TrelvaniWindowsOberflaeche::Clienteinstellungen einstellungen;  // in force for this run
    // As the settings file holds them; a change in the window is saved over
    // these, so a switch of this run stays out of the file.
    TrelvaniWindowsOberflaeche::Clienteinstellungen gespeichert;
    // The settings file could not be read and is still in its place: the
    // window's changes apply but are not saved over it.
    bool gespeichertGesperrt = false;
    std::string autostartSchluessel;     // the current user's key
    bool autostartVomInstaller = false;  // product mode: the machine's Run key, only read
    std::optional<TrelvaniWindowsOberflaeche::Sprache> sprache;  // none: the user's language
    // The autostart store in place of the registry, and the program path in
    // place of the running executable's (tests).
    std::shared_ptr<TrelvaniWindowsOberflaeche::Registrierwerte> werte;
    std::optional<std::string> programm;
    // What the start found in the data folder, for the window's note.
    std::vector<TrelvaniWindowsOberflaeche::Ablagehinweis> ablagehinweise;
  };

  // Builds the bridge and the window object; the window thread does not run yet.
  static std::shared_ptr<Oberflaechenanschluss> erzeuge(Trelvani::MainQueue& queue, Angaben angaben);
  ~Oberflaechenanschluss() override;

  // Main thread. Starts the window thread (logging "ui.start"), pushes the
  // paired hosts and opens the window on request. Never fails.
  void starte(bool fensterZeigen);
  // Stops the window thread and logs "ui.stop".
  void stoppe();
  // Whether the window thread runs.
  bool fensterDa() const { return gestartet_; }

  void verbunden(const std::optional<std::string>& host);
  void fokus(bool hatFokus);
  void abschirmung(std::optional<TrelvaniWindowsRegeln::Abschirmgrund> grund);
  void neueVersion(std::optional<TrelvaniWindowsOberflaeche::NeueVersion> version);
  void leseGekoppelte();
  // The host was removed from the paired list, but only in memory: the
  // window says so until it is opened again.
  void entkoppeltUngesichert(const std::string& name, TrelvaniLeitung::Ungesichert grund);

  // The pairing prompt.
  void zeige(const Kopplungsfrage& frage, Antworte antworte) override;
  void nimmZurueck(Kopplungsende ende) override;
  void bereitschaft(bool offen, std::optional<double> bis) override;
  void gekoppelt(const std::string& mit, std::optional<TrelvaniLeitung::Ungesichert> ungesichert) override;

  // The client's answers to the window's orders; each may be empty.
  std::function<void(TrelvaniWindowsRegeln::KommandoZiel)> beiKommando;
  // Whether the change waits for the next connection.
  std::function<bool(bool an)> beiZwischenablage;
  std::function<void()> beiBeenden;
  // A refusal reason, or none when pairing opened (or closed).
  std::function<std::optional<std::string>(bool offen)> beiAnnahme;
  std::function<bool(const std::string& schluessel)> beiEntkopple;
  std::function<std::vector<GekoppelterRechner>()> gekoppelte;

  // Carries out one order of the window (main thread).
  void fuehreAus(const Einrichtungsauftrag& auftrag);

  const TrelvaniWindowsOberflaeche::Clienteinstellungen& einstellungen() const { return einstellungen_; }
  TrelvaniWindowsOberflaeche::Win32Oberflaeche& oberflaeche() { return *oberflaeche_; }

 private:
  Oberflaechenanschluss(Trelvani::MainQueue& queue, Angaben angaben);
  void meldeVerbindung();
  void schiebe(std::function<void(TrelvaniWindowsOberflaeche::Einrichtungszustand&)> aenderung);
  bool sichere();

  Trelvani::MainQueue& queue_;
  std::unique_ptr<TrelvaniWindowsOberflaeche::Win32Oberflaeche> oberflaeche_;
  TrelvaniWindowsOberflaeche::Autostart autostart_;
  bool autostartFest_;
  std::string ordner_;
  TrelvaniWindowsOberflaeche::Clienteinstellungen einstellungen_;
  TrelvaniWindowsOberflaeche::Clienteinstellungen gespeichert_;
  bool gespeichertGesperrt_;
  std::optional<std::string> host_;
  bool hatFokus_ = false;
  bool deutsch_;
  bool startVersucht_ = false;
  bool gestartet_ = false;
};

}  // namespace TrelvaniWindowsNetz
