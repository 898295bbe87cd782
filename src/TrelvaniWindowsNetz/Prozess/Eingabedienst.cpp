// The client's input side: the back end around the input chain (built by
// Eingabekette) in both input modes, the UDP end's batches, the desktop
// bridge, the retries of owed key and button releases, display changes, the
// hand-back of the focus for the desktop bridge, and the input fields of the
// health line. Everything here runs on the main thread; the hooks, the
// display watch and the hand buffer post to it.
#include "TrelvaniWindowsNetz/Prozess/Eingabedienst.h"

#include <algorithm>
#include <utility>

#include "Trelvani/Protocol/CueMessages.h"
#include "Trelvani/Runtime/IfAlive.h"
#include "TrelvaniWindowsEingabe/Faden/Feinschlaf.h"
#include "TrelvaniWindowsNetz/Prozess/Eingabekette.h"
#include "TrelvaniWindowsNetz/Prozess/Endfolge.h"
#include "TrelvaniWindowsNetz/Prozess/Prozesshilfen.h"

namespace TrelvaniWindowsNetz {

namespace E = TrelvaniWindowsEingabe;
using namespace Prozesshilfen;
using TrelvaniLeitung::Protokoll::ereignis;
using Trelvani::ifAlive;
using Trelvani::ifAliveOr;
using Trelvani::postIfAlive;


const char* Eingabedienst::Startfehler::what() const noexcept {
  return "kein Bildschirm gefunden (EnumDisplayMonitors)";
}

std::shared_ptr<Eingabedienst> Eingabedienst::erzeuge(Trelvani::MainQueue& queue, Angaben angaben) {
  return std::shared_ptr<Eingabedienst>(new Eingabedienst(queue, std::move(angaben)));
}

Eingabedienst::Eingabedienst(Trelvani::MainQueue& queue, Angaben angaben)
    : queue_(queue), angaben_(std::move(angaben)) {}

Eingabedienst::TastaturAngabe Eingabedienst::tastaturAngabe(const std::optional<std::string>& klid,
                                                            const std::optional<std::string>& name,
                                                            Eingabeweg eingabe) {
  TastaturAngabe t;
  t.layoutKennung = "win:unbekannt";
  if (klid) {
    if (const auto kennung = E::Layoutkennung::aus(*klid)) t.layoutKennung = *kennung;
  }
  t.layoutName = name && !name->empty() ? *name : "Windows";
  t.zeichenweg = eingabe == Eingabeweg::system;
  t.fertigeZeichen = true;
  t.sondertasten = eingabe == Eingabeweg::system;
  t.fingerabdruck.reset();
  t.plattform = std::string(Trelvani::KeyboardInfoMessage::platformWindows);
  return t;
}

// ---------------------------------------------------------------------------
// Building the input side

// The chain itself is made by the builder of its mode (Eingabekette); here
// the back end around it is built and started, and the chain's reports are
// wired to the service and the client.
std::vector<Halt> Eingabedienst::starte(Haken haken) {
  queue_.expectMainThread("Eingabedienst::starte");
  haken_ = std::move(haken);
  std::vector<Halt> halte;
  // The keyboard facts for hosts, in both input modes.
  std::optional<std::string> klid, layoutName;
  if (angaben_.layoutKlid) klid = angaben_.layoutKlid();
  if (klid && angaben_.layoutName) layoutName = angaben_.layoutName(*klid);
  tastatur_ = tastaturAngabe(klid, layoutName, angaben_.eingabe);
  if (angaben_.eingabe != Eingabeweg::system) {
    // The window hears when the host takes or loses the focus.
    const auto kette = baueProtokollkette(
        queue_, {angaben_.bildschirm.breite, angaben_.bildschirm.hoehe, angaben_.kantenweg, angaben_.sperrdauer,
                 ifAlive(weak_from_this(), [](Eingabedienst& d, bool hatFokus) {
                   if (d.haken_.fensterFokus) d.haken_.fensterFokus(hatFokus);
                 })});
    eingang_ = kette.eingang;
    senke_ = kette.kopf;
    zeiger_ = kette.zeiger;
  } else {
    try {
      starteWindows(halte);
    } catch (...) {
      // What started stops again, the last started first.
      while (!halte.empty()) halte.pop_back();
      throw;
    }
  }

  // The main thread lingers only where a high-resolution timer keeps the
  // linger's end (Verweilregel); elsewhere every move wakes it at once.
  if (!queue_.sleepsPrecisely()) {
    if (auto fein = E::Feinschlaf::erzeuge()) queue_.sleepPreciselyWith(std::move(fein));
  }
  if (!queue_.sleepsPrecisely()) {
    zuege_.verweilen = TrelvaniLeitung::Verweilregel(0);
    ereignis("udp.linger", {{"state", "off"}, {"why", "no-precise-timer"}});
  }

  // The one hand-over of a datagram's event: from the receive thread into the
  // buffer, and one main-queue task for all that waits there. While moves
  // stream the main thread stays awake a little after each batch
  // (Verweilregel), and the task may wait that long: the main thread is not
  // woken for it then. Otherwise it is woken once the buffer's lock is
  // free, since its task takes that lock first.
  // A move the buffer merged or dropped gives its payload memory back; the
  // UDP end calls this itself, so it outlives the call.
  udp_->setzeBeiEreignis([stau = zuege_.stau, queue = &queue_, udp = udp_.get(),
                         spiele = ifAlive(weak_from_this(), [](Eingabedienst& d) { d.spieleUDP(true); })](
                            Trelvani::EventPacket&& paket) {
    std::optional<Trelvani::MainQueue::DeferredWake> wecken;
    const auto gelegt = stau->lege(std::move(paket), TrelvaniLeitung::Ereignisstau::jetztNs(), [&] {
      wecken.emplace(queue->postWakingLater(spiele, std::chrono::nanoseconds(TrelvaniLeitung::Verweilregel::vorgabeAbstandNs)));
    });
    if (gelegt != TrelvaniLeitung::Ereignisstau::Gelegt::gelegt) udp->gibZurueck(std::move(paket));
  });
  return halte;
}

// The injecting mode's back end around the chain.
void Eingabedienst::starteWindows(std::vector<Halt>& halte) {
  // Without a Windows input back end no monitor can be read.
  std::optional<Teile> teile;
  if (angaben_.windowsEingabe) teile = angaben_.windowsEingabe();
  if (!teile || !teile->bildschirme || !teile->fuehrung) throw Startfehler(Startfehler::Fall::keinBildschirm);
  windows_.dpi = teile->meldeSkalierungsbewusst && teile->meldeSkalierungsbewusst() ? "pmv2" : "refused";
  const auto desktop = teile->bildschirme();
  if (desktop.bildschirme.empty()) throw Startfehler(Startfehler::Fall::keinBildschirm);
  windows_.bildschirme = teile->bildschirme;
  windows_.fuehrung = teile->fuehrung(desktop, angaben_.kommando, angaben_.kantenweg);
  windows_.fuehrung->beiSchuld = ifAlive(weak_from_this(), [](Eingabedienst& d, const auto& m) { d.schuldGemeldet(m); });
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
    halte.push_back(Halt(Endfolge::mithoerer, [self = shared_from_this()] {
      if (!self->windows_.mithoerer->stoppe()) ereignis("input.hooks", {{"state", "stuck"}});
    }));
  }
  windows_.wache = teile->wache;
  if (windows_.wache) {
    windows_.wache->beiAenderung = postIfAlive(queue_, weak_from_this(), [](Eingabedienst& d, const std::string& grund) {
      d.bildschirmeGeaendert(grund);
    });
    try {
      windows_.wache->starte();
    } catch (const E::Startfehler& f) {
      ereignis("display.watch", {{"state", "failed"}, {"err", f.description()}});
    }
    // Also one that failed to start.
    halte.push_back(Halt(Endfolge::bildschirmwache, [self = shared_from_this()] { self->windows_.wache->stoppe(); }));
  }
  const auto kette = baueSystemkette(
      queue_, {windows_.fuehrung, angaben_.zeigerbeleg, teile->zeigerLesen, teile->zeigerSetzen, angaben_.sperrdauer});
  eingang_ = kette.eingang;
  senke_ = kette.kopf;
  zeiger_ = kette.zeiger;
  windows_.beleg = kette.beleg;
  baueDesktopanschluss(kette.riegel, halte);
}

// The desktop bridge around the chain's bolt, and its watch.
void Eingabedienst::baueDesktopanschluss(const std::shared_ptr<E::Desktopriegel>& riegel, std::vector<Halt>& halte) {
  desktopanschluss_ = Desktopanschluss::make(queue_, riegel);
  desktopanschluss_->gibAb = ifAliveOr(weak_from_this(), std::string("no-session"),
                                       [](Eingabedienst& d, Desktopanschluss::Abschirmgrund grund) {
                                         return d.gibAb(Desktopanschluss::name(grund));
                                       });
  desktopanschluss_->neuerAnlass = ifAlive(weak_from_this(), [](Eingabedienst& d) { d.neuerAnlass(); });
  desktopanschluss_->beiSchliessen = ifAlive(weak_from_this(), [](Eingabedienst& d) {
    if (d.haken_.beende) d.haken_.beende(Endanlass::desktopZu());
  });
  // The window shows the shield and whether the host holds the focus.
  if (haken_.fensterAbschirmung) {
    riegel->beiLage = haken_.fensterAbschirmung;
    riegel->beiFokus = haken_.fensterFokus;
  }
  desktopanschluss_->starte();
  halte.push_back(Halt(Endfolge::desktopanschluss, [self = shared_from_this()] { self->desktopanschluss_->stoppe(); }));
}

Halt Eingabedienst::starteBildschirmabfrage() {
  queue_.expectMainThread("Eingabedienst::starteBildschirmabfrage");
  if (!windows_.fuehrung) return {};  // nothing to stop
  windows_.bildschirmabfrage =
      queue_.repeat(sekunden(angaben_.bildschirmabfrageAbstand),
                    ifAlive(weak_from_this(), [](Eingabedienst& d) { d.bildschirmeGeaendert("poll"); }));
  return Halt(Endfolge::bildschirmabfrage, [self = shared_from_this()] {
    if (const auto id = std::exchange(self->windows_.bildschirmabfrage, 0)) self->queue_.cancel(id);
  });
}

// ---------------------------------------------------------------------------
// Moves from the UDP end

TrelvaniDraht::UDPSteckdose::Datagramm Eingabedienst::datagrammhaken() const {
  // The receive thread opens the datagram itself; ClientUDP posts the events.
  // It holds the UDP end, not the service, so that neither the service nor
  // the client is ever destroyed on that thread.
  return [udp = udp_](auto bytes, const auto& absender, auto us) { return udp->verarbeite(bytes, absender, us); };
}

std::function<void()> Eingabedienst::spieleHaken() {
  return ifAlive(weak_from_this(), [](Eingabedienst& d) { d.spieleUDP(false); });
}

void Eingabedienst::spieleUDP(bool inScheiben) {
  queue_.expectMainThread("Eingabedienst::spieleUDP");
  // The rest waits behind due timers: its own turn plays it, not a batch task.
  if (inScheiben && zuege_.fortsetzung) return;
  using Jetzt = TrelvaniLeitung::Ereignisstau;
  const auto timerFaellig = [this] {
    const auto faellig = queue_.nextTimerDue();
    return faellig && *faellig <= queue_.clock().now();
  };
  const auto spielt = [&] { return !inScheiben || zuege_.scheibe.spielt(Jetzt::jetztNs(), timerFaellig); };
  // The rest goes on as a delayed task with no delay: after the timers due
  // by now and the tasks posted before it, so also after the control
  // connection's bytes, which play the moves before them themselves.
  const auto gibWeg = [this] {
    if (std::exchange(zuege_.fortsetzung, true)) return;
    queue_.postDelayed(std::chrono::nanoseconds(0), ifAlive(weak_from_this(), [](Eingabedienst& d) {
                         d.zuege_.fortsetzung = false;
                         d.zuege_.scheibe.weiter(Jetzt::jetztNs());
                         d.spieleUDP(true);
                       }));
  };
  // A rest taken before this call is played first, then one batch of what
  // waits (all before every open place of the control connection's bytes).
  const bool mitRest = zuege_.gespieltBis < zuege_.stapel.size();
  if (!mitRest) {
    if (!spielt()) return gibWeg();
    zuege_.stau->nimm(zuege_.stapel);
    zuege_.gespieltBis = 0;
    if (zuege_.stapel.empty()) return;
    zuege_.erste = zuege_.stapel.front().ankunftNs;
    zuege_.beginn = Jetzt::jetztNs();
    // Merged only while moves wait: one that arrived alone is written as it is.
    zuege_.sammeln = windows_.fuehrung && TrelvaniFuehrung::Zugsammelregel::staut(
                                              zuege_.stapel.size(), zuege_.beginn - std::min(zuege_.erste, zuege_.beginn));
  }
  const std::uint64_t erste = zuege_.erste;
  const std::uint64_t beginn = zuege_.beginn;
  const bool sammeln = zuege_.sammeln;
  // The waiting write goes out however this slice ends. Releasing it can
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
  // The rest of a batch whose move threw is dropped, as the next batch is taken.
  struct Abbruch {
    Zuege& z;
    bool fertig = false;
    ~Abbruch() {
      if (!fertig) z.gespieltBis = z.stapel.size();
    }
  };
  const std::size_t von = zuege_.gespieltBis;
  {
    Abbruch abbruch{zuege_};
    if (sammeln) windows_.fuehrung->sammle();
    Freigabe freigabe{sammeln ? windows_.fuehrung.get() : nullptr};
    while (zuege_.gespieltBis < zuege_.stapel.size() && spielt()) {
      auto& e = zuege_.stapel[zuege_.gespieltBis++];
      if (const auto s = haken_.sitzung ? haken_.sitzung() : nullptr) s->empfangeUDP(e.paket);
    }
    freigabe.jetzt();
    abbruch.fertig = true;
  }
  const std::uint64_t jetzt = Jetzt::jetztNs();
  for (std::size_t i = von; i < zuege_.gespieltBis; ++i) {
    auto& e = zuege_.stapel[i];
    zuege_.wartezeiten.merke(jetzt - std::min(e.ankunftNs, jetzt));
    // Its wait for the batch to begin, against the linger's bound.
    if (beginn - std::min(e.ankunftNs, beginn) > TrelvaniLeitung::Verweilregel::vorgabeAbstandNs) ++zuege_.ueberSchranke;
    udp_->gibZurueck(std::move(e.paket));
  }
  if (zuege_.gespieltBis < zuege_.stapel.size()) return gibWeg();
  // The whole batch is played, in one slice or several.
  ++zuege_.gespielt;
  // While moves stream, the next ones are taken in one look a little later.
  const bool verweilte = zuege_.verweilen.verweilt();
  if (const auto bis = zuege_.verweilen.gespielt(beginn, erste)) {
    // Until then on the queue's clock; a batch that took longer wakes it at once.
    const std::uint64_t nun = Jetzt::jetztNs();
    if (bis > nun) queue_.lingerUntil(queue_.clock().now() + std::chrono::nanoseconds(bis - nun));
  }
  // Said once: from now on every batch wakes the main thread.
  if (verweilte && !zuege_.verweilen.verweilt()) ereignis("udp.linger", {{"state", "off"}, {"why", "late"}});
  // After a rest, one batch of the moves that waited behind it.
  if (mitRest) spieleUDP(inScheiben);
}

// ---------------------------------------------------------------------------
// Release debts of the Windows steering

void Eingabedienst::schuldGemeldet(const E::WindowsEingabefuehrung::Schuldmeldung& meldung) {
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

void Eingabedienst::stelleNachversuch(const E::Nachversuche::Termin& termin) {
  queue_.postDelayed(sekunden(termin.nach), ifAlive(weak_from_this(), [marke = termin.marke, versuch = termin.versuch](
                                                                           Eingabedienst& d) {
                       d.nachversuch(marke, versuch);
                     }));
}

void Eingabedienst::nachversuch(std::int64_t marke, std::int64_t versuch) {
  const auto gilt = [&] {
    return !(haken_.endet && haken_.endet()) && windows_.nachversuche.gilt(marke) && windows_.fuehrung;
  };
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

void Eingabedienst::gibGehaltenesFrei() {
  queue_.expectMainThread("Eingabedienst::gibGehaltenesFrei");
  windows_.nachversuche.erledigt();
  if (windows_.fuehrung && windows_.fuehrung->offeneSchuld() > 0) {
    const auto vorher = windows_.fuehrung->offeneSchuld();
    std::int64_t offen = 0;
    try {
      offen = windows_.fuehrung->begleicheSchuld();
    } catch (...) {
      offen = windows_.fuehrung->offeneSchuld();
    }
    ereignis("input.release",
             {{"state", offen == 0 ? "settled" : "left"}, {"open", zahl(offen)}, {"was", zahl(vorher)}, {"why", "exit"}});
  }
  if (windows_.beleg) windows_.beleg->stelleZurueck();
}

// ---------------------------------------------------------------------------
// Display changes and hand-back

std::string Eingabedienst::bildschirmText(const E::WindowsDesktop& desktop) {
  std::string text;
  for (const auto& m : desktop.bildschirme) {
    if (!text.empty()) text += ";";
    const auto& f = m.flaeche;
    text += zahl(f.x) + "," + zahl(f.y) + "," + zahl(f.breite) + "x" + zahl(f.hoehe) + "@" + zahl(m.dpi);
  }
  return text;
}

void Eingabedienst::bildschirmeGeaendert(const std::string& grund) {
  queue_.expectMainThread("Eingabedienst::bildschirmeGeaendert");
  if (grund == "endsession" || grund == "close") {
    if (haken_.beende) haken_.beende(grund == "close" ? Endanlass::fensterZu() : Endanlass::sitzungsende());
    return;
  }
  if (grund == "endsession-app") {
    ereignis("app.closeapp", {{"by", "restart-manager"}});
    if (haken_.beende) haken_.beende(Endanlass::sitzungsende());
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

std::string Eingabedienst::gibAb(const std::string& wort) {
  queue_.expectMainThread("Eingabedienst::gibAb");
  const auto s = haken_.sitzung ? haken_.sitzung() : nullptr;
  if (!s) return "no-session";
  return s->gibFokusZurueck(wort);
}

void Eingabedienst::neuerAnlass() {
  queue_.expectMainThread("Eingabedienst::neuerAnlass");
  if (const auto s = haken_.sitzung ? haken_.sitzung() : nullptr) s->abgabeNeuErlauben();
}

void Eingabedienst::setzeKommando(TrelvaniWindowsRegeln::KommandoZiel ziel) {
  if (windows_.fuehrung) windows_.fuehrung->tasten().kommando = ziel;
}

bool Eingabedienst::stelleBildschirmeNach() { return windows_.wache && windows_.wache->stelleNach(); }

// ---------------------------------------------------------------------------
// Health line and start report

void Eingabedienst::fuelle(Gesundheitszeile::Stand& stand) const {
  stand.udp = udp_->zahlen();
  if (senke_) stand.senke = senke_->zaehler();
  if (zeiger_) stand.zeiger = zeiger_->position();
  stand.eingabeBereit = angaben_.eingabe == Eingabeweg::system;
  stand.eingabeGehalten = stand.eingabeBereit && !(desktopanschluss_ && desktopanschluss_->wacheLaeuft());
}

// The waits of the received moves in both modes; the rest only with the
// Windows steering (injecting mode).
Eingabedienst::Felder Eingabedienst::eingabeStand() const {
  const auto stau = zuege_.stau->zaehler();
  Felder warten{{"udpBatches", zahl(zuege_.gespielt)},
                {"moveWaitP99", zahl(zuege_.wartezeiten.perzentil99Ms())},
                {"moveWaitMax", zweiStellen(zuege_.wartezeiten.laengsteMs())},
                {"moveOverBound", zahl(zuege_.ueberSchranke)},
                {"moveMerged", zahl(stau.zusammengefasst)},
                {"moveMergedTurn", zahl(stau.gewendet)},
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

Eingabedienst::Felder Eingabedienst::startfelder() const {
  const auto umriss = zeiger_->arbeitsbereich().umriss();
  const bool system = angaben_.eingabe == Eingabeweg::system;
  return {{"sink", system ? "sendinput" : "log"},
          {"input", Gesundheitszeile::eingabe(system, !(desktopanschluss_ && desktopanschluss_->wacheLaeuft()))},
          {"screen", zahl(static_cast<std::int64_t>(umriss.breite)) + "x" + zahl(static_cast<std::int64_t>(umriss.hoehe))},
          {"geometry", system ? "monitors" : "fixed"},
          {"displays", zahl(static_cast<std::int64_t>(zeiger_->arbeitsbereich().bildschirme.size()))},
          {"scale", windows_.fuehrung ? zweiStellen(windows_.fuehrung->raum().bezug) : "-"},
          {"rects", windows_.fuehrung ? bildschirmText(windows_.fuehrung->raum().desktop) : "-"},
          {"dpi", windows_.dpi},
          {"hooks", bit(windows_.mithoerer != nullptr)},
          {"layout", tastatur_.layoutKennung},
          {"charKeys", bit(tastatur_.zeichenweg)}};
}

}  // namespace TrelvaniWindowsNetz
