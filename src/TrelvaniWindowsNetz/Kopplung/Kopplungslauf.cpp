/*
 * Drives the pairing watch and turns the actions it returns into log events, prompt calls and the
 * answer to the requesting session. Entry points sample the clock or lock state, call the watch
 * under `schloss_` and carry out the actions once the lock is released, because `fuehreAus` takes
 * the same non-recursive mutex and calls out to the prompt and the session. `nimmtUnbekannteAn`
 * may run on another thread, so it posts its actions to the main queue. `sitzung_` keeps the
 * request whose question was shown, `haeltOffen_` the wish to reopen the window, and `beendet_`
 * stops both reopening and the tick.
 */
#include "TrelvaniWindowsNetz/Kopplung/Kopplungslauf.h"

#include <chrono>
#include <cmath>

#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Runtime/Overloaded.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniWindowsNetz {

using TrelvaniLeitung::Protokoll::ereignis;
using Wache = TrelvaniEinrichtungRegeln::Kopplungswache;
using TrelvaniEinrichtungRegeln::Sperrzustand;

namespace {

// Filled by position, so the order must follow the declaration of `Kopplungsfrage`; the first
// three are strings, and a swap would still compile.
Kopplungsfrage frageAus(const Wache::Anfrage& a) { return {a.name, a.code, a.fingerabdruck, a.bis}; }

void haengeAn(Wache::Aktionen& ziel, const Wache::Aktionen& mehr) { ziel.insert(ziel.end(), mehr.begin(), mehr.end()); }

}  // namespace

std::shared_ptr<Kopplungslauf> Kopplungslauf::erzeuge(Trelvani::MainQueue& queue,
                                                      std::shared_ptr<Kopplungsanzeige> anzeige,
                                                      Wache::Fristen fristen, Sperrquelle sperrquelle,
                                                      bool zahlInsProtokoll, bool messlaufOffen, Uhr uhr) {
  // `new` because the constructor is private. The object must be owned by a shared_ptr, since the
  // timer and the posted tasks rely on `weak_from_this`.
  return std::shared_ptr<Kopplungslauf>(new Kopplungslauf(queue, std::move(anzeige), fristen, std::move(sperrquelle),
                                                          zahlInsProtokoll, messlaufOffen, std::move(uhr)));
}

Kopplungslauf::Kopplungslauf(Trelvani::MainQueue& queue, std::shared_ptr<Kopplungsanzeige> anzeige,
                             Wache::Fristen fristen, Sperrquelle sperrquelle, bool zahlInsProtokoll,
                             bool messlaufOffen, Uhr uhr)
    : queue_(queue),
      wache_(fristen, false),
      anzeige_(std::move(anzeige)),
      sperrquelle_(std::move(sperrquelle)),
      uhr_(std::move(uhr)),
      zahlInsProtokoll_(zahlInsProtokoll),
      messlaufOffen_(messlaufOffen) {}

double Kopplungslauf::jetzt() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Both lock reasons become `gesperrt`. A reason not listed, such as the "exit" of `beende`, ends
// as `geschlossen`.
Kopplungsende Kopplungslauf::ende(const std::string& warum) {
  if (warum == "confirmed") return Kopplungsende::bestaetigt;
  if (warum == "declined") return Kopplungsende::abgelehnt;
  if (warum == "timeout") return Kopplungsende::verfallen;
  if (warum == "locked" || warum == "lock-unknown") return Kopplungsende::gesperrt;
  if (warum == "peer-gone") return Kopplungsende::gegenstelleWeg;
  return Kopplungsende::geschlossen;
}

// The watch gets the current lock state and time before it is asked, so the answer does not rest
// on the last tick, which may be a second old.
bool Kopplungslauf::nimmtUnbekannteAn() {
  const Sperrzustand sperre = sperrquelle_();
  const double jetzt = uhr_();
  Wache::Aktionen aktionen;
  bool ja = false;
  {
    std::lock_guard<std::mutex> g(schloss_);
    aktionen = wache_.setze(sperre, jetzt);
    haengeAn(aktionen, wache_.uhr(jetzt));
    ja = wache_.nimmtUnbekannteAn(jetzt);
  }
  if (!aktionen.empty()) {
    // Carried out later on the main thread, where the prompt and `sitzung_` belong; the task does
    // nothing if the driver is gone by then.
    queue_.post(Trelvani::ifAlive(weak_from_this(), [aktionen](Kopplungslauf& k) { k.fuehreAus(aktionen); }));
  }
  return ja;
}

// Returns nothing on success, otherwise the text of the refusal. Actions caused by the fresh lock
// state come before those of the opening and are carried out even when it is refused.
std::optional<std::string> Kopplungslauf::oeffne(const std::string& warum, std::optional<double> frist) {
  queue_.expectMainThread("Kopplungslauf::oeffne");
  if (beendet_) return "ended";
  const Sperrzustand sperre = sperrquelle_();
  const double jetzt = uhr_();
  Wache::Aktionen aktionen;
  std::optional<Wache::Absage> absage;
  {
    std::lock_guard<std::mutex> g(schloss_);
    aktionen = wache_.setze(sperre, jetzt);
    // A measuring run ignores the caller's deadline and takes the longest one, which is why the
    // reopening in `fuehreAus` can pass none.
    if (messlaufOffen_) frist = wache_.fristen.hoechstens;
    auto [a, mehr] = wache_.oeffne(warum, frist, jetzt);
    absage = a;
    haengeAn(aktionen, mehr);
  }
  // Set before `fuehreAus`, which reads it when a window closes. A refused attempt leaves it as it
  // was.
  if (messlaufOffen_ && !absage) haeltOffen_ = true;
  fuehreAus(aktionen);
  if (absage) return Wache::text(*absage);
  return std::nullopt;
}

void Kopplungslauf::schliesse(const std::string& warum) {
  queue_.expectMainThread("Kopplungslauf::schliesse");
  // Cleared first, otherwise the closing action would make `fuehreAus` post a reopening.
  haeltOffen_ = false;
  Wache::Aktionen aktionen;
  {
    std::lock_guard<std::mutex> g(schloss_);
    aktionen = wache_.schliesse(warum, uhr_());
  }
  fuehreAus(aktionen);
  // A pairing confirmed here may still wait for the host after the window has closed; this ends it
  // too, and does nothing when none waits.
  brichWartendeAb(Kopplungsende::geschlossen, warum);
}

std::optional<std::string> Kopplungslauf::frageZahl() const {
  std::lock_guard<std::mutex> g(schloss_);
  if (!wache_.anfrage) return std::nullopt;
  return wache_.anfrage->code;
}

// Answers whichever question is current at the time of the call. `frageZahl` has released the lock
// before the other overload takes it again.
std::optional<std::string> Kopplungslauf::antworte(bool ja) { return antworte(ja, frageZahl()); }

// The code goes to the watch together with the answer, so a late answer from the prompt names the
// question it was given for and not the current one.
std::optional<std::string> Kopplungslauf::antworte(bool ja, const std::optional<std::string>& zahl) {
  queue_.expectMainThread("Kopplungslauf::antworte");
  const Sperrzustand sperre = sperrquelle_();
  const double jetzt = uhr_();
  std::optional<Wache::Absage> absage;
  Wache::Aktionen aktionen;
  {
    std::lock_guard<std::mutex> g(schloss_);
    std::tie(absage, aktionen) = wache_.antwort(ja, zahl, sperre, jetzt);
  }
  fuehreAus(aktionen);
  if (absage) return Wache::text(*absage);
  return std::nullopt;
}

Kopplungsdienst::Stand Kopplungslauf::stand() const {
  const double jetzt = uhr_();
  std::lock_guard<std::mutex> g(schloss_);
  Stand s;
  s.offen = wache_.nimmtUnbekannteAn(jetzt);
  // Compared with the clock here because this const method does not advance the watch. With
  // `offenBis` at 100 the window counts as open at 99.9 and as closed at 100; `selbstOffen` holds
  // without a deadline.
  s.fensterOffen = wache_.selbstOffen || (wache_.offenBis && jetzt < *wache_.offenBis);
  s.bis = wache_.wirksamBis();
  if (const auto grund = wache_.grundGeschlossen(jetzt)) s.warumZu = Wache::text(*grund);
  if (wache_.anfrage) s.frage = frageAus(*wache_.anfrage);
  s.wartetAufHost = wache_.wartetAufHost;
  return s;
}

// Two action lists are kept apart. `aktionen` comes from lock state and time and concerns what was
// there before, so it runs while `sitzung_` is still the earlier one; `eigene` belongs to the new
// request.
void Kopplungslauf::anfrage(const void* von, const std::string& name, const std::string& zahl,
                            const std::string& fingerabdruck, Antwort antworte) {
  queue_.expectMainThread("Kopplungslauf::anfrage");
  const Sperrzustand sperre = sperrquelle_();
  const double jetzt = uhr_();
  Wache::Aktionen aktionen;
  Wache::Aktionen eigene;
  {
    std::lock_guard<std::mutex> g(schloss_);
    aktionen = wache_.setze(sperre, jetzt);
    haengeAn(aktionen, wache_.uhr(jetzt));
    eigene = wache_.anfrageEingetroffen(name, zahl, fingerabdruck, jetzt);
  }
  fuehreAus(aktionen);
  bool gezeigt = false;
  for (const auto& a : eigene) gezeigt = gezeigt || std::holds_alternative<Wache::Zeige>(a);
  // Without a question to show, the request is turned down. Only its log events are carried out,
  // since a `Beantworte` would reach an earlier session still held in `sitzung_`. The refusal is
  // posted rather than called from inside this call.
  if (!gezeigt) {
    for (const auto& a : eigene) {
      if (const auto* m = std::get_if<Wache::Melde>(&a)) ereignis(m->name, m->felder);
    }
    if (antworte) queue_.post([antworte] { antworte(false); });
    return;
  }
  // Must be stored before `eigene` runs, so that an answer among those actions reaches this
  // session.
  sitzung_ = Sitzung{von, std::move(antworte)};
  if (zahlInsProtokoll_) ereignis("pair.sas", {{"dev", name}, {"code", zahl}, {"side", "client"}});
  fuehreAus(eigene);
}

void Kopplungslauf::sitzungBeendet(const void* von, const TrelvaniLeitung::Sitzungsende& grund) {
  // `von` serves only as an identity and is not dereferenced; the end of a session other than the
  // stored one changes nothing.
  if (!sitzung_ || sitzung_->kennung != von) return;
  // Dropped without an answer, so a `Beantworte` among the actions below finds no session to call.
  sitzung_.reset();
  bool wartend = false;
  Wache::Aktionen aktionen;
  {
    std::lock_guard<std::mutex> g(schloss_);
    // Read before `anfrageBeendet`, which may clear it.
    wartend = wache_.wartetAufHost.has_value();
    aktionen = wache_.anfrageBeendet("peer-gone");
  }
  ereignis("pair.prompt.dismissed", {{"why", "peer-gone"}, {"end", grund.text()}, {"confirmedHere", wartend ? "1" : "0"}});
  // When the watch has no action for a pairing already confirmed here, the prompt is told
  // directly; with actions present they do the telling.
  if (wartend && aktionen.empty()) anzeige_->nimmZurueck(Kopplungsende::gegenstelleWeg);
  fuehreAus(aktionen);
}

void Kopplungslauf::gekoppelt(const std::string& name, std::optional<TrelvaniLeitung::Ungesichert> ungesichert) {
  // The session needs no further answer once pairing is complete, so its callback is released
  // uncalled.
  sitzung_.reset();
  Wache::Aktionen aktionen;
  {
    std::lock_guard<std::mutex> g(schloss_);
    aktionen = wache_.gekoppelt(uhr_());
  }
  fuehreAus(aktionen);
  anzeige_->gekoppelt(name, ungesichert);
}

void Kopplungslauf::beende() {
  queue_.expectMainThread("Kopplungslauf::beende");
  if (beendet_) return;
  // Runs while `beendet_` is still false, so `stelleTakt` may leave the timer running. It is
  // therefore cancelled below, and later calls of `stelleTakt` start no new one.
  schliesse("exit");
  beendet_ = true;
  if (takt_ != 0) queue_.cancel(takt_);
  takt_ = 0;
}

// Call without holding `schloss_`. Actions run in list order; then a waiting pairing is checked
// against the lock state, a reopening is posted if wanted, and the tick is adjusted.
void Kopplungslauf::fuehreAus(const Wache::Aktionen& aktionen) {
  bool geschlossen = false;
  for (const auto& aktion : aktionen) {
    std::visit(Trelvani::Overloaded{
                   [&](const Wache::Fenster& f) {
                     if (!f.offen) geschlossen = true;
                     meldeFenster(f);
                   },
                   [&](const Wache::Zeige& z) {
                     const std::string code = z.anfrage.code;
                     // The prompt may answer from another thread, so the answer is posted to the
                     // main queue, bound to the code of this question.
                     anzeige_->zeige(frageAus(z.anfrage),
                                     Trelvani::postIfAlive(queue_, weak_from_this(),
                                                           [code](Kopplungslauf& k, Kopplungsantwort antwort) {
                                                             k.antworte(antwort == Kopplungsantwort::bestaetigt, code);
                                                           }));
                   },
                   [&](const Wache::NimmZurueck& n) { anzeige_->nimmZurueck(ende(n.warum)); },
                   [&](const Wache::Beantworte& b) {
                     ereignis("pair.answer", {{"result", b.ja ? "yes" : "no"}, {"why", b.warum}});
                     // A yes keeps the session, because the host has yet to confirm and
                     // `brichWartendeAb` may still have to send a no. A no is final: the session
                     // is moved out before the call, so a callback leading back here finds none.
                     if (b.ja) {
                       if (sitzung_ && sitzung_->antwortet) sitzung_->antwortet(true);
                     } else {
                       auto alt = std::move(sitzung_);
                       sitzung_.reset();
                       if (alt && alt->antwortet) alt->antwortet(false);
                     }
                   },
                   [&](const Wache::Melde& m) { ereignis(m.name, m.felder); },
                   [&](const Wache::Sage&) {},
               },
               aktion);
  }
  Sperrzustand sperre = Sperrzustand::unbekannt;
  bool wartend = false;
  {
    std::lock_guard<std::mutex> g(schloss_);
    sperre = wache_.sperre;
    wartend = wache_.wartetAufHost.has_value();
  }
  // An unknown lock state ends a waiting pairing just as a locked screen does.
  if (sperre != Sperrzustand::frei && wartend) {
    brichWartendeAb(Kopplungsende::gesperrt, sperre == Sperrzustand::gesperrt ? "locked" : "lock-unknown");
  }
  if (haeltOffen_ && !beendet_ && geschlossen) {
    // Posted, because `oeffne` would call `fuehreAus` again from within itself. The flags are
    // checked once more since `schliesse` or `beende` may run in between.
    queue_.post(Trelvani::ifAlive(weak_from_this(), [](Kopplungslauf& k) {
      if (k.haeltOffen_ && !k.beendet_) k.oeffne("test-open", std::nullopt);
    }));
  }
  stelleTakt();
}

void Kopplungslauf::meldeFenster(const Wache::Fenster& f) {
  TrelvaniLeitung::Protokoll::Felder felder{{"state", f.offen ? "open" : "closed"}, {"why", f.warum}};
  if (f.offen) {
    std::string rest = "-";
    // Remaining seconds, rounded and not below zero: a deadline of 1000 gives 60 at 939.6 and 0 at
    // 1003.
    if (f.bis) rest = std::to_string(std::llround(std::max(0.0, *f.bis - uhr_())));
    felder.emplace("untilS", std::move(rest));
  }
  ereignis("pair.window", felder);
  anzeige_->bereitschaft(f.offen, f.offen ? f.bis : std::nullopt);
}

void Kopplungslauf::brichWartendeAb(Kopplungsende ende, const std::string& warum) {
  std::string host;
  {
    std::lock_guard<std::mutex> g(schloss_);
    if (!wache_.wartetAufHost) return;
    // Copied before `anfrageBeendet` may clear it. The actions that call returns are not used,
    // since log, prompt and session are served directly below.
    host = *wache_.wartetAufHost;
    wache_.anfrageBeendet(warum);
  }
  auto alt = std::move(sitzung_);
  sitzung_.reset();
  ereignis("pair.abort", {{"dev", host}, {"why", warum}, {"confirmedHere", "1"}});
  anzeige_->nimmZurueck(ende);
  if (alt && alt->antwortet) alt->antwortet(false);
  stelleTakt();
}

void Kopplungslauf::stelleTakt() {
  bool noetig = false;
  {
    std::lock_guard<std::mutex> g(schloss_);
    // An open window without a deadline and a waiting pairing need the tick as well, because the
    // lock state is polled and a change would otherwise go unnoticed.
    noetig = !beendet_ && (wache_.naechsteFrist() || wache_.selbstOffen || wache_.wartetAufHost);
  }
  if (!noetig) {
    if (takt_ != 0) queue_.cancel(takt_);
    takt_ = 0;
  } else if (takt_ == 0) {
    takt_ = queue_.repeat(std::chrono::seconds(1), Trelvani::ifAlive(weak_from_this(), [](Kopplungslauf& k) { k.tick(); }));
  }
}

void Kopplungslauf::tick() {
  const Sperrzustand sperre = sperrquelle_();
  const double jetzt = uhr_();
  Wache::Aktionen aktionen;
  {
    std::lock_guard<std::mutex> g(schloss_);
    aktionen = wache_.setze(sperre, jetzt);
    haengeAn(aktionen, wache_.uhr(jetzt));
  }
  // Ends in `stelleTakt`, so the tick cancels itself once nothing needs it.
  fuehreAus(aktionen);
}

}  // namespace TrelvaniWindowsNetz
