/*
 * Tracks the lock state, the pairing window (offenBis or selbstOffen), one pending request and the
 * host awaited after a yes. Event methods change this state and return the resulting actions;
 * abgleich() adds a Fenster action when the effective window differs from the one last reported.
 * naechsteFrist() tells the owner when uhr() next has something to do. A yes only moves the
 * request to wartetAufHost, and gekoppelt() or anfrageBeendet() then clears that.
 */
#include "TrelvaniEinrichtungRegeln/Kopplung/Kopplungswache.h"

#include <algorithm>

#include "Trelvani/Text/Unicode.h"

namespace TrelvaniEinrichtungRegeln {

namespace {

void haengeAn(Kopplungswache::Aktionen& ziel, Kopplungswache::Aktionen mehr) {
  ziel.insert(ziel.end(), std::make_move_iterator(mehr.begin()), std::make_move_iterator(mehr.end()));
}

}  // namespace

std::string text(Sperrzustand s) {
  switch (s) {
    case Sperrzustand::frei: return "frei";
    case Sperrzustand::gesperrt: return "gesperrt";
    case Sperrzustand::unbekannt: return "unbekannt";
  }
  return "unbekannt";
}

std::optional<Sperrzustand> sperrzustand(const std::string& t) {
  if (t == "frei") return Sperrzustand::frei;
  if (t == "gesperrt") return Sperrzustand::gesperrt;
  if (t == "unbekannt") return Sperrzustand::unbekannt;
  return std::nullopt;
}

std::string Kopplungswache::text(Absage a) {
  switch (a) {
    case Absage::gesperrt: return "locked";
    case Absage::sperreUnbekannt: return "lock-unknown";
    case Absage::fensterZu: return "window-closed";
    case Absage::besetzt: return "busy";
    case Absage::keineAnfrage: return "no-request";
    case Absage::falscheKennung: return "wrong-code";
    case Absage::verfallen: return "expired";
  }
  return "busy";
}

bool Kopplungswache::wirksamOffen(Zeitpunkt jetzt) const {
  // The deadline itself is already outside: with offenBis at 600 the window is open at 599.9 and
  // closed at 600.
  return sperre == Sperrzustand::frei && (selbstOffen || (offenBis && jetzt < *offenBis));
}

std::optional<Kopplungswache::Zeitpunkt> Kopplungswache::wirksamBis() const {
  // A window that opened by itself has no end, even if oeffne() has also set offenBis.
  if (selbstOffen) return std::nullopt;
  return offenBis;
}

std::optional<Kopplungswache::Hinweis> Kopplungswache::hinweis(Zeitpunkt jetzt) const {
  // No hint while a request is on show or a confirmed host is still awaited.
  if (!wirksamOffen(jetzt) || anfrage || wartetAufHost) return std::nullopt;
  return Hinweis{wirksamBis(), selbstOffen};
}

std::optional<Kopplungswache::Absage> Kopplungswache::grundGeschlossen(Zeitpunkt jetzt) const {
  // The lock is named before the window, so a locked screen reports gesperrt even when no window
  // is open. nullopt comes back exactly when wirksamOffen() is true.
  if (sperre == Sperrzustand::gesperrt) return Absage::gesperrt;
  if (sperre == Sperrzustand::unbekannt) return Absage::sperreUnbekannt;
  if (!selbstOffen && (!offenBis || !(jetzt < *offenBis))) return Absage::fensterZu;
  return std::nullopt;
}

std::optional<Kopplungswache::Zeitpunkt> Kopplungswache::naechsteFrist() const {
  std::optional<Zeitpunkt> frist = offenBis;
  if (anfrage) frist = frist ? std::min(*frist, anfrage->bis) : anfrage->bis;
  return frist;
}

Kopplungswache::Aktionen Kopplungswache::abgleich(const std::string& warum, Zeitpunkt jetzt) {
  const bool offen = wirksamOffen(jetzt);
  // Silent when nothing changed for the outside, so callers can run it after each state change
  // without repeating a report. It must come after the change, since it judges the current
  // members.
  if (offen == gemeldetOffen) return {};
  gemeldetOffen = offen;
  std::optional<Zeitpunkt> bis;
  if (offen && !selbstOffen) bis = offenBis;
  return {Fenster{offen, warum, bis}};
}

Kopplungswache::Aktionen Kopplungswache::verwirfAnfrage(const std::string& warum) {
  if (!anfrage) return {};
  anfrage.reset();
  return {NimmZurueck{warum}, Beantworte{false, warum}};
}

Kopplungswache::Aktionen Kopplungswache::verfall(Zeitpunkt jetzt) {
  if (!anfrage) return {};
  const std::string name = anfrage->name;
  // An unanswered request closes the window as well. vonSelbst stays set, unlike after a refusal,
  // so a later lock and unlock can open the window by itself again.
  anfrage.reset();
  offenBis.reset();
  selbstOffen = false;
  Aktionen a{NimmZurueck{"timeout"}, Beantworte{false, "timeout"}};
  haengeAn(a, abgleich("unanswered", jetzt));
  a.push_back(Sage{OhneAntwort{name}});
  return a;
}

std::pair<std::optional<Kopplungswache::Absage>, Kopplungswache::Aktionen> Kopplungswache::oeffne(
    const std::string& warum, std::optional<double> frist, Zeitpunkt jetzt) {
  if (sperre == Sperrzustand::unbekannt) {
    return {Absage::sperreUnbekannt, {Melde{"pair.window.refused", {{"why", "lock-unknown"}, {"by", warum}}}}};
  }
  if (sperre == Sperrzustand::gesperrt) {
    return {Absage::gesperrt, {Melde{"pair.window.refused", {{"why", "locked"}, {"by", warum}}}}};
  }
  // With the default Fristen, no length gives 600 s, 0.2 becomes 1 and 5000 becomes 3600.
  double laenge = frist.value_or(fristen.aufBefehl);
  // A length that is no number opens for the shortest time, never for ever.
  if (!(laenge >= 1.0)) laenge = 1.0;
  laenge = std::min(fristen.hoechstens, laenge);
  offenBis = jetzt + laenge;
  // Set directly instead of through abgleich(), which would stay silent if the window was already
  // open and hide its new end.
  gemeldetOffen = true;
  std::optional<Zeitpunkt> bis;
  if (!selbstOffen) bis = offenBis;
  return {std::nullopt, {Fenster{true, warum, bis}}};
}

Kopplungswache::Aktionen Kopplungswache::schliesse(const std::string& warum, Zeitpunkt jetzt) {
  offenBis.reset();
  // Cleared too, or the next unlock would open the window again by itself.
  vonSelbst = false;
  selbstOffen = false;
  Aktionen a = abgleich(warum, jetzt);
  haengeAn(a, verwirfAnfrage(warum));
  return a;
}

Kopplungswache::Aktionen Kopplungswache::setze(Sperrzustand neu, Zeitpunkt jetzt) {
  if (neu == sperre) return {};
  const Sperrzustand alt = sperre;
  sperre = neu;
  Aktionen a{Melde{"pair.lock", {{"state", TrelvaniEinrichtungRegeln::text(neu)},
                                 {"was", TrelvaniEinrichtungRegeln::text(alt)}}}};
  // offenBis and selbstOffen survive a lock. A window until 600 that is locked at 100 and unlocked
  // at 200 is reported open again, still until 600.
  if (neu != Sperrzustand::frei) {
    const std::string warum = neu == Sperrzustand::gesperrt ? "locked" : "lock-unknown";
    haengeAn(a, verwirfAnfrage(warum));
    haengeAn(a, abgleich(warum, jetzt));
    return a;
  }
  std::string warum = "unlocked";
  // The only place where the window opens by itself. As sperre starts as unbekannt, the first
  // report of frei leads here when vonSelbst is set.
  if (vonSelbst && !selbstOffen) {
    selbstOffen = true;
    warum = "unpaired";
  }
  haengeAn(a, abgleich(warum, jetzt));
  return a;
}

Kopplungswache::Aktionen Kopplungswache::anfrageEingetroffen(const std::string& name, const std::string& code,
                                                             const std::string& fingerabdruck, Zeitpunkt jetzt) {
  std::optional<std::string> grund;
  if (sperre == Sperrzustand::gesperrt) {
    grund = "locked";
  } else if (sperre == Sperrzustand::unbekannt) {
    grund = "lock-unknown";
  } else if (!selbstOffen && (!offenBis || !(jetzt < *offenBis))) {
    // A host still awaited after a yes counts as busy too, so a second request cannot cut in
    // before that pairing ends.
    grund = "window-closed";
  } else if (anfrage || wartetAufHost) {
    grund = "busy";
  }
  if (grund) {
    return {Melde{"pair.prompt.dismissed", {{"dev", name}, {"why", *grund}}}, Beantworte{false, *grund}};
  }
  // The request has its own deadline: arriving at 1000 it lapses at 1120 by default, and a window
  // that runs out earlier does not withdraw it.
  anfrage = Anfrage{name, code, fingerabdruck, jetzt, jetzt + fristen.anfrage};
  return {Zeige{*anfrage}};
}

Kopplungswache::Aktionen Kopplungswache::anfrageBeendet(const std::string& warum) {
  // Cleared even without a pending request, because after a yes the request is already gone and
  // only this name remains. No Beantworte is returned, unlike in verwirfAnfrage().
  wartetAufHost.reset();
  if (!anfrage) return {};
  anfrage.reset();
  return {NimmZurueck{warum}};
}

Kopplungswache::Aktionen Kopplungswache::gekoppelt(Zeitpunkt jetzt) {
  wartetAufHost.reset();
  offenBis.reset();
  vonSelbst = false;
  selbstOffen = false;
  return abgleich("paired", jetzt);
}

std::pair<std::optional<Kopplungswache::Absage>, Kopplungswache::Aktionen> Kopplungswache::antwort(
    bool ja, const std::optional<std::string>& kennung, Sperrzustand sperreJetzt, Zeitpunkt jetzt) {
  // The fresh lock state is applied first. If the screen is no longer free, setze() has dropped
  // the request, and the branch below returns the lock as the reason along with those actions.
  Aktionen a = setze(sperreJetzt, jetzt);
  if (!anfrage) {
    if (sperreJetzt == Sperrzustand::gesperrt) return {Absage::gesperrt, a};
    if (sperreJetzt == Sperrzustand::unbekannt) return {Absage::sperreUnbekannt, a};
    return {Absage::keineAnfrage, a};
  }
  // Checked here as well, since the answer may come before uhr() has noticed the deadline.
  if (!(jetzt < anfrage->bis)) {
    haengeAn(a, verfall(jetzt));
    return {Absage::verfallen, a};
  }
  // A "no" meant for an earlier question must not decline this one: the
  // code is compared on both answers.
  if (!gleich(kennung.value_or(std::string()), anfrage->code)) {
    a.push_back(Melde{"pair.confirm.refused", {{"dev", anfrage->name}, {"why", "wrong-code"}}});
    return {Absage::falscheKennung, a};
  }
  if (!ja) {
    anfrage.reset();
    // A no also shuts the window and stops it from opening by itself at the next unlock.
    offenBis.reset();
    vonSelbst = false;
    selbstOffen = false;
    a.push_back(NimmZurueck{"declined"});
    a.push_back(Beantworte{false, "declined"});
    haengeAn(a, abgleich("declined", jetzt));
    a.push_back(Sage{Abgelehnt{}});
    return {std::nullopt, a};
  }
  // The name is saved before the request is reset. The window stays as it is until gekoppelt()
  // closes it.
  wartetAufHost = anfrage->name;
  anfrage.reset();
  a.push_back(NimmZurueck{"confirmed"});
  a.push_back(Beantworte{true, "confirmed"});
  return {std::nullopt, a};
}

Kopplungswache::Aktionen Kopplungswache::uhr(Zeitpunkt jetzt) {
  Aktionen a;
  // Runs first because verfall() clears offenBis: if both deadlines have passed, the window is
  // reported closed once, as "unanswered" and not as "deadline".
  if (anfrage && jetzt >= anfrage->bis) haengeAn(a, verfall(jetzt));
  if (offenBis && jetzt >= *offenBis) {
    offenBis.reset();
    haengeAn(a, abgleich("deadline", jetzt));
  }
  return a;
}

std::string Kopplungswache::ziffern(const std::string& t) {
  std::string aus;
  for (const char32_t z : Trelvani::Text::scalars(t)) {
    if (Trelvani::Text::isDecimalDigit(z)) Trelvani::Text::appendUtf8(aus, z);
  }
  return aus;
}

bool Kopplungswache::gleich(const std::string& a, const std::string& b) {
  const std::string za = ziffern(a);
  // "123 456" matches "123-456". Two texts without digits do not match, so an empty answer cannot
  // confirm a request without a numeric code.
  return !za.empty() && za == ziffern(b);
}

std::string Kopplungswache::gliedere(const std::string& code) {
  const auto zeichen = Trelvani::Text::scalars(code);
  // Counts characters, not bytes, so the cut cannot fall inside a UTF-8 sequence: "123456" becomes
  // "123 456".
  if (zeichen.size() != 6) return code;
  return Trelvani::Text::utf8({zeichen.begin(), zeichen.begin() + 3}) + " " +
         Trelvani::Text::utf8({zeichen.begin() + 3, zeichen.end()});
}

}  // namespace TrelvaniEinrichtungRegeln
