/*
 * Connects the client's main thread with the set-up window. News travels to the window as small
 * functions that `schiebe` hands over to change its state; orders come back through the main queue
 * to `fuehreAus`, which applies them, calls the client's callbacks and reports the outcome.
 * `einstellungen_` holds what applies in this run, while `gespeichert_` is what `sichere` writes.
 * `erzeuge` only builds the objects, and `starte` must follow before the window thread runs.
 */
#include "TrelvaniWindowsNetz/Oberflaeche/Oberflaechenanschluss.h"

#include <chrono>

#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsNetz/Speicher/Fensterdatei.h"
#include "TrelvaniWindowsNetz/Start/Systemzeitzone.h"
#include "TrelvaniWindowsOberflaeche/Einstellungen/Win32Registrierung.h"
#include "TrelvaniWindowsRegeln/Namen/Ortszeit.h"

namespace TrelvaniWindowsNetz {

namespace O = TrelvaniWindowsOberflaeche;
using A = O::Einrichtungsauftrag;
using TrelvaniLeitung::Protokoll::ereignis;

using TrelvaniLeitung::Protokoll::bit;

std::shared_ptr<Oberflaechenanschluss> Oberflaechenanschluss::erzeuge(Trelvani::MainQueue& queue, Angaben angaben) {
  // Name and notes are taken out before `angaben` is moved into the constructor.
  const std::string name = angaben.name;
  auto ablagehinweise = std::move(angaben.ablagehinweise);
  auto anschluss = std::shared_ptr<Oberflaechenanschluss>(new Oberflaechenanschluss(queue, std::move(angaben)));
  O::Einrichtungszustand zustand(name);
  zustand.autostart = anschluss->autostart_.lage();
  zustand.autostartFest = anschluss->autostartFest_;
  zustand.zwischenablage = anschluss->einstellungen_.zwischenablage;
  zustand.kommando = anschluss->einstellungen_.kommando;
  zustand.ablagehinweise = std::move(ablagehinweise);
  // The window thread hands each order to the main queue; the bridge may be
  // gone by then.
  auto beiAuftrag = [schwach = std::weak_ptr<Oberflaechenanschluss>(anschluss), q = &queue](const A& auftrag) {
    // The weak pointer is locked only inside the posted task, so the window thread does not keep
    // the bridge alive. A shared pointer would form a cycle, since the bridge owns the window that
    // holds this callback. `q` is a plain pointer, so the queue must outlive the window.
    q->post([schwach, auftrag] {
      if (auto selbst = schwach.lock()) selbst->fuehreAus(auftrag);
    });
  };
  anschluss->oberflaeche_ = std::make_unique<O::Win32Oberflaeche>(
      std::move(zustand), O::Texte{anschluss->deutsch_ ? O::Sprache::de : O::Sprache::en}, true,
      anschluss->autostartFest_, std::move(beiAuftrag));
  return anschluss;
}

Oberflaechenanschluss::Oberflaechenanschluss(Trelvani::MainQueue& queue, Angaben angaben)
    : queue_(queue),
      autostartFest_(angaben.autostartVomInstaller),
      ordner_(angaben.datenOrdner),
      einstellungen_(angaben.einstellungen),
      gespeichert_(angaben.gespeichert),
      gespeichertGesperrt_(angaben.gespeichertGesperrt),
      deutsch_(angaben.sprache.value_or(O::Win32Oberflaeche::systemsprache()) == O::Sprache::de) {
  auto werte = angaben.werte;
  // A store passed in takes precedence; otherwise the installer's mode uses the machine's root and
  // the normal mode the current user's.
  if (!werte) {
    werte = autostartFest_ ? std::make_shared<O::Win32Registrierung>(O::Autostart::runSchluessel,
                                                                     O::Win32Registrierung::Wurzel::rechner)
                           : std::make_shared<O::Win32Registrierung>(angaben.autostartSchluessel,
                                                                     O::Win32Registrierung::Wurzel::benutzer);
  }
  autostart_ = O::Autostart{std::move(werte), angaben.programm.value_or(O::Win32Oberflaeche::eigenesProgramm())};
}

Oberflaechenanschluss::~Oberflaechenanschluss() = default;

void Oberflaechenanschluss::starte(bool fensterZeigen) {
  // Set before the attempt, so that after a failed start `schiebe` drops changes and `stoppe`
  // still stops the window object.
  startVersucht_ = true;
  try {
    oberflaeche_->starte();
  } catch (const O::Win32Oberflaeche::Startfehler& f) {
    ereignis("ui.start", {{"state", "failed"}, {"err", f.description()}});
    return;
  }
  gestartet_ = true;
  ereignis("ui.start", {{"state", "up"}, {"autostart", O::text(autostart_.lage())}, {"window", bit(fensterZeigen)}});
  // Must come after `gestartet_` is set, because `schiebe` drops changes between the start attempt
  // and its success.
  leseGekoppelte();
  if (fensterZeigen) oberflaeche_->oeffneEinrichtung();
}

// Does nothing if no start was attempted. Afterwards `gestartet_` is false, so later news is
// dropped.
void Oberflaechenanschluss::stoppe() {
  if (!startVersucht_) return;
  const bool ok = oberflaeche_->stoppe();
  gestartet_ = false;
  ereignis("ui.stop", {{"ok", bit(ok)}});
}

// Before the first start attempt changes still pass to the window object; after a failed start or
// a stop they are dropped.
void Oberflaechenanschluss::schiebe(std::function<void(O::Einrichtungszustand&)> aenderung) {
  // Without a window thread the changes would only pile up.
  if (startVersucht_ && !gestartet_) return;
  oberflaeche_->setze(std::move(aenderung));
}

// A false result means only that nothing was saved; the callers apply the change to this run all
// the same.
bool Oberflaechenanschluss::sichere() {
  if (gespeichertGesperrt_) {
    ereignis("ui.settings.save.skip", {{"why", "unreadable-kept"}});
    return false;
  }
  return Fensterdatei::sichere(gespeichert_, ordner_);
}

void Oberflaechenanschluss::meldeVerbindung() {
  O::Verbindungslage lage;
  // A missing host outranks the focus flag, so "controlled" appears only with a host name to show.
  if (!host_) {
    lage = O::Verbindungslage::wartet();
  } else if (hatFokus_) {
    lage = O::Verbindungslage::gesteuert(*host_);
  } else {
    lage = O::Verbindungslage::verbunden(*host_);
  }
  schiebe([lage](O::Einrichtungszustand& z) { z.verbindung = lage; });
}

void Oberflaechenanschluss::verbunden(const std::optional<std::string>& host) {
  host_ = host;
  if (!host) {
    // Focus ends with the connection; otherwise the next host would show as controlling before it
    // has the focus. The note about a waiting clipboard change is cleared as well.
    hatFokus_ = false;
    schiebe([](O::Einrichtungszustand& z) { z.zwischenablageWartet = false; });
  }
  meldeVerbindung();
}

void Oberflaechenanschluss::fokus(bool hatFokus) {
  hatFokus_ = hatFokus;
  meldeVerbindung();
}

void Oberflaechenanschluss::abschirmung(std::optional<TrelvaniWindowsRegeln::Abschirmgrund> grund) {
  schiebe([grund](O::Einrichtungszustand& z) { z.abschirmung = grund; });
}

void Oberflaechenanschluss::neueVersion(std::optional<O::NeueVersion> version) {
  schiebe([version](O::Einrichtungszustand& z) { z.neueVersion = version; });
}

// Replaces the whole list; without a callback the window gets an empty one.
void Oberflaechenanschluss::leseGekoppelte() {
  auto liste = gekoppelte ? gekoppelte() : std::vector<GekoppelterRechner>{};
  schiebe([liste = std::move(liste)](O::Einrichtungszustand& z) { z.gekoppelte = liste; });
}

void Oberflaechenanschluss::zeige(const Kopplungsfrage& frage, Antworte antworte) {
  // The wrapper uses no member of the bridge, so it does not depend on the calling thread. A
  // decision other than `bestaetigt` counts as cancelled.
  oberflaeche_->zeige(O::Fensterfrage{frage.zahl, frage.name, 0}, [antworte](O::Kopplungsentscheid e) {
    if (antworte) {
      antworte(e == O::Kopplungsentscheid::bestaetigt ? Kopplungsantwort::bestaetigt : Kopplungsantwort::abgebrochen);
    }
  });
  ereignis("pair.prompt.window", {{"state", "shown"}, {"dev", frage.name}});
}

void Oberflaechenanschluss::nimmZurueck(Kopplungsende ende) {
  oberflaeche_->nimmZurueck();
  ereignis("pair.prompt.window", {{"state", "gone"}, {"why", text(ende)}});
}

// Three outcomes: closed, open without a deadline, or open until a local time of day.
void Oberflaechenanschluss::bereitschaft(bool offen, std::optional<double> bis) {
  O::Annahmelage lage = O::Annahmelage::zu();
  if (offen && !bis) lage = O::Annahmelage::offen();
  if (offen && bis) {
    const auto zeitpunkt = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(*bis)));
    // The zone offset is asked for the deadline itself, not for now, so a change to or from summer
    // time before it is already reflected in the time shown.
    lage = O::Annahmelage::offen(
        TrelvaniWindowsRegeln::Ortszeit::uhrzeit(zeitpunkt, Systemzeitzone::versatz(zeitpunkt), deutsch_));
  }
  schiebe([lage](O::Einrichtungszustand& z) { z.annahme = lage; });
}

void Oberflaechenanschluss::gekoppelt(const std::string& mit, std::optional<TrelvaniLeitung::Ungesichert> ungesichert) {
  schiebe([mit, ungesichert](O::Einrichtungszustand& z) {
    z.zuletztGekoppelt = mit;
    z.zuletztUngesichert = ungesichert;
    // The notes on the last pairing and the last removal exclude each other;
    // `entkoppeltUngesichert` clears the opposite pair.
    z.zuletztEntfernt.reset();
  });
  leseGekoppelte();
}

void Oberflaechenanschluss::entkoppeltUngesichert(const std::string& name, TrelvaniLeitung::Ungesichert grund) {
  schiebe([name, grund](O::Einrichtungszustand& z) {
    z.zuletztEntfernt = O::UngesicherteEntfernung{name, grund};
    z.zuletztGekoppelt.reset();
    z.zuletztUngesichert.reset();
  });
}

void Oberflaechenanschluss::fuehreAus(const Einrichtungsauftrag& a) {
  using F = A::Fall;
  switch (a.fall) {
    case F::setzeAutostart: {
      // An entry set by the installer is only read, so the order is dropped.
      if (autostartFest_) return;
      const auto lage = autostart_.setze(a.an);
      ereignis("ui.setting", {{"id", "autostart"}, {"want", bit(a.an)}, {"state", O::text(lage)}});
      // The window gets the state that `setze` returned, which may differ from the one asked for.
      schiebe([lage](O::Einrichtungszustand& z) { z.autostart = lage; });
      return;
    }
    case F::setzeZwischenablage: {
      // The choice goes into both sets of settings: this run uses it at once, and the file gets it
      // without the other values that apply only to this run.
      einstellungen_.zwischenablage = a.an;
      gespeichert_.waehleZwischenablage(a.an);
      const bool gesichert = sichere();
      ereignis("ui.setting", {{"id", "clipboard"}, {"on", bit(a.an)}, {"saved", bit(gesichert)}});
      // Without a callback nothing is reported as waiting.
      const bool wartet = beiZwischenablage ? beiZwischenablage(a.an) : false;
      schiebe([an = a.an, wartet](O::Einrichtungszustand& z) {
        z.zwischenablage = an;
        z.zwischenablageWartet = wartet;
      });
      return;
    }
    case F::setzeKommando: {
      einstellungen_.kommando = a.kommando;
      gespeichert_.waehleKommando(a.kommando);
      const bool gesichert = sichere();
      ereignis("ui.setting",
               {{"id", "cmd"},
                {"to", a.kommando == TrelvaniWindowsRegeln::KommandoZiel::strg ? "ctrl" : "win"},
                {"saved", bit(gesichert)}});
      if (beiKommando) beiKommando(a.kommando);
      schiebe([k = a.kommando](O::Einrichtungszustand& z) { z.kommando = k; });
      return;
    }
    case F::beantworteKopplung:
      // Only logged here; the answer itself travels through the callback given to `zeige`.
      ereignis("pair.prompt.window",
               {{"state", "answered"}, {"answer", a.entscheid == O::Kopplungsentscheid::bestaetigt ? "yes" : "no"}});
      return;
    case F::setzeAnnahme: {
      const auto abgelehnt = beiAnnahme ? beiAnnahme(a.an) : std::nullopt;
      // Only a refused opening changes the state here; an opened or closed window is reported
      // through `bereitschaft`. Reasons other than "locked" show as unclear.
      if (a.an && abgelehnt) {
        const auto lage = *abgelehnt == "locked" ? O::Annahmelage::gesperrt() : O::Annahmelage::unklar();
        schiebe([lage](O::Einrichtungszustand& z) { z.annahme = lage; });
      }
      return;
    }
    case F::entkopple: {
      const bool ok = beiEntkopple ? beiEntkopple(a.text) : false;
      ereignis("ui.unpair", {{"result", ok ? "ok" : "none"}});
      // Read again even when nothing was removed, so the window shows the list the client really
      // holds.
      leseGekoppelte();
      return;
    }
    case F::adresseGeoeffnet:
      ereignis("update.open",
               {{"via", "browser"}, {"result", a.an ? "ok" : "failed"}, {"code", std::to_string(a.code)}});
      return;
    case F::beende:
      ereignis("ui.quit");
      if (beiBeenden) beiBeenden();
      return;
    case F::zeigeFenster:
    case F::versteckeFenster:
    case F::oeffneAdresse: return;  // the window side's own work
  }
}

}  // namespace TrelvaniWindowsNetz
