/*
 * Reports from the power and network watches are posted to the main queue, where they are judged
 * and turned into calls of the client's hooks. A repeating tick measures late timers and an
 * unserved queue, and also drives the clock check and the timeout of the sleep window. Before
 * sleep the link is dropped and the system is held until the open lines are gone or the wait is
 * over. After a wake or an address change, the link is judged against what was recorded when it
 * was made. Callbacks hold the watch weakly and check for the stop, so work still queued at the
 * end does nothing.
 */
#include "TrelvaniWindowsNetz/Transport/Transportwache.h"

#include <Win32.h>

#include <cmath>
#include <thread>

#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Transport/Aufwachregel.h"

namespace TrelvaniWindowsNetz {

using TrelvaniLeitung::Protokoll::bit;
using TrelvaniLeitung::Protokoll::ereignis;
using TrelvaniLeitung::Protokoll::format;
using Trelvani::ifAlive;
using Trelvani::postIfAlive;
namespace Wegregel = TrelvaniLeitung::Wegregel;

namespace {

// Rounds down to whole milliseconds: 0.0129 s gives "12".
std::string ms(double s) { return std::to_string(static_cast<long long>(std::floor(s * 1000.0))); }


std::string verbunden(const std::vector<std::string>& liste) {
  if (liste.empty()) return "-";
  std::string text;
  for (const auto& a : liste) text += (text.empty() ? "" : ",") + a;
  return text;
}

std::chrono::nanoseconds dauer(double s) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

}  // namespace

Transportwache::Quellen Transportwache::Quellen::system() {
  Quellen q;
  q.wachzeit = [] {
    ULONGLONG t = 0;
    // Counts in units of 100 ns, so 25000000 becomes 2.5 s.
    QueryUnbiasedInterruptTime(&t);
    return static_cast<double>(t) / 10000000.0;
  };
  q.schlafSumme = &Win32Schlafwache::schlafSumme;
  q.adressen = &Win32Netzwache::alleAdressen;
  return q;
}

std::shared_ptr<Transportwache> Transportwache::erzeuge(Trelvani::MainQueue& queue, Haken haken, Quellen quellen) {
  return std::shared_ptr<Transportwache>(new Transportwache(queue, std::move(haken), std::move(quellen)));
}

Transportwache::Transportwache(Trelvani::MainQueue& queue, Haken haken, Quellen quellen)
    : queue_(queue), haken_(std::move(haken)), quellen_(std::move(quellen)), schlaf_(Win32Schlafwache::erzeuge()) {}

// Runs a step later on the main queue. Two things can cancel it: the watch is gone, or it was
// stopped while the step was waiting.
void Transportwache::spaeter(double sekunden, std::function<void(Transportwache&)> schritt) {
  queue_.postDelayed(dauer(sekunden), ifAlive(weak_from_this(), [schritt = std::move(schritt)](Transportwache& w) {
                       if (!w.gestoppt_) schritt(w);
                     }));
}

std::string Transportwache::conns() { return bit(haken_.verbindung().has_value()); }

void Transportwache::starte() {
  queue_.expectMainThread("Transportwache::starte");
  // The sleep callback needs the queue even when the watch is gone, so it captures this pointer
  // rather than reaching the queue through the weak one.
  auto* q = &queue_;
  const std::weak_ptr<Transportwache> schwach = weak_from_this();
  // The system waits for `fertig` before it sleeps: it is called even when
  // the watch is gone or stopped.
  schlaf_->setzeBeiSchlaf([schwach, q](std::function<void()> fertig) {
    q->post([schwach, fertig] {
      auto selbst = schwach.lock();
      if (selbst && !selbst->gestoppt_) {
        selbst->vorDemSchlaf("system", fertig);
      } else {
        fertig();
      }
    });
  });
  schlaf_->setzeBeiAufwachen(postIfAlive(queue_, schwach, [](Transportwache& w, const TrelvaniLeitung::Schlafuhr::Meldung& m) {
    if (w.gestoppt_) return;
    w.aufgewacht(m.sekunden, m.angekuendigt, m.quelle == TrelvaniLeitung::Schlafuhr::Quelle::uhr ? "clock" : "system");
  }));
  // A failure here does not end the start: the tick below still calls `pruefeUhr`, so the clock
  // remains as a source of wake reports.
  if (const auto fehler = schlaf_->starte()) {
    ereignis("power.watch", {{"state", "clock-only"}, {"err", *fehler}});
  } else {
    ereignis("power.watch", {{"state", "on"}});
  }
  // Set before the timer starts; otherwise the first tick would measure its gap from 0 and log a
  // stall.
  letzterTakt_ = quellen_.wachzeit();
  uhr_ = queue_.repeat(dauer(uhrTakt), ifAlive(schwach, [](Transportwache& w) { w.takt(); }));
  // Read before the registration, so that the first notice has a list to be compared with.
  adressen_ = quellen_.adressen();
  netz_ = std::make_unique<Win32Netzwache>(postIfAlive(queue_, schwach, [](Transportwache& w) {
    if (!w.gestoppt_) w.planeLesen();
  }));
  const auto rc = netz_->starte();
  ereignis("net.watch", {{"state", rc == 0 ? "on" : "failed"},
                         {"err", std::to_string(rc)},
                         {"n", std::to_string(adressen_.size())}});
}

void Transportwache::stoppe() {
  // Comes first: reports already posted to the queue check this flag and then leave the hooks
  // alone.
  gestoppt_ = true;
  if (uhr_ != 0) queue_.cancel(uhr_);
  uhr_ = 0;
  // Cancelling waits for a running callback, so after this no notice can reach the object that
  // `reset` destroys.
  if (netz_) netz_->stoppe();
  netz_.reset();
  schlaf_->setzeBeiSchlaf(nullptr);
  schlaf_->setzeBeiAufwachen(nullptr);
  if (!schlaf_->stoppe()) ereignis("power.watch", {{"state", "stuck"}});
}

void Transportwache::verbindungSteht(const std::optional<std::string>& eigene) {
  queue_.expectMainThread("Transportwache::verbindungSteht");
  auto neu = quellen_.adressen();
  // An empty reading is taken as a failed one and does not replace the last known list.
  if (!neu.empty()) adressen_ = std::move(neu);
  // Records whether the address was listed at this moment, and the sleep total so far. Later
  // checks compare with these, so sleep from before the connection is not held against it.
  eigene_ = Eigene{eigene, Wegregel::steht(eigene, adressen_), schlafSumme()};
  // A suspicion against the previous connection must not count against the new one.
  verdacht_.vergiss();
}

void Transportwache::verbindungWeg() {
  queue_.expectMainThread("Transportwache::verbindungWeg");
  eigene_.reset();
  // The main-queue probe belongs to the main thread, not to the session: it
  // stays outstanding until it runs.
}

// `fertig` has to be called on each path, since the system is waiting for it: at once without a
// connection, otherwise at the end of `pruefe`. The command path passes an empty one.
void Transportwache::vorDemSchlaf(const std::string& quelle, std::function<void()> fertig) {
  ++zaehler_.schlaf;
  const auto v = haken_.verbindung();
  const bool erste = fenster_.schlafBeginnt(quellen_.wachzeit());
  ereignis("power.sleep", {{"role", "client"},
                           {"conns", bit(v.has_value())},
                           {"focus", bit(v && v->fokus)},
                           {"accept", "0"},
                           {"src", quelle}});
  // A repeated report for a sleep that has already begun leaves the gate and the advertisement as
  // they are.
  if (erste) {
    haken_.annahme(false);
    haken_.ruheWerbung("sleep");
  }
  if (!v) {
    if (fertig) fertig();
    return;
  }
  ereignis("link.teardown", {{"peer", v->name}, {"reason", "clean-quit"}, {"conns", "1"}, {"why", "sleep"}});
  ++zaehler_.verworfen;
  haken_.trenne(TrelvaniLeitung::Endgrund::schlaf);
  // Measured on the monotonic clock: a step of the wall clock must not cut
  // the wait short or stretch it.
  pruefe(queue_.clock().now(), std::move(fertig));
}

// Polls every 10 ms until no line is open or one second has passed. With one line still open at
// 0.995 s it waits another round; the next check, past 1.0 s, lets the system sleep anyway and
// logs the line as open.
void Transportwache::pruefe(std::chrono::nanoseconds start, std::function<void()> fertig) {
  const double vergangen = std::chrono::duration<double>(queue_.clock().now() - start).count();
  const auto offen = haken_.offeneLeitungen();
  if (offen == 0 || vergangen >= wartenAufLeitungen) {
    ereignis("power.sleep.ready", {{"open", std::to_string(offen)}, {"ms", ms(vergangen)}});
    // The completion runs on a thread of its own, never the main or the
    // power thread; it only lets the system go to sleep and is not joined:
    // it may outlive the watch, and holds nothing of it, only the
    // completion by value, which the sleep watch gave with the report.
    if (fertig) {
      std::thread([fertig = std::move(fertig)] {
        Trelvani::ThreadName::set("trelvani.power.ready");
        fertig();
      }).detach();
    }
    return;
  }
  // If the watch is destroyed between two rounds, the completion is still called, or the system
  // would go on waiting.
  queue_.postDelayed(std::chrono::milliseconds(10), [schwach = weak_from_this(), start, fertig] {
    if (auto selbst = schwach.lock()) {
      selbst->pruefe(start, fertig);
    } else if (fertig) {
      fertig();
    }
  });
}

void Transportwache::aufgewacht(double sekunden, bool angekuendigt, const std::string& quelle) {
  ++zaehler_.wach;
  // The gate is shut only if a sleep was announced; a wake that just the clock noticed finds it
  // open.
  const bool zu = !fenster_.nimmtAn();
  if (zu) {
    fenster_.aufgewacht();
    haken_.annahme(true);
  }
  const auto v = haken_.verbindung();
  double lange = 0;
  if (v && eigene_) {
    // Sleep since this connection was made: with a total of 100 s then and 130 s now, it slept 30
    // s, however long the latest sleep was. Replayed seconds count too.
    lange = schlafSumme() - eigene_->schlafSumme;
    // Also turns NaN into 0.
    if (!(lange >= 0)) lange = 0;
  }
  const auto urteil =
      TrelvaniLeitung::Aufwachregel::urteile(sekunden, v ? std::optional<double>(lange) : std::nullopt);
  const bool drop = urteil.verwirfVerbindung && v;
  // `vorDemSchlaf` paused the advertisement when it shut the gate, so without a connection it has
  // to be started again whatever the rule says.
  const bool readvertise = urteil.wirbNeu || (zu && !v);
  ereignis("power.wake", {{"role", "client"},
                          {"sleptS", format("%.1f", sekunden)},
                          {"announced", bit(angekuendigt)},
                          {"conns", bit(v.has_value())},
                          {"connSleptS", v ? format("%.1f", lange) : "-"},
                          {"advertised", haken_.beworben()},
                          {"drop", bit(drop)},
                          {"readvertise", bit(readvertise)},
                          {"accept", zu ? "1" : "-"},
                          {"src", quelle}});
  if (drop) {
    ereignis("link.teardown", {{"peer", v->name}, {"reason", "hb-timeout"}, {"conns", "1"}, {"why", "wake-stale"}});
    ++zaehler_.verworfen;
    haken_.trenne(TrelvaniLeitung::Endgrund::wachAlt);
  }
  if (readvertise) {
    haken_.wirbNeu("wake");
    // The machine may have woken in another network, perhaps without a notice, so the addresses
    // are read again.
    planeLesen();
  }
}

void Transportwache::takt() {
  const double jetzt = quellen_.wachzeit();
  const double gap = jetzt - letzterTakt_;
  letzterTakt_ = jetzt;
  // Late by a second or more: ticks at 10.0 and 13.5 leave a gap of 3.5 s against a limit of 3.0
  // s, logged as 3500. This clock stands still during sleep, so a sleep is not taken for a stall.
  if (gap >= uhrTakt + haengerAb) {
    ++zaehler_.haenger;
    ereignis("main.stall", {{"what", "timer"}, {"gapMs", ms(gap)}, {"ivMs", "2000"}, {"conns", conns()}});
  }
  // At most one probe is under way. It clears `auftragSeit_` when it runs; if the next tick still
  // finds the value set, the queue was not served for a whole interval.
  if (!auftragSeit_) {
    auftragSeit_ = jetzt;
    auto probe = ifAlive(weak_from_this(), [](Transportwache& w) {
      // The end is logged only for a stall that was reported, with the probe's full waiting time.
      if (w.auftragOffenGemeldet_ && w.auftragSeit_) {
        ereignis("main.stall", {{"what", "queue-end"}, {"gapMs", ms(w.quellen_.wachzeit() - *w.auftragSeit_)}});
      }
      w.auftragSeit_.reset();
      w.auftragOffenGemeldet_ = false;
    });
    if (quellen_.probe) {
      quellen_.probe(std::move(probe));
    } else {
      queue_.post(std::move(probe));
    }
  } else if (!auftragOffenGemeldet_) {
    // Keeps a long stall to one line and one count, however many ticks it lasts.
    auftragOffenGemeldet_ = true;
    ++zaehler_.haenger;
    ereignis("main.stall",
             {{"what", "queue"}, {"gapMs", ms(jetzt - *auftragSeit_)}, {"ivMs", "2000"}, {"conns", conns()}});
  }
  schlaf_->pruefeUhr();
  // The sleep window ran out without a wake report. The gate is reopened here, or the client would
  // stay unreachable after a sleep that never came or whose wake was missed.
  if (fenster_.takt(jetzt)) {
    ereignis("power.wake", {{"role", "client"},
                            {"sleptS", "0.0"},
                            {"announced", "1"},
                            {"conns", conns()},
                            {"advertised", haken_.beworben()},
                            {"drop", "0"},
                            {"readvertise", "1"},
                            {"accept", "1"},
                            {"src", "timeout"}});
    ++zaehler_.wach;
    haken_.annahme(true);
    haken_.wirbNeu("wake-timeout");
  }
}

// Gathers a burst of notices into one reading: notices at 0, 0.3 and 0.9 s lead to a single one at
// 1.0 s.
void Transportwache::planeLesen() {
  if (lesenGeplant_) return;
  lesenGeplant_ = true;
  spaeter(lesenNach, [](Transportwache& t) {
    // Cleared before the reading, so that a later notice can plan the next one.
    t.lesenGeplant_ = false;
    t.liesNetz("notify");
  });
}

void Transportwache::liesNetz(const std::string& warum) {
  const auto neu = quellen_.adressen();
  const bool gleich = neu == adressen_;
  // A notice that changed nothing stays silent; the other reasons are logged even when the list is
  // the same.
  if (!(gleich && warum == "notify")) {
    ++zaehler_.netz;
    ereignis("net.change", {{"n", std::to_string(neu.size())},
                            {"addrs", verbunden(neu)},
                            {"was", verbunden(adressen_)},
                            {"changed", bit(!gleich)},
                            {"why", warum}});
  }
  // The stored list survives an empty reading, but the check of the connection below uses the new
  // reading as it is.
  if (!neu.empty()) adressen_ = neu;
  const auto v = haken_.verbindung();
  if (!eigene_ || !v) {
    verdacht_.vergiss();
    return;
  }
  const bool tot = Wegregel::verbindungTot(eigene_->adresse, eigene_->gelistet, neu);
  // Losing the address does not drop the link at once: the first answer can ask for a second look,
  // which comes back here as "confirm", and only a `Verwirf` closes the link. This spares a
  // connection whose address vanishes for a moment.
  const auto aktion = verdacht_.gelesen(tot, quellen_.wachzeit());
  if (const auto* p = std::get_if<Wegregel::Verdacht::PruefeIn>(&aktion)) {
    ereignis("net.suspect",
             {{"peer", v->name}, {"what", "addr-gone"}, {"recheckMs", ms(p->sekunden)}, {"why", warum}});
    spaeter(p->sekunden, [](Transportwache& t) { t.liesNetz("confirm"); });
  } else if (std::holds_alternative<Wegregel::Verdacht::Verwirf>(aktion)) {
    ereignis("link.teardown", {{"peer", v->name}, {"reason", "hb-timeout"}, {"conns", "1"}, {"why", "addr-gone"}});
    ++zaehler_.verworfen;
    haken_.trenne(TrelvaniLeitung::Endgrund::adresseWeg);
  }
}

std::optional<double> Transportwache::sekundenAus(const std::string& wort) {
  try {
    std::size_t gelesen = 0;
    const double wert = std::stod(wort, &gelesen);
    // `stod` stops at the first character it cannot use, so "5s" reads one of two characters and
    // is refused. "inf" and "nan" do parse and are caught by `isfinite`.
    if (gelesen == wort.size() && std::isfinite(wert) && wert >= 0) return wert;
  } catch (...) {
  }
  return std::nullopt;
}

bool Transportwache::befehl(const std::vector<std::string>& worte) {
  queue_.expectMainThread("Transportwache::befehl");
  if (worte.empty()) return false;
  const std::string& erstes = worte[0];
  if (erstes == "schlafen") {
    // Preferably replayed through the sleep watch, so that the command takes the same path as a
    // real report; the direct call is the fallback.
    const bool gepostet = schlaf_->stelleNach(Win32Schlafwache::suspend);
    if (!gepostet) vorDemSchlaf("command", {});
    ereignis("power.watch", {{"state", gepostet ? "posted" : "direct"}, {"what", "suspend"}});
    return true;
  }
  if (erstes == "aufwachen") {
    const std::optional<double> s = worte.size() > 1 ? sekundenAus(worte[1]) : std::nullopt;
    if (s) {
      // Added before the judgement, so that the connection's own sleep grows as well: "aufwachen
      // 30" makes a connection with no real sleep count as 30 s asleep.
      nachgestellt_ += *s;
      aufgewacht(*s, false, "command");
    } else {
      const bool gepostet = schlaf_->stelleNach(Win32Schlafwache::resumeAutomatic);
      ereignis("power.watch", {{"state", gepostet ? "posted" : "unavailable"}, {"what", "resume"}});
    }
    return true;
  }
  if (erstes == "netz") {
    liesNetz("command");
    return true;
  }
  return false;
}

}  // namespace TrelvaniWindowsNetz
