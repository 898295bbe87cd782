// The client's input side: the steering and its sink chain in both input
// modes, the desktop bridge and the pointer proof in front of it, the
// retries of owed key and button releases, display changes, the hand-back
// of the focus for the desktop bridge, and the input fields of the health
// line. Everything here runs on the main thread; the hooks, the display
// watch and the hand buffer post to it.
#include <cmath>

#include "Trelvani/Runtime/IfAlive.h"
#include "TrelvaniFuehrung/Eingabefuehrung.h"
#include "TrelvaniLeitung/Senken/StummerEinspieler.h"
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
// Building the input chain

void WindowsClientProzess::baueEingabe() {
  // The keyboard facts for hosts, in both input modes.
  std::optional<std::string> klid, layoutName;
  if (dienste_.layoutKlid) klid = dienste_.layoutKlid();
  if (klid && dienste_.layoutName) layoutName = dienste_.layoutName(*klid);
  tastatur_ = tastaturAngabe(klid, layoutName, einstellung.eingabe);
  if (einstellung.eingabe == Eingabeweg::system) {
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
    zeiger_ = fuehrung_;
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
    }
    baueDesktopanschluss(*teile);
    std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter = desktopanschluss_->riegel();
    if (beleg_) weiter = beleg_;
    senke_ = std::make_shared<TrelvaniLeitung::ProtokollSenke>(weiter, fuehrung_, "sendinput");
    return;
  }
  // The logging mode: the shared steering over a silent injector on one screen.
  namespace F = TrelvaniFuehrung;
  auto fuehrung = std::make_shared<F::Eingabefuehrung>(
      std::make_shared<TrelvaniLeitung::StummerEinspieler>(),
      F::Arbeitsbereich::einer(einstellung.bildschirm.breite, einstellung.bildschirm.hoehe), F::TastaturBauart::iso,
      F::KommandoZuordnung::strg, 1.0, einstellung.kantenweg, F::Beschleunigungsgrenzen{0.14, 0.3, 1.0, 2.0}, true);
  zeiger_ = fuehrung;
  senke_ = std::make_shared<TrelvaniLeitung::ProtokollSenke>(fuehrung, fuehrung, "log");
  // The window hears when the host takes or loses the focus. The reporter
  // stands in front of the log stage, which reads the steering's counts
  // from the stage right behind it.
  sitzungsSenke_ = std::make_shared<Fokusmelder>(senke_, ifAlive(weak_from_this(), [](WindowsClientProzess& c, bool hatFokus) {
                                                   if (c.oberflaeche_) c.oberflaeche_->fokus(hatFokus);
                                                 }));
}

// The desktop bolt in front of the steering, its watch, and the pointer
// proof in front of the bolt when asked for.
void WindowsClientProzess::baueDesktopanschluss(const Eingabeteile& teile) {
  desktopanschluss_ = Desktopanschluss::make(queue_, fuehrung_, fuehrung_);
  desktopanschluss_->gibAb = ifAliveOr(weak_from_this(), std::string("no-session"),
                                       [](WindowsClientProzess& c, Desktopanschluss::Abschirmgrund grund) {
                                         return c.gibAb(Desktopanschluss::name(grund));
                                       });
  desktopanschluss_->neuerAnlass = ifAlive(weak_from_this(), [](WindowsClientProzess& c) { c.neuerAnlass(); });
  desktopanschluss_->beiSchliessen = ifAlive(weak_from_this(), [](WindowsClientProzess& c) { c.beende("desk-close"); });
  // The window shows the shield and whether the host holds the focus.
  if (oberflaeche_) {
    const auto& riegel = desktopanschluss_->riegel();
    riegel->beiLage = ifAlive(weak_from_this(), [](WindowsClientProzess& c,
                                                   std::optional<Desktopanschluss::Abschirmgrund> grund) {
      if (c.oberflaeche_) c.oberflaeche_->abschirmung(grund);
    });
    riegel->beiFokus = ifAlive(weak_from_this(), [](WindowsClientProzess& c, bool hatFokus) {
      if (c.oberflaeche_) c.oberflaeche_->fokus(hatFokus);
    });
  }
  desktopanschluss_->starte();

  if (!einstellung.zeigerbeleg) return;
  const std::weak_ptr<E::WindowsEingabefuehrung> f = fuehrung_;
  Zeigerbeleg::Zugriff z;
  using F = E::WindowsEingabefuehrung;
  z.verarbeiteHand = ifAlive(f, [](F& fuehrung) { fuehrung.verarbeiteHand(); });
  z.position = ifAliveOr(f, TrelvaniFuehrung::Punkt{}, [](F& fuehrung) { return fuehrung.position(); });
  z.zeigerGeschrieben =
      ifAliveOr(f, std::int64_t{0}, [](F& fuehrung) -> std::int64_t { return fuehrung.zaehler().zeigerGeschrieben; });
  z.handZeiger = ifAliveOr(f, std::int64_t{0}, [](F& fuehrung) -> std::int64_t { return fuehrung.zaehler().handZeiger; });
  z.pixel = ifAliveOr(f, std::optional<Zeigerbeleg::Pixel>{},
                      [](F& fuehrung, TrelvaniFuehrung::Punkt p) { return fuehrung.raum().pixel(p); });
  if (teile.zeigerLesen) {
    z.zeigerLesen = [lesen = teile.zeigerLesen]() -> std::optional<Zeigerbeleg::Pixel> {
      const auto p = lesen();
      if (!p) return std::nullopt;
      return Zeigerbeleg::Pixel{std::llround(p->x), std::llround(p->y)};
    };
  }
  z.zeigerSetzen = teile.zeigerSetzen;
  beleg_ = std::make_shared<Zeigerbeleg>(queue_, desktopanschluss_->riegel(), std::move(z));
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
    beende("window-" + grund);
    return;
  }
  if (grund == "endsession-app") {
    ereignis("app.closeapp", {{"by", "restart-manager"}});
    beende("window-endsession");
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

// Empty without the Windows steering (logging input mode).
WindowsClientProzess::Felder WindowsClientProzess::eingabeStand() const {
  if (!fuehrung_) return {};
  const auto z = fuehrung_->zaehler();
  Felder f{{"ptrWritten", zahl(z.zeigerGeschrieben)},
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
  return f;
}

}  // namespace TrelvaniWindowsNetz
