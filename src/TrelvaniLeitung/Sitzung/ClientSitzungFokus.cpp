// Focus: the landing of the pointer when the host grants focus, the local
// hand (arming the remote-pointer lock and the host's mouse-yield messages),
// letting go of what is held when focus ends, and the hand-back at an edge.
#include <algorithm>

#include "Trelvani/Protocol/MouseYieldMessage.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Senken/Landepunkt.h"
#include "TrelvaniLeitung/Sitzung/ClientSitzung.h"
#include "TrelvaniLeitung/Sitzung/Hauptband.h"
#include "TrelvaniLeitung/Sitzung/Nachrichten.h"
#include "TrelvaniLeitung/Sitzung/SitzungsText.h"

namespace TrelvaniLeitung {

using Trelvani::Edge;
using Trelvani::FocusPlacement;
using TrelvaniFuehrung::Eingabe;
using TrelvaniFuehrung::Punkt;
using namespace SitzungsText;

// A grant outside the running phase is ignored without a log line. The focus flag goes up before
// lande(), and erworben() tells whether this is a new gain or a resumed one, which the log shows
// inverted as "resume".
void ClientSitzung::fokusErhalten(Edge kante, double lage, FocusPlacement landung, double restweg) {
  queue_.expectMainThread("ClientSitzung::fokusErhalten");
  if (phase_ != Phase::betrieb) return;
  fokusAktiv_ = true;
  const bool neu = abgabe_.erworben(kante, fokus_ ? fokus_->getCurrentToken() : std::nullopt);
  Protokoll::ereignis("client.active", {{"edge", kantenName(kante)},
                                        {"y", format("%.0f", lage)},
                                        {"placement", std::string(Trelvani::description(landung))},
                                        {"overshoot", format("%.0f", restweg)},
                                        {"resume", neu ? "0" : "1"}});
  lande(kante, lage, landung, restweg);
}

// The order matters: the lock is read first, the chain then lands the pointer, after that the lock
// is renewed or released, and a modifier state held back from before the grant is played last,
// once the landing is done.
void ClientSitzung::lande(Edge kante, double lage, FocusPlacement landung, double restweg) {
  const auto t = jetzt();
  // Taken once before the landing; the same answer decides below whether the pointer is set and
  // whether the lock is armed again.
  const bool haelt = sperre().haelt(t);
  std::optional<Punkt> austritt;
  // The remembered exit point counts only for a wall landing at the edge it was left by. Any
  // landing clears it, so an old exit cannot steer a later grant.
  if (landung == FocusPlacement::wall && letzterAustritt_ && letzterAustritt_->kante == kante) {
    austritt = letzterAustritt_->punkt;
  }
  letzterAustritt_.reset();
  std::optional<Punkt> ziel;
  std::optional<std::string> warum;
  const bool bekannt = zeiger_ && zeiger_->positionBekannt();
  // While the local hand holds the pointer, the target stays empty and the chain gets focus
  // without a place to put the pointer.
  if (haelt) {
    warum = "local-hold";
  } else {
    const auto bereich = zeiger_ ? zeiger_->arbeitsbereich() : TrelvaniFuehrung::Arbeitsbereich{};
    ziel = Landepunkt::berechne(bereich, kante, lage, landung, restweg, austritt);
    // A wall landing needs a known pointer position; without one, or without a pointer object, the
    // computed target is dropped again. The other placements keep theirs.
    if (landung == FocusPlacement::wall && !bekannt) {
      ziel.reset();
      warum = "position-unknown";
    }
  }
  Punkt p;
  // A sink that throws here ends the session through eingabeGescheitert(), so the lock and the
  // waiting modifier are left untouched.
  try {
    p = eingang_.kopf().fokusErhalten(ziel);
  } catch (const std::exception& fehler) {
    eingabeGescheitert("land", fehler.what());
    return;
  }
  const std::string placement(Trelvani::description(landung));
  Protokoll::Felder f{{"edge", kantenName(kante)},
                      {"placement", placement},
                      {"x", format("%.0f", p.x)},
                      {"y", format("%.0f", p.y)},
                      {"set", bit(ziel.has_value())},
                      // After the landing: placing the pointer may have made its position known.
                      {"known", bit(zeiger_ && zeiger_->positionBekannt())}};
  if (warum) f["why"] = *warum;
  Protokoll::ereignis("cursor.land", f);
  if (landung == FocusPlacement::wall) {
    Protokoll::ereignis("focus.wall", {{"edge", kantenName(kante)},
                                       {"pos", format("%.0f", p.x) + "," + format("%.0f", p.y)},
                                       {"set", bit(ziel.has_value())}});
  }
  // The lock keeps its duration in seconds and the message wants whole milliseconds: 0.5 becomes
  // 500.
  const int dauerMs = static_cast<int>(sperre().dauer * 1000);
  // Focus arrived during a local hold: the lock is armed again and the host is told the full
  // duration. Otherwise a lock that still has an end time is released, and the host hears a 0 only
  // if that lock was still active, which is why aktiv() is asked before loese().
  if (haelt) {
    sperre().schaerfeOhneHalt(t);
    meldeSperre(dauerMs, "grant-bounce", std::nullopt);
  } else if (sperre().bis) {
    if (sperre().aktiv(t)) meldeSperre(0, "cleared", std::nullopt);
    eingang_.sperre->loese("grant");
  }
  // The waiting state is moved out and cleared before it is played, so it is used at most once.
  // One as old as modifierGrundstandFrist or older is only logged, with "applied" 0.
  if (wartenderModifier_) {
    const auto wartend = std::move(*wartenderModifier_);
    wartenderModifier_.reset();
    const auto alter = t - wartend.empfangen;
    const bool anwenden = alter < modifierGrundstandFrist;
    Protokoll::ereignis("mods.baseline", {{"applied", bit(anwenden)}, {"ageMs", std::to_string(ganzeMs(alter))}});
    if (anwenden) spiele(wartend.eingabe, wartend.zeitMs);
  }
}

// Without focus this does nothing, so a repeated call neither logs nor releases a second time. The
// waiting modifier is dropped too, or the next grant could play a state from before this loss.
void ClientSitzung::fokusVerloren() {
  queue_.expectMainThread("ClientSitzung::fokusVerloren");
  if (!fokusAktiv_) return;
  fokusAktiv_ = false;
  Protokoll::ereignis("client.inactive", {{"why", "focus-lost"}});
  eingang_.kopf().fokusVerloren("focus-lost");
  eingang_.gehalten->lassLos("focus-lost");
  wartenderModifier_.reset();
}

// The focus flag is logged before beende() runs, so the line shows the state at the moment of the
// loss.
void ClientSitzung::masterVerloren() {
  queue_.expectMainThread("ClientSitzung::masterVerloren");
  Protokoll::ereignis("client.masterlost");
  Protokoll::ereignis("link.teardown",
                      {{"peer", gegenName()}, {"reason", "hb-timeout"}, {"conns", "1"}, {"focus", bit(fokusAktiv_)}});
  beende(Endgrund::masterVerloren, std::nullopt, false);
}

// Needs the running phase and a pointer, whose work area turns the exit point into the height for
// the focus manager. The overshoot is passed on unchanged.
void ClientSitzung::kante(TrelvaniFuehrung::Kante k, Punkt p, double restweg) {
  queue_.expectMainThread("ClientSitzung::kante");
  if (phase_ != Phase::betrieb || !zeiger_) return;
  const double hoehe = Hauptband::abgabehoehe(zeiger_->arbeitsbereich(), p);
  const Edge e = Nachrichten::edge(k);
  // Stored before the focus manager hears of the edge, so that a wall landing in answer, even one
  // within that call, finds the exit point.
  letzterAustritt_ = Austritt{e, p};
  Protokoll::ereignis("edge.transfer", {{"edge", std::string(Nachrichten::name(k))},
                                        {"y", format("%.0f", hoehe)},
                                        {"x", format("%.0f", p.x)},
                                        {"overshoot", format("%.0f", restweg)},
                                        {"fired", "1"},
                                        {"known", bit(zeiger_->positionBekannt())}});
  if (fokus_) fokus_->handleEdgeDetection(e, hoehe, restweg);
}

// Takes the same path as a real edge hit, from the current pointer position and with no overshoot.
void ClientSitzung::gibAb(TrelvaniFuehrung::Kante k) {
  queue_.expectMainThread("ClientSitzung::gibAb");
  if (zeiger_) kante(k, zeiger_->position(), 0);
}

// The returned word is also logged as "result": no-session, sent, wall, exhausted, no-focus or
// busy. Only "sent" means that a release went out.
std::string ClientSitzung::gibFokusZurueck(const std::string& grund) {
  queue_.expectMainThread("ClientSitzung::gibFokusZurueck");
  Protokoll::Felder f{{"why", grund}};
  if (phase_ != Phase::betrieb || !fokus_) {
    f["result"] = "no-session";
    Protokoll::ereignis("focus.yield", f);
    return "no-session";
  }
  std::string ergebnis;
  const auto urteil = abgabe_.urteile(fokusAktiv_, fokus_->hasFocus(), fokus_->learnedWalls());
  if (const auto* a = std::get_if<Abgaberegel::Abgeben>(&urteil)) {
    // The rule notes the edge before the release is sent, so its state is current if an answer
    // arrives within the call.
    abgabe_.gesendet(a->kante);
    double y = 0;
    // The height counts from the top of the outline around the screens: a pointer at y 300 with
    // the outline starting at -200 gives 500. Without a pointer it stays 0.
    if (zeiger_) y = zeiger_->position().y - zeiger_->arbeitsbereich().umriss().y;
    fokus_->releaseFocus(a->kante, y, FocusPlacement::center);
    f["edge"] = kantenName(a->kante);
    f["placement"] = "center";
    f["guess"] = bit(a->geraten);
    if (a->ausweicht) f["alt"] = *a->ausweicht;
    ergebnis = "sent";
  } else if (const auto* e = std::get_if<Abgaberegel::Erschoepft>(&urteil)) {
    std::vector<std::string> namen;
    for (const Edge k : abgabe_.versucht) namen.push_back(kantenName(k));
    // Sorted by name, so the same set of tried edges gives the same text, such as "left,right".
    std::sort(namen.begin(), namen.end());
    std::string liste;
    for (const auto& n : namen) liste += (liste.empty() ? "" : ",") + n;
    f["tried"] = liste;
    ergebnis = e->nurWaende ? "wall" : "exhausted";
  } else if (std::holds_alternative<Abgaberegel::OhneFokus>(urteil)) {
    ergebnis = "no-focus";
  } else {
    ergebnis = "busy";
  }
  f["result"] = ergebnis;
  Protokoll::ereignis("focus.yield", f);
  return ergebnis;
}

void ClientSitzung::abgabeNeuErlauben() {
  queue_.expectMainThread("ClientSitzung::abgabeNeuErlauben");
  abgabe_.neuerAnlass();
}

// Only pointer input while the host has focus arms the lock; keyboard input and input without
// focus are merely logged.
void ClientSitzung::lokaleEingabe(TrelvaniFuehrung::Geraeteklasse klasse, std::uint64_t zeitNs) {
  queue_.expectMainThread("ClientSitzung::lokaleEingabe");
  if (phase_ != Phase::betrieb) return;
  const std::uint64_t mono = monotonNs_();
  // Nanoseconds to microseconds: a lag of 2,500,000 ns gives 2500. An event stamped later than the
  // clock reading gives 0, as the unsigned difference would wrap to a huge number.
  const auto verzugUs = static_cast<std::int64_t>(mono > zeitNs ? (mono - zeitNs) / 1000 : 0);
  const bool wirkt = klasse == TrelvaniFuehrung::Geraeteklasse::zeiger && fokusAktiv_;
  const auto t = jetzt();
  // Input without effect is logged at most once in five seconds per device class. Input with
  // effect is logged each time and also restarts that interval.
  if (!wirkt) {
    const auto it = letzteLokaleZeile_.find(klasse);
    if (it != letzteLokaleZeile_.end() && t - it->second < std::chrono::seconds(5)) return;
  }
  letzteLokaleZeile_[klasse] = t;
  Protokoll::ereignis("local.input",
                      {{"class", klasse == TrelvaniFuehrung::Geraeteklasse::zeiger ? "pointer" : "keyboard"},
                       {"focus", bit(fokusAktiv_)},
                       {"acted", bit(wirkt)},
                       {"lagUs", std::to_string(verzugUs)}});
  if (!wirkt) return;
  sperre().schaerfe(t);
  meldeSperre(static_cast<int>(sperre().dauer * 1000), "local-pointer", verzugUs);
}

void ClientSitzung::meldeSperre(int holdMs, const std::string& ausloeser, std::optional<std::int64_t> verzugUs) {
  const auto t = jetzt();
  // Pointer input comes in bursts, so a report with the same duration within 250 ms is left out. A
  // different duration passes at once: 500 followed 10 ms later by 0 sends both.
  if (letzteMeldung0x60_ && letzteMeldung0x60_->holdMs == holdMs &&
      t - letzteMeldung0x60_->zeit < std::chrono::milliseconds(250)) {
    return;
  }
  letzteMeldung0x60_ = Meldung0x60{t, holdMs};
  const auto paket = Trelvani::toEventPacket(Trelvani::MouseYieldMessage{holdMs, ausloeser, wandMs_()});
  if (paket) sende(paket.value());
  Protokoll::Felder f{{"holdMs", std::to_string(holdMs)}, {"trigger", ausloeser}, {"to", gegenName()}};
  if (verzugUs) f["lagUs"] = std::to_string(*verzugUs);
  Protokoll::ereignis("yield.tx", f);
}

void ClientSitzung::sperreGeloest(const std::string& warum, int verworfen) {
  // Forgetting the last report lets the next arming reach the host even if it follows within 250
  // ms with the same duration.
  letzteMeldung0x60_.reset();
  Protokoll::ereignis("yield.end", {{"why", warum}, {"dropped", std::to_string(verworfen)}});
}

}  // namespace TrelvaniLeitung
