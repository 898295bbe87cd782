// The client's input side: the back end around the input chain (built by
// Eingabekette) in both input modes, the desktop bridge, the
// retries of owed key and button releases, display changes, the hand-back
// of the focus for the desktop bridge, and the input fields of the health
// line. Everything here runs on the main thread; the hooks, the display
// watch and the hand buffer post to it.
#include <algorithm>
#include <utility>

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
  windows_.dpi = teile->meldeSkalierungsbewusst && teile->meldeSkalierungsbewusst() ? "pmv2" : "refused";
  const auto desktop = teile->bildschirme();
  if (desktop.bildschirme.empty()) throw Startfehler(Startfehler::Fall::keinBildschirm);
  windows_.bildschirme = teile->bildschirme;
  windows_.fuehrung = teile->fuehrung(desktop, einstellung.kommando, einstellung.kantenweg);
  windows_.fuehrung->beiSchuld = ifAlive(weak_from_this(), [](WindowsClientProzess& c, const auto& m) { c.schuldGemeldet(m); });
  if (teile->belegung) {
    windows_.belegung = teile->belegung();
    if (windows_.belegung) windows_.fuehrung->tasten().belegung = windows_.belegung->alsBelegung();
  }
  windows_.fuehrung->hand().setzeWecker(postIfAlive(queue_, std::weak_ptr<E::WindowsEingabefuehrung>(windows_.fuehrung),
                                            [](E::WindowsEingabefuehrung& f) { f.verarbeiteHand(); }));
  windows_.zeigerLesen = teile->zeigerLesen;
  if (teile->mithoerer) windows_.mithoerer = teile->mithoerer(windows_.fuehrung->handpuffer());
  if (windows_.mithoerer) {
    try {
      windows_.mithoerer->starte();
    } catch (const E::Startfehler& f) {
      ereignis("input.fail", {{"what", "hooks"}, {"err", f.description()}});
      windows_.mithoerer.reset();
      throw;
    }
    merkeHalt(Endfolge::mithoerer, [this] {
      if (!windows_.mithoerer->stoppe()) ereignis("input.hooks", {{"state", "stuck"}});
    });
  }
  windows_.wache = teile->wache;
  if (windows_.wache) {
    windows_.wache->beiAenderung = postIfAlive(queue_, weak_from_this(), [](WindowsClientProzess& c, const std::string& grund) {
      c.bildschirmeGeaendert(grund);
    });
    try {
      windows_.wache->starte();
    } catch (const E::Startfehler& f) {
      ereignis("display.watch", {{"state", "failed"}, {"err", f.description()}});
    }
    merkeHalt(Endfolge::bildschirmwache, [this] { windows_.wache->stoppe(); });  // also one that failed to start
  }
  const auto kette = baueSystemkette(
      queue_, {windows_.fuehrung, einstellung.zeigerbeleg, teile->zeigerLesen, teile->zeigerSetzen, sperrdauer});
  eingang_ = kette.eingang;
  senke_ = kette.kopf;
  zeiger_ = kette.zeiger;
  windows_.beleg = kette.beleg;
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
  zuege_.stau->nimm(zuege_.stapel);
  if (zuege_.stapel.empty()) return;
  using Jetzt = TrelvaniLeitung::Ereignisstau;
  const std::uint64_t erste = zuege_.stapel.front().ankunftNs;
  // Merged only while moves wait: one that arrived alone is written as it is.
  const bool sammeln =
      windows_.fuehrung && TrelvaniFuehrung::Zugsammelregel::staut(zuege_.stapel.size(), Jetzt::jetztNs() - std::min(erste, Jetzt::jetztNs()));
  // The waiting write goes out however the batch ends. Releasing it can
  // reach the session (local pointer use seen first), so on the normal path
  // it runs outside any destructor and what it throws goes on as from any
  // move; only while a move's exception unwinds does the destructor release.
  struct Freigabe {
    E::WindowsEingabefuehrung* f;
    void jetzt() {
      if (auto* g = std::exchange(f, nullptr)) {
        try {
          g->gibFrei();
        } catch (const E::Geraetefehler&) {
          // As for a single move that Windows refuses: the next one writes again.
        }
      }
    }
    ~Freigabe() {
      try {
        jetzt();
      } catch (...) {
        // Already unwinding from a move: that exception is the one that goes on.
      }
    }
  };
  {
    if (sammeln) windows_.fuehrung->sammle();
    Freigabe freigabe{sammeln ? windows_.fuehrung.get() : nullptr};
    for (auto& e : zuege_.stapel) {
      if (const auto s = sitzung()) s->empfangeUDP(e.paket);
    }
    freigabe.jetzt();
  }
  const std::uint64_t jetzt = Jetzt::jetztNs();
  for (auto& e : zuege_.stapel) {
    zuege_.wartezeiten.merke(jetzt - std::min(e.ankunftNs, jetzt));
    udp_->gibZurueck(std::move(e.paket));
  }
  ++zuege_.gespielt;
  // While moves stream, the next ones are taken in one look a little later.
  if (const auto dauer = zuege_.verweilen.gespielt(jetzt, erste)) {
    queue_.lingerUntil(queue_.clock().now() + std::chrono::nanoseconds(dauer));
  }
}

// ---------------------------------------------------------------------------
// Release debts of the Windows steering

void WindowsClientProzess::schuldGemeldet(const E::WindowsEingabefuehrung::Schuldmeldung& meldung) {
  using F = E::WindowsEingabefuehrung;
  if (const auto* o = std::get_if<F::Offen>(&meldung)) {
    ereignis("input.release", {{"state", "debt"}, {"open", zahl(o->n)}});
    if (const auto termin = windows_.nachversuche.neueSchuld()) stelleNachversuch(*termin);
  } else if (const auto* v = std::get_if<F::Verfallen>(&meldung)) {
    std::int64_t offen = windows_.fuehrung ? windows_.fuehrung->offeneSchuld() : 0;
    if (offen == 0) {
      windows_.nachversuche.erledigt();
      offen = 0;
    }
    ereignis("input.release", {{"state", "dropped"}, {"n", zahl(v->n)}, {"open", zahl(offen)}, {"why", "local-hand"}});
  } else {
    windows_.nachversuche.erledigt();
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
  const auto gilt = [&] { return !endet_ && windows_.nachversuche.gilt(marke) && windows_.fuehrung; };
  if (!gilt()) return;
  windows_.fuehrung->verarbeiteHand();  // may drop the debt and cancel the series
  if (!gilt()) return;
  const bool kann = windows_.fuehrung->kannBegleichen();
  std::int64_t offen = 0;
  try {
    offen = windows_.fuehrung->begleicheSchuld();
  } catch (...) {
    offen = windows_.fuehrung->offeneSchuld();
  }
  if (offen == 0) {
    windows_.nachversuche.erledigt();
    ereignis("input.release", {{"state", "settled"}, {"open", "0"}, {"try", zahl(versuch)}});
    return;
  }
  ereignis("input.release", {{"state", kann ? "retry" : "held"}, {"open", zahl(offen)}, {"try", zahl(versuch)}});
  if (const auto termin = windows_.nachversuche.gelaufen(marke, kann, offen)) stelleNachversuch(*termin);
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
  if (!windows_.fuehrung || !windows_.bildschirme) return;
  const bool nurBeiAenderung = grund == "poll" || grund == "settingchange";
  const auto desktop = windows_.bildschirme();
  if (desktop.bildschirme.empty()) {
    if (!nurBeiAenderung) ereignis("display.change", {{"why", grund}, {"changed", "0"}, {"err", "no-display"}});
    return;
  }
  const bool gleich = desktop == windows_.fuehrung->raum().desktop;
  if (!gleich) {
    windows_.fuehrung->neuerDesktop(desktop);
    ++windows_.desktopWechsel;
  }
  if (nurBeiAenderung && gleich) return;
  const auto umriss = windows_.fuehrung->arbeitsbereich().umriss();
  ereignis("display.change", {{"why", grund},
                              {"changed", bit(!gleich)},
                              {"n", zahl(static_cast<std::int64_t>(desktop.bildschirme.size()))},
                              {"screen", zahl(static_cast<std::int64_t>(umriss.breite)) + "x" +
                                             zahl(static_cast<std::int64_t>(umriss.hoehe))},
                              {"scale", zweiStellen(windows_.fuehrung->raum().bezug)},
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
  const auto stau = zuege_.stau->zaehler();
  Felder warten{{"udpBatches", zahl(zuege_.gespielt)},
                {"moveWaitP99", zahl(zuege_.wartezeiten.perzentil99Ms())},
                {"moveWaitMax", zweiStellen(zuege_.wartezeiten.laengsteMs())},
                {"moveMerged", zahl(stau.zusammengefasst)},
                {"moveDropped", zahl(stau.verworfen)}};
  if (!windows_.fuehrung) return warten;
  const auto z = windows_.fuehrung->zaehler();
  Felder f{{"ptrWritten", zahl(z.zeigerGeschrieben)},
           {"ptrMerged", zahl(z.zeigerZusammengefasst)},
           {"ptrSame", zahl(z.zeigerUnveraendert)},
           {"ptrRead", zahl(z.zeigerGelesen)},
           {"handPtr", zahl(z.handZeiger)},
           {"handKbd", zahl(z.handTastatur)},
           {"droppedForHand", zahl(z.wegenHandVerworfen)},
           {"displayChanges", zahl(windows_.desktopWechsel)},
           {"relFailed", zahl(z.loslassenGescheitert)},
           {"relLate", zahl(z.loslassenNachgeholt)},
           {"relDropped", zahl(z.loslassenVerfallen)},
           {"relOpen", zahl(windows_.fuehrung->offeneSchuld())},
           {"deskShield", desktopanschluss_ ? bit(desktopanschluss_->abgeschirmt()) : "-"},
           {"deskDropped", zahl(desktopanschluss_ ? desktopanschluss_->verworfen() : 0)}};
  if (windows_.mithoerer) {
    const auto h = windows_.mithoerer->zaehler();
    f["hookOwn"] = zahl(h.eigen);
    f["hookHand"] = zahl(h.hand);
    f["hookForeign"] = zahl(h.fremd);
  }
  if (windows_.zeigerLesen) {
    if (const auto p = windows_.zeigerLesen()) {
      f["cursor"] = zahl(static_cast<std::int64_t>(p->x)) + "," + zahl(static_cast<std::int64_t>(p->y));
    }
  }
  f.insert(warten.begin(), warten.end());
  return f;
}

}  // namespace TrelvaniWindowsNetz
