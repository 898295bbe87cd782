// The client's input side: the back end around the input chain (built by
// Eingabekette) in both input modes, the desktop bridge, the
// retries of owed key and button releases, display changes, the hand-back
// of the focus for the desktop bridge, and the input fields of the health
// line. Everything here runs on the main thread; the hooks, the display
// watch and the hand buffer post to it.
#include <algorithm>

#include "Trelvani/Runtime/IfAlive.h"
#include "TrelvaniWindowsNetz/Prozess/Eingabekette.h"
#include "TrelvaniWindowsNetz/Prozess/Endfolge.h"
#include "TrelvaniWindowsNetz/Prozess/Prozesshilfen.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"

namespace TrelvaniWindowsNetz {

namespace E = TrelvaniWindowsEingabe;
using namespace Prozesshilfen;
using TrelvaniLeitung::Protokoll::ereignis;
using Trelvani::ifAlive;
using Trelvani::ifAliveOr;
using Trelvani::postIfAlive;

// ---------------------------------------------------------------------------
// Building the input side

// The chain itself is made by the builder of its mode (Eingabekette); here
// the back end around it is built and started, and the chain's reports are
// wired to the client.
void WindowsClientProzess::baueEingabe() {
  // The keyboard facts for hosts, in both input modes.
  std::optional<std::string> klid, layoutName;
  if (dienste_.layoutKlid) klid = dienste_.layoutKlid();
  if (klid && dienste_.layoutName) layoutName = dienste_.layoutName(*klid);
  tastatur_ = tastaturAngabe(klid, layoutName, einstellung.eingabe);
  if (einstellung.eingabe != Eingabeweg::system) {
    // The window hears when the host takes or loses the focus.
    const auto kette = baueProtokollkette(
        queue_, {einstellung.bildschirm.breite, einstellung.bildschirm.hoehe, einstellung.kantenweg, sperrdauer,
                 ifAlive(weak_from_this(), [](WindowsClientProzess& c, bool hatFokus) {
                   if (c.oberflaeche_) c.oberflaeche_->fokus(hatFokus);
                 })});
    eingang_ = kette.eingang;
    senke_ = kette.kopf;
    zeiger_ = kette.zeiger;
    return;
  }
  // Without a Windows input back end no monitor can be read.
  std::optional<Eingabeteile> teile;
  if (dienste_.windowsEingabe) teile = dienste_.windowsEingabe();
  if (!teile || !teile->bildschirme || !teile->fuehrung) throw Startfehler(Startfehler::Fall::keinBildschirm);
  dpi_ = teile->meldeSkalierungsbewusst && teile->meldeSkalierungsbewusst() ? "pmv2" : "refused";
  const auto desktop = teile->bildschirme();
  if (desktop.bildschirme.empty()) throw Startfehler(Startfehler::Fall::keinBildschirm);
  bildschirme_ = teile->bildschirme;
  fuehrung_ = teile->fuehrung(desktop, einstellung.kommando, einstellung.kantenweg);
  fuehrung_->beiSchuld = ifAlive(weak_from_this(), [](WindowsClientProzess& c, const auto& m) { c.schuldGemeldet(m); });
  if (teile->belegung) {
    belegung_ = teile->belegung();
    if (belegung_) fuehrung_->tasten().belegung = belegung_->alsBelegung();
  }
  fuehrung_->hand().setzeWecker(postIfAlive(queue_, std::weak_ptr<E::WindowsEingabefuehrung>(fuehrung_),
                                            [](E::WindowsEingabefuehrung& f) { f.verarbeiteHand(); }));
  zeigerLesen_ = teile->zeigerLesen;
  if (teile->mithoerer) mithoerer_ = teile->mithoerer(fuehrung_->handpuffer());
  if (mithoerer_) {
    try {
      mithoerer_->starte();
    } catch (const E::Startfehler& f) {
      ereignis("input.fail", {{"what", "hooks"}, {"err", f.description()}});
      mithoerer_.reset();
      throw;
    }
    merkeHalt(Endfolge::mithoerer, [this] {
      if (!mithoerer_->stoppe()) ereignis("input.hooks", {{"state", "stuck"}});
    });
  }
  wache_ = teile->wache;
  if (wache_) {
    wache_->beiAenderung = postIfAlive(queue_, weak_from_this(), [](WindowsClientProzess& c, const std::string& grund) {
      c.bildschirmeGeaendert(grund);
    });
    try {
      wache_->starte();
    } catch (const E::Startfehler& f) {
      ereignis("display.watch", {{"state", "failed"}, {"err", f.description()}});
    }
    merkeHalt(Endfolge::bildschirmwache, [this] { wache_->stoppe(); });  // also one that failed to start
  }
  const auto kette = baueSystemkette(
      queue_, {fuehrung_, einstellung.zeigerbeleg, teile->zeigerLesen, teile->zeigerSetzen, sperrdauer});
  eingang_ = kette.eingang;
  senke_ = kette.kopf;
  zeiger_ = kette.zeiger;
  beleg_ = kette.beleg;
  baueDesktopanschluss(kette.riegel);
}

// The desktop bridge around the chain's bolt, and its watch.
void WindowsClientProzess::baueDesktopanschluss(const std::shared_ptr<E::Desktopriegel>& riegel) {
  desktopanschluss_ = Desktopanschluss::make(queue_, riegel);
  desktopanschluss_->gibAb = ifAliveOr(weak_from_this(), std::string("no-session"),
                                       [](WindowsClientProzess& c, Desktopanschluss::Abschirmgrund grund) {
                                         return c.gibAb(Desktopanschluss::name(grund));
                                       });
  desktopanschluss_->neuerAnlass = ifAlive(weak_from_this(), [](WindowsClientProzess& c) { c.neuerAnlass(); });
  desktopanschluss_->beiSchliessen = ifAlive(weak_from_this(), [](WindowsClientProzess& c) { c.beende(Endanlass::desktopZu()); });
  // The window shows the shield and whether the host holds the focus.
  if (oberflaeche_) {
    riegel->beiLage = ifAlive(weak_from_this(), [](WindowsClientProzess& c,
                                                   std::optional<Desktopanschluss::Abschirmgrund> grund) {
      if (c.oberflaeche_) c.oberflaeche_->abschirmung(grund);
    });
    riegel->beiFokus = ifAlive(weak_from_this(), [](WindowsClientProzess& c, bool hatFokus) {
      if (c.oberflaeche_) c.oberflaeche_->fokus(hatFokus);
    });
  }
  desktopanschluss_->starte();
  merkeHalt(Endfolge::desktopanschluss, [this] { desktopanschluss_->stoppe(); });
}

// ---------------------------------------------------------------------------
// Moves from the UDP end

void WindowsClientProzess::spieleUDP() {
  queue_.expectMainThread("WindowsClientProzess::spieleUDP");
  stau_->nimm(stapel_);
  if (stapel_.empty()) return;
  using Jetzt = TrelvaniLeitung::Ereignisstau;
  const std::uint64_t erste = stapel_.front().ankunftNs;
  // Merged only while moves wait: one that arrived alone is written as it is.
  const bool sammeln =
      fuehrung_ && TrelvaniFuehrung::Zugsammelregel::staut(stapel_.size(), Jetzt::jetztNs() - std::min(erste, Jetzt::jetztNs()));
  struct Freigabe {  // the waiting write goes out however the batch ends
    E::WindowsEingabefuehrung* f;
    ~Freigabe() {
      if (!f) return;
      try {
        f->gibFrei();
      } catch (const E::Geraetefehler&) {
        // As for a single move that Windows refuses: the next one writes again.
      }
    }
  };
  {
    if (sammeln) fuehrung_->sammle();
    const Freigabe freigabe{sammeln ? fuehrung_.get() : nullptr};
    for (auto& e : stapel_) {
      if (const auto s = sitzung()) s->empfangeUDP(e.paket);
    }
  }
  const std::uint64_t jetzt = Jetzt::jetztNs();
  for (auto& e : stapel_) {
    wartezeiten_.merke(jetzt - std::min(e.ankunftNs, jetzt));
    udp_->gibZurueck(std::move(e.paket));
  }
  ++stapelGespielt_;
}

// ---------------------------------------------------------------------------
// Release debts of the Windows steering

void WindowsClientProzess::schuldGemeldet(const E::WindowsEingabefuehrung::Schuldmeldung& meldung) {
  using F = E::WindowsEingabefuehrung;
  if (const auto* o = std::get_if<F::Offen>(&meldung)) {
    ereignis("input.release", {{"state", "debt"}, {"open", zahl(o->n)}});
    if (const auto termin = nachversuche_.neueSchuld()) stelleNachversuch(*termin);
  } else if (const auto* v = std::get_if<F::Verfallen>(&meldung)) {
    std::int64_t offen = fuehrung_ ? fuehrung_->offeneSchuld() : 0;
    if (offen == 0) {
      nachversuche_.erledigt();
      offen = 0;
    }
    ereignis("input.release", {{"state", "dropped"}, {"n", zahl(v->n)}, {"open", zahl(offen)}, {"why", "local-hand"}});
  } else {
    nachversuche_.erledigt();
    ereignis("input.release", {{"state", "settled"}, {"open", "0"}, {"why", "grant"}});
  }
}

void WindowsClientProzess::stelleNachversuch(const E::Nachversuche::Termin& termin) {
  queue_.postDelayed(sekunden(termin.nach), ifAlive(weak_from_this(), [marke = termin.marke, versuch = termin.versuch](
                                                                           WindowsClientProzess& c) {
                       c.nachversuch(marke, versuch);
                     }));
}

void WindowsClientProzess::nachversuch(std::int64_t marke, std::int64_t versuch) {
  const auto gilt = [&] { return !endet_ && nachversuche_.gilt(marke) && fuehrung_; };
  if (!gilt()) return;
  fuehrung_->verarbeiteHand();  // may drop the debt and cancel the series
  if (!gilt()) return;
  const bool kann = fuehrung_->kannBegleichen();
  std::int64_t offen = 0;
  try {
    offen = fuehrung_->begleicheSchuld();
  } catch (...) {
    offen = fuehrung_->offeneSchuld();
  }
  if (offen == 0) {
    nachversuche_.erledigt();
    ereignis("input.release", {{"state", "settled"}, {"open", "0"}, {"try", zahl(versuch)}});
    return;
  }
  ereignis("input.release", {{"state", kann ? "retry" : "held"}, {"open", zahl(offen)}, {"try", zahl(versuch)}});
  if (const auto termin = nachversuche_.gelaufen(marke, kann, offen)) stelleNachversuch(*termin);
}

// ---------------------------------------------------------------------------
// Display changes and hand-back

std::string WindowsClientProzess::bildschirmText(const E::WindowsDesktop& desktop) {
  std::string text;
  for (const auto& m : desktop.bildschirme) {
    if (!text.empty()) text += ";";
    const auto& f = m.flaeche;
    text += zahl(f.x) + "," + zahl(f.y) + "," + zahl(f.breite) + "x" + zahl(f.hoehe) + "@" + zahl(m.dpi);
  }
  return text;
}

void WindowsClientProzess::bildschirmeGeaendert(const std::string& grund) {
  queue_.expectMainThread("WindowsClientProzess::bildschirmeGeaendert");
  if (grund == "endsession" || grund == "close") {
    beende(grund == "close" ? Endanlass::fensterZu() : Endanlass::sitzungsende());
    return;
  }
  if (grund == "endsession-app") {
    ereignis("app.closeapp", {{"by", "restart-manager"}});
    beende(Endanlass::sitzungsende());
    return;
  }
  if (!fuehrung_ || !bildschirme_) return;
  const bool nurBeiAenderung = grund == "poll" || grund == "settingchange";
  const auto desktop = bildschirme_();
  if (desktop.bildschirme.empty()) {
    if (!nurBeiAenderung) ereignis("display.change", {{"why", grund}, {"changed", "0"}, {"err", "no-display"}});
    return;
  }
  const bool gleich = desktop == fuehrung_->raum().desktop;
  if (!gleich) {
    fuehrung_->neuerDesktop(desktop);
    ++desktopWechsel_;
  }
  if (nurBeiAenderung && gleich) return;
  const auto umriss = fuehrung_->arbeitsbereich().umriss();
  ereignis("display.change", {{"why", grund},
                              {"changed", bit(!gleich)},
                              {"n", zahl(static_cast<std::int64_t>(desktop.bildschirme.size()))},
                              {"screen", zahl(static_cast<std::int64_t>(umriss.breite)) + "x" +
                                             zahl(static_cast<std::int64_t>(umriss.hoehe))},
                              {"scale", zweiStellen(fuehrung_->raum().bezug)},
                              {"rects", bildschirmText(desktop)}});
}

std::string WindowsClientProzess::gibAb(const std::string& wort) {
  queue_.expectMainThread("WindowsClientProzess::gibAb");
  if (!aktiv_ || !aktiv_->sitzung) return "no-session";
  return aktiv_->sitzung->gibFokusZurueck(wort);
}

void WindowsClientProzess::neuerAnlass() {
  queue_.expectMainThread("WindowsClientProzess::neuerAnlass");
  if (aktiv_ && aktiv_->sitzung) aktiv_->sitzung->abgabeNeuErlauben();
}

// The waits of the received moves in both modes; the rest only with the
// Windows steering (injecting mode).
WindowsClientProzess::Felder WindowsClientProzess::eingabeStand() const {
  Felder warten{{"udpBatches", zahl(stapelGespielt_)},
                {"moveWaitP99", zahl(wartezeiten_.perzentil99Ms())},
                {"moveWaitMax", zweiStellen(wartezeiten_.laengsteMs())}};
  if (!fuehrung_) return warten;
  const auto z = fuehrung_->zaehler();
  Felder f{{"ptrWritten", zahl(z.zeigerGeschrieben)},
           {"ptrMerged", zahl(z.zeigerZusammengefasst)},
           {"ptrSame", zahl(z.zeigerUnveraendert)},
           {"ptrRead", zahl(z.zeigerGelesen)},
           {"handPtr", zahl(z.handZeiger)},
           {"handKbd", zahl(z.handTastatur)},
           {"droppedForHand", zahl(z.wegenHandVerworfen)},
           {"displayChanges", zahl(desktopWechsel_)},
           {"relFailed", zahl(z.loslassenGescheitert)},
           {"relLate", zahl(z.loslassenNachgeholt)},
           {"relDropped", zahl(z.loslassenVerfallen)},
           {"relOpen", zahl(fuehrung_->offeneSchuld())},
           {"deskShield", desktopanschluss_ ? bit(desktopanschluss_->abgeschirmt()) : "-"},
           {"deskDropped", zahl(desktopanschluss_ ? desktopanschluss_->verworfen() : 0)}};
  if (mithoerer_) {
    const auto h = mithoerer_->zaehler();
    f["hookOwn"] = zahl(h.eigen);
    f["hookHand"] = zahl(h.hand);
    f["hookForeign"] = zahl(h.fremd);
  }
  if (zeigerLesen_) {
    if (const auto p = zeigerLesen_()) {
      f["cursor"] = zahl(static_cast<std::int64_t>(p->x)) + "," + zahl(static_cast<std::int64_t>(p->y));
    }
  }
  f.insert(warten.begin(), warten.end());
  return f;
}

}  // namespace TrelvaniWindowsNetz
