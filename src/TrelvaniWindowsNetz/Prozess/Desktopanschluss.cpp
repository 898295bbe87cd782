#include "TrelvaniWindowsNetz/Prozess/Desktopanschluss.h"

#include <thread>

#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Runtime/ThreadName.h"

namespace TrelvaniWindowsNetz {

namespace E = TrelvaniWindowsEingabe;
namespace R = TrelvaniWindowsRegeln;
using TrelvaniLeitung::Protokoll::ereignis;

namespace {

std::string wort(std::optional<R::Abschirmgrund> grund) { return grund ? Desktopanschluss::name(*grund) : "-"; }

std::string was(const R::Desktopmeldung& m) {
  using M = R::Desktopmeldung;
  if (std::holds_alternative<M::Eingabedesktop>(m.fall)) return "desktop";
  if (std::holds_alternative<M::Vordergrund>(m.fall)) return "foreground";
  if (std::holds_alternative<M::SitzungGesperrt>(m.fall)) return "lock";
  if (std::holds_alternative<M::SitzungEntsperrt>(m.fall)) return "unlock";
  return "focus";
}

}  // namespace

std::shared_ptr<Desktopanschluss> Desktopanschluss::make(Trelvani::MainQueue& queue,
                                                         std::shared_ptr<E::Desktopriegel> riegel) {
  auto anschluss = std::make_shared<Desktopanschluss>(queue, std::move(riegel));
  const std::weak_ptr<Desktopanschluss> schwach = anschluss;
  anschluss->riegel_->beiEreignis = [schwach](const E::Desktopriegel::Ereignis& e) {
    if (auto selbst = schwach.lock()) selbst->schreibe(e);
  };
  anschluss->riegel_->beiLesefehler = [schwach] {
    if (auto selbst = schwach.lock(); selbst && selbst->wache_) selbst->wache_->liesNeu();
  };
  return anschluss;
}

Desktopanschluss::Desktopanschluss(Trelvani::MainQueue& queue, std::shared_ptr<E::Desktopriegel> riegel)
    : queue_(queue), riegel_(std::move(riegel)) {}

std::string Desktopanschluss::name(Abschirmgrund grund) {
  switch (grund) {
    case Abschirmgrund::sitzungGesperrt: return "locked";
    case Abschirmgrund::sichererDesktop: return "secure-desktop";
    case Abschirmgrund::bildschirmschoner: return "screensaver";
    case Abschirmgrund::fremderDesktop: return "other-desktop";
    case Abschirmgrund::nichtLesbar: return "unreadable";
    case Abschirmgrund::erhoehtesFenster: return "elevated-window";
  }
  return "-";
}

namespace {

struct Ausgang {
  std::shared_ptr<E::Win32Desktopwache> laeuft;  // started
  std::shared_ptr<E::Win32Desktopwache> uebrig;  // a thread that did not report and did not end
  std::string fehler;
};

// One start, with the watch thread's waits: up to 5 s for its report and,
// when none comes, up to 10 s for its end. What an earlier start left is
// ended first: it holds the process's one watch slot.
Ausgang starteWache(const std::shared_ptr<E::Win32Desktopwache>& wache,
                    const std::shared_ptr<E::Win32Desktopwache>& alte) {
  if (alte && !alte->stoppe()) return {nullptr, alte, "Faden der Desktopwache h\xC3\xA4ngt noch"};
  try {
    wache->starte();
    return {wache, nullptr, {}};
  } catch (const std::exception& f) {
    return {nullptr, wache->laeuft() ? wache : nullptr, f.what()};
  }
}

}  // namespace

// The first start runs during the client's start-up, before any host input;
// the retries never wait on the main thread, which then carries the host's
// input: each runs on a thread of its own and posts its outcome.
void Desktopanschluss::starte() {
  queue_.expectMainThread("Desktopanschluss::starte");
  if (wache_ || nachstart_ || startLaeuft_) return;
  gestoppt_ = false;
  const auto ausgang = starteWache(neueWache(), haengend_);
  versucht(0, ausgang.laeuft, ausgang.uebrig, ausgang.fehler);
}

void Desktopanschluss::versuche(int versuch) {
  if (startLaeuft_ || gestoppt_ || wache_) return;
  startLaeuft_ = true;
  auto gemeldet = Trelvani::postIfAlive(queue_, weak_from_this(), [versuch](Desktopanschluss& d, const Ausgang& a) {
    d.versucht(versuch, a.laeuft, a.uebrig, a.fehler);
  });
  // Not joined: stoppe() must not wait for the start's waits (up to 15 s).
  // It holds the new and the hanging watch by share and the post, which
  // holds the bridge only weakly and the main queue by its handle: a report
  // after the queue is gone is dropped.
  std::thread([wache = neueWache(), alte = haengend_, gemeldet = std::move(gemeldet)] {
    Trelvani::ThreadName::set("trelvani.desktop.start");
    gemeldet(starteWache(wache, alte));
  }).detach();
}

void Desktopanschluss::versucht(int versuch, const std::shared_ptr<E::Win32Desktopwache>& laeuft,
                                const std::shared_ptr<E::Win32Desktopwache>& uebrig, const std::string& fehler) {
  queue_.expectMainThread("Desktopanschluss::versucht");
  startLaeuft_ = false;
  haengend_ = uebrig;
  if (laeuft) {
    if (gestoppt_) {
      laeuft->stoppe();  // stopped while it started
      return;
    }
    wache_ = laeuft;
    nachstart_.reset();
    ereignis("desk.watch", {{"state", "up"}, {"session", wache_->sitzungAngemeldet() ? "1" : "0"}});
    return;
  }
  if (gestoppt_) return;
  if (versuch > 0) {
    if (Neuaufbau::meldet(versuch)) {
      ereignis("desk.watch", {{"state", "failed"}, {"attempt", std::to_string(versuch)}, {"err", fehler}});
    }
    if (nachstart_) nachstart_->beginne(0, versuch + 1);
    return;
  }
  ereignis("desk.watch", {{"state", "failed"}, {"err", fehler}});
  // Without the watch nothing would tell a lock screen from the desktop:
  // hold input back as for a desktop that cannot be read, until a later
  // start succeeds and the watch's first reading frees it.
  riegel_->melde(R::Desktopmeldung::eingabedesktop(std::nullopt));
  Neuaufbau::Art art;
  art.aufgeben = [schwach = weak_from_this()] {
    const auto d = schwach.lock();
    return !d || d->gestoppt_ || d->wache_;
  };
  // Never throws: the attempt's outcome comes posted and plans the next one.
  art.versuche = [schwach = weak_from_this()](int n, std::int32_t) {
    if (const auto d = schwach.lock()) d->versuche(n);
  };
  nachstart_ = Neuaufbau::erzeuge(queue_, std::move(art));
  nachstart_->beginne(0, 1);
}

std::shared_ptr<E::Win32Desktopwache> Desktopanschluss::neueWache() {
  auto wache = E::Win32Desktopwache::make(
      [melde = Trelvani::postIfAlive(queue_, weak_from_this(),
                                     [](Desktopanschluss& d, const R::Desktopmeldung& m, const Felder& felder) {
                                       d.melde(m, felder);
                                     })](const R::Desktopmeldung& m, const E::Win32Desktopwache::Lage& lage) {
        melde(m, lage.felder());
      },
      wachfristen);
  wache->beiSchliessen = Trelvani::postIfAlive(queue_, weak_from_this(), [](Desktopanschluss& d) { d.geschlossen(); });
  return wache;
}

void Desktopanschluss::stoppe() {
  gestoppt_ = true;
  nachstart_.reset();
  // A start still running stops its watch when it reports.
  if (!wache_) return;
  const bool beendet = wache_->stoppe();
  ereignis("desk.watch", {{"state", beendet ? "down" : "stuck"}, {"dropped", std::to_string(riegel_->verworfen())}});
  wache_.reset();
}

void Desktopanschluss::geschlossen() {
  ereignis("desk.watch", {{"state", "closed"}, {"next", beiSchliessen ? "exit" : "unwired"}});
  if (beiSchliessen) beiSchliessen();
}

void Desktopanschluss::melde(const R::Desktopmeldung& meldung, const Felder& felder) {
  queue_.expectMainThread("Desktopanschluss::melde");
  Felder f = felder;
  f["what"] = was(meldung);
  ereignis("desk.state", f);
  riegel_->melde(meldung);
}

void Desktopanschluss::schreibe(const E::Desktopriegel::Ereignis& e) {
  using Ereignis = E::Desktopriegel::Ereignis;
  if (const auto* l = std::get_if<Ereignis::Losgelassen>(&e.fall)) {
    ereignis("desk.release", {{"at", "shield"}, {"ok", l->ok ? "1" : "0"}, {"kept", "1"}});
  } else if (const auto* n = std::get_if<Ereignis::Nachgeloest>(&e.fall)) {
    ereignis("desk.release",
             {{"at", "return"}, {"ok", n->offen ? "1" : "0"}, {"open", n->offen ? std::to_string(*n->offen) : "-"}});
  } else if (const auto* s = std::get_if<Ereignis::Sperre>(&e.fall)) {
    if (s->an && neuerAnlass) neuerAnlass();
    ereignis("desk.shield", {{"state", s->an ? "on" : "off"}, {"why", wort(s->grund)}});
  } else if (const auto* a = std::get_if<Ereignis::Abgabe>(&e.fall)) {
    abgabe(a->grund);
  } else if (const auto* h = std::get_if<Ereignis::Hinweis>(&e.fall)) {
    ereignis("desk.notice", {{"state", h->grund ? "show" : "hide"}, {"why", wort(h->grund)}});
  } else if (const auto* a2 = std::get_if<Ereignis::FokusAufgeschoben>(&e.fall)) {
    ereignis("desk.focus", {{"state", "deferred"}, {"why", a2->warum == "geraet" ? "device-error" : "shielded"}});
  } else {
    ereignis("desk.focus", {{"state", "applied"}});
  }
}

// Posted, so that the bolt has finished its orders first; the shield is
// checked again when it runs.
void Desktopanschluss::abgabe(Abschirmgrund grund) {
  if (!gibAb) {
    ereignis("desk.yield", {{"why", name(grund)}, {"result", "unwired"}});
    return;
  }
  queue_.post(Trelvani::ifAlive(weak_from_this(), [grund](Desktopanschluss& d) {
    if (!d.gibAb) return;
    if (!d.abgeschirmt()) {
      ereignis("desk.yield", {{"why", name(grund)}, {"result", "skipped-free"}});
      return;
    }
    const auto ergebnis = d.gibAb(grund);
    ereignis("desk.yield", {{"why", name(grund)}, {"result", ergebnis}});
  }));
}

}  // namespace TrelvaniWindowsNetz
