/*
 * Decides when the responder probes, announces, refreshes and answers, without a clock or socket
 * of its own. The caller waits for wartezeit, fetches a message from faellig, sends it and reports
 * the result to erledigt; incoming messages go to empfangen. Probing leads to announcing and then
 * to standing, and a conflict leads back to probing. erledigt is what advances the schedule:
 * without it the same probe or announcement stays due, whereas a fetched answer is gone.
 */
#include "TrelvaniWindowsWerbung/Werbung/MdnsAblauf.h"

#include <algorithm>
#include <memory>
#include <random>

namespace TrelvaniWindowsWerbung {

MdnsAblauf::Zufall MdnsAblauf::systemZufall() {
  // Shared, so that copies of the returned function draw from one sequence instead of each
  // repeating it.
  auto erzeuger = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [erzeuger](double von, double bis) { return std::uniform_real_distribution<double>(von, bis)(*erzeuger); };
}

MdnsAblauf::MdnsAblauf(MdnsAntworter antworter, double jetzt, Zufall zufall)
    : antworter_(std::move(antworter)), wunschname_(antworter_.instanz) {
  if (!zufall) zufall = systemZufall();
  // The clamp keeps the start within bounds even if a supplied `zufall` ignores its range.
  naechstes_ = jetzt + std::clamp(zufall(0.0, ersteProbeHoechstens), 0.0, ersteProbeHoechstens);
  verzug = [zufall] { return std::clamp(zufall(0.02, 0.12), 0.02, 0.12); };
}

// The key under which send times are kept. It leaves out TTL and cache-flush bit and lower-cases
// the name, so records differing in those alone share one time.
MdnsAblauf::Kennung MdnsAblauf::kennung(const Mdns::Eintrag& e) {
  std::vector<std::string> name;
  for (const auto& label : e.name) name.push_back(Mdns::klein(label));
  Mdns::Bytes daten;
  try {
    daten = Mdns::rdata(e.daten);
  } catch (const Mdns::Fehler&) {
  }
  return {e.typ, std::move(name), std::move(daten)};
}

std::optional<MdnsAblauf::Sendung> MdnsAblauf::faellig(double jetzt) {
  // A due answer goes before a probe or announcement, which stays due for the next call.
  if (ausstehend_ && jetzt >= ausstehend_->faellig) {
    Ausstehend a = std::move(*ausstehend_);
    ausstehend_.reset();
    Mdns::Nachricht n;
    n.antwort = true;
    n.massgeblich = true;
    n.antworten = a.antworten;
    for (const auto& z : a.zusatz) {
      // Merging can put a record among the answers that was already waiting as an additional one;
      // it is sent once.
      if (std::find(a.antworten.begin(), a.antworten.end(), z) == a.antworten.end()) n.zusatz.push_back(z);
    }
    return Sendung{Art::antwort, std::move(n)};
  }
  if (naechstes_ > jetzt) return std::nullopt;
  if (lage_.art == Lage::Art::probe) {
    if (lage_.n < MdnsAntworter::proben) return Sendung{Art::probe, antworter_.probe()};
    // Reached after the pause that follows the last probe, so a conflict arriving in that pause
    // still counts as one during probing.
    lage_ = Lage::ankuendigung(0);
  }
  return Sendung{Art::ankuendigung, antworter_.ankuendigung()};
}

std::optional<MdnsAblauf::Meldung> MdnsAblauf::erledigt(const Sendung& sendung, bool ok, double jetzt) {
  // Failed sendings are not noted, so they do not hold back a later answer.
  if (ok && sendung.art != Art::probe) {
    for (const auto* liste : {&sendung.nachricht.antworten, &sendung.nachricht.zusatz}) {
      for (const auto& e : *liste) zuletztGesendet_[kennung(e)] = jetzt;
    }
  }
  switch (sendung.art) {
    case Art::probe:
      // The result of a probe that arrives after the state has moved on changes nothing.
      if (lage_.art != Lage::Art::probe) return std::nullopt;
      if (ok) {
        lage_ = Lage::probe(lage_.n + 1);
        naechstes_ = jetzt + MdnsAntworter::probenabstand;
      } else {
        naechstes_ = jetzt + wiederholung;
      }
      return std::nullopt;
    case Art::ankuendigung: {
      if (!ok) {
        naechstes_ = jetzt + wiederholung;
        return std::nullopt;
      }
      if (lage_.art == Lage::Art::probe) return std::nullopt;
      if (lage_.art == Lage::Art::steht) {
        // Announces again at half the lifetime, before caches drop the records: a TTL of 120 gives
        // 60 seconds.
        naechstes_ = jetzt + antworter_.ttl * 0.5;
        return std::nullopt;
      }
      const int n = lage_.n;
      // Reported at the first successful announcement of a name. Probing the same name again keeps
      // standSchon_ and so stays silent, while a rename clears it.
      const bool melden = n == 0 && !standSchon_;
      if (n + 1 >= MdnsAntworter::ankuendigungen) {
        lage_ = Lage::steht();
        standSchon_ = true;
        naechstes_ = jetzt + antworter_.ttl * 0.5;
      } else {
        lage_ = Lage::ankuendigung(n + 1);
        naechstes_ = jetzt + MdnsAntworter::ankuendigungsabstand;
      }
      if (n == 0) standSchon_ = true;
      if (melden) return Meldung{Meldung::Fall::steht, antworter_.instanz};
      return std::nullopt;
    }
    case Art::antwort:
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<Mdns::Eintrag> MdnsAblauf::nurErlaubte(const std::vector<Mdns::Eintrag>& liste, double jetzt, double grenze,
                                                   bool& gekuerzt) const {
  std::vector<Mdns::Eintrag> bleibt;
  for (const auto& e : liste) {
    const auto it = zuletztGesendet_.find(kennung(e));
    if (it == zuletztGesendet_.end() || jetzt - it->second >= grenze) {
      bleibt.push_back(e);
    } else {
      gekuerzt = true;
    }
  }
  return bleibt;
}

std::optional<MdnsAblauf::Meldung> MdnsAblauf::empfangen(const Mdns::Nachricht& nachricht, double jetzt) {
  if (antworter_.streit(nachricht)) {
    ++streitfaelle_;
    streitzeiten_.push_back(jetzt);
    // A conflict while probing costs the name, and the next one is formed from the wished name and
    // the attempt count, not from the current name. Outside probing the name is first probed again
    // and is lost if the conflict recurs there.
    if (lage_.art == Lage::Art::probe) {
      ++versuch_;
      antworter_.instanz = MdnsAntworter::naechsterName(wunschname_, versuch_);
      standSchon_ = false;
      beginneProben(jetzt, 0);
      return Meldung{Meldung::Fall::umbenannt, antworter_.instanz};
    }
    beginneProben(jetzt, 0);
    return std::nullopt;
  }
  if (lage_.art != Lage::Art::probe) {
    const auto a = antworter_.antwort(nachricht);
    if (!a) return std::nullopt;
    // A query with authority records is a probe by another host and has its own minimum interval.
    const double grenze = nachricht.behoerde.empty() ? mindestabstand : mindestabstandProbe;
    bool gekuerzt = false;
    auto antworten = nurErlaubte(a->nachricht.antworten, jetzt, grenze, gekuerzt);
    if (gekuerzt) ++gedrosselt_;
    if (antworten.empty()) return std::nullopt;
    bool egal = false;
    auto zusatz = nurErlaubte(a->nachricht.zusatz, jetzt, grenze, egal);
    // Answers that other hosts may give too are delayed at random by 0.02 to 0.12 seconds to avoid
    // collisions.
    const double faellig = jetzt + (a->geteilt ? verzug() : 0.0);
    if (!ausstehend_) {
      ausstehend_ = Ausstehend{faellig, a->geteilt, std::move(antworten), std::move(zusatz)};
      return std::nullopt;
    }
    auto& p = *ausstehend_;
    for (auto& e : antworten) {
      if (std::find(p.antworten.begin(), p.antworten.end(), e) == p.antworten.end()) p.antworten.push_back(std::move(e));
    }
    for (auto& e : zusatz) {
      if (std::find(p.zusatz.begin(), p.zusatz.end(), e) == p.zusatz.end()) p.zusatz.push_back(std::move(e));
    }
    // A merged answer containing a shared part waits for the shared due time: 10.08 pending as
    // shared stays when an unshared one for 10.00 joins, and 10.00 pending as unshared moves to
    // 10.08 in the reverse case. Two of a kind take the earlier time.
    if (p.geteilt && a->geteilt) {
      p.faellig = std::min(p.faellig, faellig);
    } else if (p.geteilt) {
      // keeps its own due time
    } else if (a->geteilt) {
      p.faellig = faellig;
    } else {
      p.faellig = std::min(p.faellig, faellig);
    }
    p.geteilt = p.geteilt || a->geteilt;
    return std::nullopt;
  }
  // Losing to a simultaneous probe keeps the name but starts the probes over after a wait.
  if (antworter_.probenvergleich(nachricht) == MdnsAntworter::Probenvergleich::verloren) {
    ++zurueckgestanden_;
    beginneProben(jetzt, zurueckstehen);
  }
  return std::nullopt;
}

void MdnsAblauf::beginneProben(double jetzt, double fruehestens) {
  std::erase_if(streitzeiten_, [&](double t) { return jetzt - t >= drosselFenster; });
  // Counts the conflicts left in the sliding window; the longer of the two waits applies, not
  // their sum.
  const double pause = static_cast<int>(streitzeiten_.size()) >= drosselAb ? drosselPause : 0.0;
  lage_ = Lage::probe(0);
  naechstes_ = jetzt + std::max(fruehestens, pause);
  // A waiting answer would assert records whose name is being probed again.
  ausstehend_.reset();
}

double MdnsAblauf::wartezeit(double jetzt) const {
  double naechst = naechstes_;
  if (ausstehend_) naechst = std::min(naechst, ausstehend_->faellig);
  // Overdue work gives 0, not a negative wait.
  return std::max(0.0, naechst - jetzt);
}

std::optional<Mdns::Nachricht> MdnsAblauf::abschied() const {
  // Without a successful announcement there is nothing to withdraw.
  if (!standSchon_) return std::nullopt;
  return antworter_.abschied();
}

}  // namespace TrelvaniWindowsWerbung
