// The client's services around the connection: the pairing driver and its
// prompt, the paired-host list, the transport watch, the update check, the
// set-up window's bridge and the clipboard switch. Each gets callbacks that
// hold the client weakly; all of them run on the main thread.
#include <cctype>
#include <cstdio>

#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Security/Hex.h"
#include "TrelvaniWindowsNetz/Kopplung/KonsolenKopplungsanzeige.h"
#include "TrelvaniWindowsNetz/Kopplung/Kopplungslauf.h"
#include "TrelvaniWindowsNetz/Kopplung/Sperrquelle.h"
#include "TrelvaniWindowsNetz/Prozess/Endfolge.h"
#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"
#include "TrelvaniWindowsNetz/Prozess/Prozesshilfen.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Transport/Transportwache.h"
#include "TrelvaniWindowsRegeln/Aktualisierung/Aktualisierung.h"

namespace TrelvaniWindowsNetz {

using namespace Prozesshilfen;
using TrelvaniLeitung::Protokoll::ereignis;
using Trelvani::ifAlive;
using Trelvani::ifAliveOr;

// ---------------------------------------------------------------------------
// Pairing

Halt WindowsClientProzess::starteKopplung() {
  // The first source that yields a prompt wins: the settings, then the services, then the window,
  // then the console. oberflaeche_ is null until baueOberflaeche() has run, so starting the
  // pairing earlier would send the prompt to the console although a window is wanted.
  std::shared_ptr<Kopplungsanzeige> anzeige = einstellung.kopplungsanzeige;
  if (!anzeige && dienste_.kopplungsanzeige) anzeige = dienste_.kopplungsanzeige();
  if (!anzeige) anzeige = oberflaeche_;
  if (!anzeige) {
    std::optional<std::string> befehlsweg;
    if (einstellung.befehlsPfad) befehlsweg = KonsolenKopplungsanzeige::befehlswegFuer(*einstellung.befehlsPfad);
    anzeige = KonsolenKopplungsanzeige::erzeuge(befehlsweg);
  }
  Kopplungslauf::Wache::Fristen fristen{600.0, 120.0, 3600.0};
  // The services may bring their own reader of the lock state; without one the system's is asked.
  Kopplungslauf::Sperrquelle sperrquelle = dienste_.sperrquelle ? dienste_.sperrquelle : &Sperrquelle::system;
  // The measurement switches admit unknown hosts on a locked screen: they
  // are off by default and say so loudly when on.
  std::optional<std::string> angenommen;
  // With both switches set this one wins and the event says "test-open". Only this branch changes
  // the deadlines; either branch fills angenommen, which replaces the lock source below.
  if (einstellung.kopplungOffen) {
    fristen = {600.0, 604800.0, 604800.0};
    angenommen = "test-open";
  } else if (einstellung.sperreAlsFreiAnnehmen) {
    angenommen = "flag";
  }
  if (angenommen) {
    // This has to happen before the driver is made, because the source is handed over there.
    sperrquelle = [] { return TrelvaniEinrichtungRegeln::Sperrzustand::frei; };
    ereignis("pair.lock.assumed", {{"state", "free"}, {"why", *angenommen}});
    const std::string warnung =
        "WARNUNG: Messlauf – der Sperrzustand wird nicht gelesen; neue Hosts werden auch bei gesperrtem "
        "Bildschirm angenommen.\n";
    std::fwrite(warnung.data(), 1, warnung.size(), stderr);
    std::fflush(stderr);
  }
  // Set before the trust list gets its callback, which uses kopplung_ without a null check.
  kopplung_ = Kopplungslauf::erzeuge(queue_, anzeige, fristen, sperrquelle, einstellung.zahlencodeInsProtokoll,
                                     einstellung.kopplungOffen);
  // Changes with neu false are passed over. For a new host the name is read from the last entry,
  // so this relies on the list keeping its newest entry at the end; an empty list gives "-".
  vertrauen_->beiAenderung = ifAlive(weak_from_this(), [](WindowsClientProzess& c, bool neu) {
    if (!neu) return;
    const auto eintraege = c.vertrauen_->eintraege();
    const std::string name = eintraege.empty() ? std::string("-") : eintraege.back().name;
    // The host is told it is paired either way; the one who confirmed the
    // code learns where they did that when it lasts only for this run.
    const auto ungesichert = c.vertrauen_->ungesichert();
    if (ungesichert) ereignis("pair.unsaved", {{"dev", name}, {"why", text(*ungesichert)}, {"holds", "until-exit"}});
    c.kopplung_->gekoppelt(name, ungesichert);
  });
  // Captures this directly, not weakly like the callbacks, so the stop has to run while the client
  // still exists.
  return Halt(Endfolge::kopplung, [this] { kopplung_->beende(); });
}

// Needs starteKopplung() to have run, since kopplung_ is used unchecked. If both settings are on,
// only the "test-open" opening takes place.
void WindowsClientProzess::oeffneKopplungBeimStart() {
  if (einstellung.kopplungOffen) {
    kopplung_->oeffne("test-open", std::nullopt);
  } else if (einstellung.kopplungBeimStart) {
    // oeffne() returns a value only when it refuses, so this body is the failure path. "locked"
    // gets its own wording; any other reason is told as a lock state that cannot be determined.
    if (const auto abgelehnt = kopplung_->oeffne("start", einstellung.kopplungBeimStart)) {
      const std::string zeile =
          std::string("Kopplung nicht geöffnet: ") +
          (*abgelehnt == "locked" ? "der Bildschirm ist gesperrt"
                                  : "der Sperrzustand lässt sich nicht feststellen (kein sichtbarer Desktop, z. B. "
                                    "über ssh gestartet)") +
          ". Es wird kein neuer Host angenommen.\n";
      std::fwrite(zeile.data(), 1, zeile.size(), stderr);
      std::fflush(stderr);
    }
  }
}

std::vector<WindowsClientProzess::GekoppelterRechner> WindowsClientProzess::gekoppelteRechner() const {
  queue_.expectMainThread("WindowsClientProzess::gekoppelteRechner");
  std::vector<GekoppelterRechner> liste;
  // Without a trust list the answer is an empty list, which starteFenster() reads as "nothing
  // paired".
  if (!vertrauen_) return liste;
  // The key shown is the first 16 characters of the pin, just the shortest prefix entkopple()
  // accepts, so a key from this list can be passed back to it as it stands.
  for (const auto& e : vertrauen_->eintraege()) liste.push_back({e.name, e.pin.substr(0, 16), e.seit});
  return liste;
}

// Removes the one host whose pin starts with the given key, upper or lower case alike. True means
// the host was removed, even if only for this run; false means no trust list, a short, unknown or
// ambiguous key, an unreadable pin, or nothing forgotten.
bool WindowsClientProzess::entkopple(const std::string& schluessel) {
  queue_.expectMainThread("WindowsClientProzess::entkopple");
  if (!vertrauen_) return false;
  std::string klein = schluessel;
  // The cast matters: std::tolower is undefined for a negative char, and the key can hold any
  // text.
  for (auto& c : klein) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<TrelvaniLeitung::Vertrauensliste::Eintrag> treffer;
  for (const auto& e : vertrauen_->eintraege()) {
    std::string pin = e.pin;
    for (auto& c : pin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (pin.rfind(klein, 0) == 0) treffer.push_back(e);
  }
  // Both conditions are needed. An empty key is a prefix of each pin, so with a single paired host
  // it would match exactly one entry and only the length stops it. Two pins sharing the given
  // prefix give two matches, and neither is removed.
  if (klein.size() < 16 || treffer.size() != 1) return false;
  const auto pin = Trelvani::dataFromHexString(treffer[0].pin);
  if (!pin) return false;
  const auto vergessen = vertrauen_->vergiss(*pin);
  const std::string& name = treffer[0].name;
  TrelvaniLeitung::Protokoll::Felder felder{
      {"dev", name}, {"pin", Trelvani::shortHex(*pin)}, {"result", vergessen ? "ok" : "none"}};
  if (vergessen.ungesichert) {
    // Gone for this run only: the one who removed it learns that, on the
    // console and in the window, and why.
    felder["result"] = "unsaved";
    felder["why"] = text(*vergessen.ungesichert);
    felder["holds"] = "until-exit";
  }
  // Logged before the early return, so a removal that found nothing leaves a line too, with the
  // result "none".
  ereignis("trust.remove", felder);
  if (!vergessen) return false;
  // A removal that holds only for this run leaves the kept addresses as
  // they are: after a restart the host is trusted again and needs them.
  if (!vergessen.ungesichert) dienst_->vergissAdressen(*pin);
  if (vergessen.ungesichert) {
    sage(KonsolenKopplungsanzeige::entferntUngesichert(name, *vergessen.ungesichert));
    if (oberflaeche_) oberflaeche_->entkoppeltUngesichert(name, *vergessen.ungesichert);
  }
  // A running session with this very host ends now, also after an unsaved removal; a session with
  // another host goes on. The trust is already gone at this point, so the cut comes after the
  // removal and not before it.
  if (aktiv_ && aktiv_->sitzung && aktiv_->leitung().gegenPin == *pin) {
    aktiv_->sitzung->trenne(TrelvaniLeitung::Endgrund::entkoppelt);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Transport watch and update check

Halt WindowsClientProzess::starteTransportwache() {
  Transportwache::Haken haken;
  const std::weak_ptr<WindowsClientProzess> schwach = weak_from_this();
  // The second argument is what the watch gets once the client is gone: no connection here, zero
  // open lines and "-" further down. The session is looked up at each call and not kept, so the
  // watch sees the current one.
  haken.verbindung = ifAliveOr(schwach, std::optional<Transportwache::Verbindung>{},
                               [](WindowsClientProzess& c) -> std::optional<Transportwache::Verbindung> {
                                 const auto s = c.sitzung();
                                 if (!s) return std::nullopt;
                                 return Transportwache::Verbindung{s->gegenName(), s->hatFokus()};
                               });
  haken.trenne = ifAlive(schwach, [](WindowsClientProzess& c, TrelvaniLeitung::Endgrund grund) {
    if (const auto s = c.sitzung()) s->trenne(grund);
  });
  haken.offeneLeitungen =
      ifAliveOr(schwach, std::int64_t{0}, [](WindowsClientProzess& c) { return c.offeneLeitungen(); });
  haken.wirbNeu = ifAlive(schwach, [](WindowsClientProzess& c, const std::string& grund) { c.wirbNeu(grund); });
  haken.beworben = ifAliveOr(schwach, std::string("-"), [](WindowsClientProzess& c) { return c.beworben(); });
  haken.ruheWerbung = ifAlive(schwach, [](WindowsClientProzess& c, const std::string& grund) { c.ruheWerbung(grund); });
  haken.annahme = ifAlive(schwach, [](WindowsClientProzess& c, bool offen) { c.setzeAnnahme(offen); });
  // The hooks are moved away here, so all of them have to be set above this line.
  transport_ = Transportwache::erzeuge(queue_, std::move(haken));
  transport_->starte();
  return Halt(Endfolge::transportwache, [this] { transport_->stoppe(); });
}

Halt WindowsClientProzess::starteAktualisierung() {
  // On both early returns aktualisierung_ stays null, and the "update" command is then refused
  // with "update-off".
  if (!einstellung.aktualisierung) {
    ereignis("update.watch", {{"state", "off"}, {"why", "flag"}});
    return {};
  }
  // Only a plain https address: no user information, no other scheme.
  if (!TrelvaniWindowsRegeln::Aktualisierung::leseHttps(einstellung.aktualisierungFeed)) {
    ereignis("update.watch", {{"state", "off"}, {"why", "feed-url"}});
    return {};
  }
  auto pruefung = Aktualisierungspruefung::erzeuge(
      queue_, einstellung.aktualisierungFeed, Aktualisierungspruefung::eigeneVersion(),
      Aktualisierungspruefung::systemVersion(),
      ifAlive(weak_from_this(),
              [](WindowsClientProzess& c, const std::optional<Aktualisierungspruefung::NeueVersion>& neu) {
                // Checked when a result arrives, not when the check is built, so the receiver may
                // be set later or not at all; without one the result is dropped.
                if (c.versionsMelder_) c.versionsMelder_(neu);
              }),
      dienste_.zertifikate);
  pruefung->starte();
  aktualisierung_ = std::move(pruefung);
  return Halt(Endfolge::aktualisierung, [this] { aktualisierung_->stoppe(); });
}

// ---------------------------------------------------------------------------
// Set-up window and clipboard switch

void WindowsClientProzess::baueOberflaeche() {
  Oberflaechenanschluss::Angaben angaben;
  angaben.name = einstellung.name;
  angaben.datenOrdner = einstellung.datenOrdner;
  angaben.einstellungen = TrelvaniWindowsOberflaeche::Clienteinstellungen{einstellung.zwischenablage, einstellung.kommando};
  angaben.gespeichert = einstellung.fensterdatei;
  Fensterdatei::melde(einstellung.fensterdatei);
  if (const auto& unlesbar = einstellung.fensterdateiUnlesbar) {
    Fensterdatei::melde(*unlesbar);
    sage(Konsolenzeilen::einstellungenUnlesbar(unlesbar->beiseite, unlesbar->grund));
    // Has to come before the hints are copied into angaben below, or the window would not get this
    // one.
    ablagehinweise_.push_back(TrelvaniWindowsOberflaeche::Ablagehinweis::einstellungenBeiseite);
    // Locked only if the unreadable file could not be set aside; once it is out of the way, this
    // stays unlocked.
    angaben.gespeichertGesperrt = !unlesbar->beiseite;
  }
  angaben.autostartSchluessel = einstellung.autostartSchluessel;
  angaben.autostartVomInstaller = einstellung.produkt;
  angaben.sprache = einstellung.sprache;
  angaben.ablagehinweise = ablagehinweise_;
  auto o = Oberflaechenanschluss::erzeuge(queue_, std::move(angaben));
  using C = WindowsClientProzess;
  const auto schwach = weak_from_this();
  o->beiKommando = ifAlive(schwach, [](C& c, TrelvaniWindowsRegeln::KommandoZiel ziel) {
    c.eingabe_->setzeKommando(ziel);
  });
  o->beiZwischenablage = ifAliveOr(schwach, false, [](C& c, bool an) { return c.zwischenablageGewaehlt(an); });
  o->beiBeenden = ifAlive(schwach, [](C& c) { c.beende(Endanlass::menue()); });
  // An empty result means done, a string is the reason for a refusal. "not-ready" covers both a
  // client that is gone and a pairing not yet started: the window is built first, because
  // starteKopplung() may take it as its prompt. Closing is not refused once the pairing exists.
  o->beiAnnahme = ifAliveOr(schwach, std::optional<std::string>("not-ready"),
                            [](C& c, bool offen) -> std::optional<std::string> {
                              if (!c.kopplung_) return std::string("not-ready");
                              if (offen) return c.kopplung_->oeffne("window-open", std::nullopt);
                              c.kopplung_->schliesse("window-closed");
                              return std::nullopt;
                            });
  o->beiEntkopple =
      ifAliveOr(schwach, false, [](C& c, const std::string& schluessel) { return c.entkopple(schluessel); });
  o->gekoppelte = ifAliveOr(schwach, std::vector<TrelvaniWindowsOberflaeche::GekoppelterRechner>{}, [](C& c) {
    std::vector<TrelvaniWindowsOberflaeche::GekoppelterRechner> liste;
    // Carries over name and key only; the window hands the key back through beiEntkopple.
    for (const auto& r : c.gekoppelteRechner()) liste.push_back({r.name, r.schluessel});
    return liste;
  });
  setzeVerbundenMelder(ifAlive(schwach, [](C& c, const std::optional<std::string>& host) {
    if (c.oberflaeche_) c.oberflaeche_->verbunden(host);
  }));
  setzeVersionsMelder(ifAlive(schwach, [](C& c, const std::optional<Aktualisierungspruefung::NeueVersion>& neu) {
    if (!c.oberflaeche_) return;
    std::optional<TrelvaniWindowsOberflaeche::NeueVersion> version;
    // An empty neu is passed on as an empty version, not swallowed, so the window hears of that
    // too.
    if (neu) version = TrelvaniWindowsOberflaeche::NeueVersion{neu->version, neu->adresse};
    c.oberflaeche_->neueVersion(version);
  }));
  // Set only after the callbacks are wired. From here on starteKopplung() can use the window as
  // its prompt, and baueDesktopanschluss() connects the shield and focus reports to it;
  // starteFenster() starts it.
  oberflaeche_ = std::move(o);
}

Halt WindowsClientProzess::starteFenster() {
  if (!oberflaeche_) return {};
  // The window is started in either case; this only decides whether it shows itself. The second
  // setting counts only while no host is paired.
  const bool zeigen = einstellung.fensterBeimStart || (einstellung.fensterWennUngekoppelt && gekoppelteRechner().empty());
  oberflaeche_->starte(zeigen);
  return Halt(Endfolge::fenster, [this] {
    // Asked at stop time, because the window may be gone by then.
    if (oberflaeche_->fensterDa()) oberflaeche_->stoppe();
  });
}

Halt WindowsClientProzess::starteZwischenablage() {
  ablageAn_ = einstellung.zwischenablage;
  return ablageAn_ ? starteAblage() : Halt{};
}

Halt WindowsClientProzess::starteAblage() {
  ablage_ = WindowsZwischenablage::starte(queue_, ablageSchliessen());
  // A clipboard that did not start leaves ablage_ null and an empty stop, so switching it on later
  // tries again.
  if (!ablage_) return {};
  // Holds its own copy of the pointer, so this stop does not depend on ablage_ still being set.
  return Halt(Endfolge::zwischenablage, [ablage = ablage_] { ablage->stoppe(); });
}

std::function<void()> WindowsClientProzess::ablageSchliessen() {
  return ifAlive(weak_from_this(), [](WindowsClientProzess& c) { c.beende(Endanlass::ablageZu()); });
}

// Returns true if the choice waits for the next connection. Switching on during a session gives
// true and "next-connection"; switching on without one, or switching off at any time, gives false
// and "now".
bool WindowsClientProzess::zwischenablageGewaehlt(bool an) {
  queue_.expectMainThread("WindowsClientProzess::zwischenablageGewaehlt");
  ablageAn_ = an;
  if (an) {
    // Its own stop, in the chain from now on.
    if (!ablage_) haltekette_.nimm(starteAblage());
    const bool wartet = aktiv_ && aktiv_->sitzung;
    ereignis("clip.setting", {{"on", "1"}, {"effective", wartet ? "next-connection" : "now"}, {"by", "user"}});
    return wartet;
  }
  // The running session is signed off while the clipboard still works; after the stop and the
  // reset below there would be no role left to ask.
  if (aktiv_ && aktiv_->sitzung && ablage_ && ablage_->rolle()) ablage_->rolle()->meldeAb(aktiv_->sitzung.get());
  haltekette_.halte(Endfolge::zwischenablage);
  // Without this, switching on again would find the stopped clipboard still set and start no new
  // one.
  ablage_.reset();
  ereignis("clip.setting", {{"on", "0"}, {"effective", "now"}, {"by", "user"}});
  return false;
}

}  // namespace TrelvaniWindowsNetz
