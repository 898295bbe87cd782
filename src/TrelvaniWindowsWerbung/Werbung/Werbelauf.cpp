/*
 * Decides what the owner of a responder must do next and hands it back as a list of actions.
 * beginne asks for a start; the owner reports back through gestartet and meldung, and a failure
 * there plans a retry whose mark returns through wiederhole. Changed addresses and erneuere stop
 * the run and start it afresh. These paths share the flags laeuft_, steht_ and pausiert_, and a
 * Namen action goes out when the registered name changes. Calls before beginne yield no actions,
 * nor do calls after ende.
 */
#include "TrelvaniWindowsWerbung/Werbung/Werbelauf.h"

#include <algorithm>

#include "Trelvani/Text/Unicode.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsRegeln/Namen/Rechnername.h"
#include "TrelvaniWindowsWerbung/Werbung/WerbungRegel.h"

namespace TrelvaniWindowsWerbung {
namespace {

std::string verbunden(const std::vector<std::string>& liste, const char* leer) {
  if (liste.empty()) return leer;
  std::string t;
  for (const auto& e : liste) {
    if (!t.empty()) t += ',';
    t += e;
  }
  return t;
}

using TrelvaniLeitung::Protokoll::bit;

}  // namespace

Werbelauf::Werbelauf(std::string name, std::string typ, std::uint16_t port)
    : gewollt_(std::move(name)), typ_(std::move(typ)), port_(port) {}

std::vector<std::string> Werbelauf::geordnet(const std::vector<std::string>& adressen) {
  std::vector<std::string> liste;
  for (const auto& a : adressen) {
    if (!a.empty()) liste.push_back(a);
  }
  std::sort(liste.begin(), liste.end());
  liste.erase(std::unique(liste.begin(), liste.end()), liste.end());
  return liste;
}

std::vector<std::string> Werbelauf::eigeneNamen() const {
  return TrelvaniWindowsRegeln::Rechnername::eigeneNamen(gewollt_, registriert_, {});
}

void Werbelauf::vergissRegistriert(Aktionen& a) {
  if (!registriert_) return;
  // Cleared before eigeneNamen runs, so the list sent out is built without the lost name.
  registriert_.reset();
  a.push_back(Namen{eigeneNamen(), std::nullopt});
}

void Werbelauf::stoppe(Aktionen& a) {
  if (laeuft_) a.push_back(Beende{});
  laeuft_ = false;
  steht_ = false;
  vergissRegistriert(a);
}

bool Werbelauf::halteAn(Aktionen& a) {
  // Read before stoppe clears it.
  const bool warBeworben = steht_;
  stoppe(a);
  geplant_.reset();
  versuch_ = 0;
  return warBeworben;
}

void Werbelauf::beginneNeu(Aktionen& a, const std::string& warum, const std::vector<std::string>& alt,
                           bool warumOhneAdressen) {
  const bool warBeworben = halteAn(a);
  if (!adressen_.empty()) {
    a.push_back(Protokoll{"disco.readvertise",
                          {{"why", warum},
                           {"addrs", verbunden(adressen_, "-")},
                           {"was", verbunden(alt, "-")},
                           {"type", typ_}}});
    start(a, adressen_);
    return;
  }
  Protokoll keine{"disco.noaddr", {{"type", typ_}, {"advertised", bit(warBeworben)}}};
  if (warumOhneAdressen) keine.felder["why"] = warum;
  a.push_back(std::move(keine));
}

void Werbelauf::start(Aktionen& a, const std::vector<std::string>& adressen) {
  laeuft_ = true;
  steht_ = false;
  // Forgets the last logged name, so that the new responder is logged even when it settles on the
  // same one.
  gemeldet_.reset();
  vergissRegistriert(a);
  a.push_back(Starte{adressen});
}

// Keeps at most one retry pending. Marks only grow, so a timer left from a cancelled plan no
// longer matches: once plan 1 is dropped and plan 2 made, wiederhole(1) does nothing. The wait
// uses the count before it is raised, so the first failure waits abstand(0).
void Werbelauf::plane(Aktionen& a) {
  if (geplant_) return;
  ++marken_;
  geplant_ = marken_;
  const double warte = WerbungRegel::abstand(versuch_);
  ++versuch_;
  a.push_back(WiederholeIn{warte, marken_});
}

void Werbelauf::meldeSteht(Aktionen& a, const std::string& name) {
  if (gemeldet_ == name) return;
  gemeldet_ = name;
  std::optional<std::string> neu;
  // Only a name that differs by more than case counts as registered: with Kern wanted, kern leaves
  // it empty and Kern (2) is stored.
  if (Trelvani::Text::lowercased(name) != Trelvani::Text::lowercased(gewollt_)) neu = name;
  const auto alt = registriert_;
  // Set ahead of the log entry, whose ownNames count is taken from it.
  registriert_ = neu;
  a.push_back(Protokoll{"disco.advertise",
                        {{"result", neu ? "renamed" : "ok"},
                         {"name", name},
                         {"want", gewollt_},
                         {"type", typ_},
                         {"role", "client"},
                         {"port", std::to_string(port_)},
                         {"addrs", verbunden(adressen_, "-")},
                         {"ownNames", std::to_string(eigeneNamen().size())},
                         {"via", "own-mdns"}}});
  if (alt != neu) a.push_back(Namen{eigeneNamen(), neu});
}

Werbelauf::Aktionen Werbelauf::beginne(const std::vector<std::string>& adressen) {
  Aktionen a;
  if (begonnen_ || beendet_) return a;
  begonnen_ = true;
  adressen_ = geordnet(adressen);
  // Without addresses the run still counts as begun, and adressenGelesen starts it once some
  // appear.
  if (adressen_.empty()) {
    a.push_back(Protokoll{"disco.noaddr", {{"type", typ_}, {"advertised", "0"}}});
  } else {
    start(a, adressen_);
  }
  return a;
}

Werbelauf::Aktionen Werbelauf::gestartet(std::int32_t fehler, const std::string& schritt) {
  Aktionen a;
  // A fehler of 0 changes nothing here; the run counts as advertised only once meldung brings
  // Schritt::steht.
  if (!begonnen_ || beendet_ || fehler == 0 || !laeuft_) return a;
  laeuft_ = false;
  a.push_back(Protokoll{"disco.advertise",
                        {{"result", "failed"},
                         {"type", typ_},
                         {"err", std::to_string(fehler)},
                         {"step", schritt.empty() ? "-" : schritt},
                         {"attempt", std::to_string(versuch_)},
                         {"via", "own-mdns"}}});
  plane(a);
  return a;
}

Werbelauf::Aktionen Werbelauf::meldung(Schritt schritt, const std::string& name, std::int32_t fehler) {
  Aktionen a;
  if (schritt == Schritt::ende || !begonnen_ || beendet_ || !laeuft_) return a;
  switch (schritt) {
    case Schritt::steht:
      steht_ = true;
      versuch_ = 0;
      meldeSteht(a, name);
      break;
    case Schritt::umbenannt:
      // The run goes on, but until the next steht no name counts as registered.
      steht_ = false;
      gemeldet_.reset();
      vergissRegistriert(a);
      break;
    case Schritt::fehler:
      // Cleared because Beende is pushed directly below; a later stoppe would otherwise end the
      // responder a second time.
      laeuft_ = false;
      steht_ = false;
      a.push_back(Beende{});
      a.push_back(Protokoll{"disco.lost", {{"why", "socket"}, {"err", std::to_string(fehler)}, {"type", typ_}}});
      vergissRegistriert(a);
      plane(a);
      break;
    case Schritt::ende:
      break;
  }
  return a;
}

Werbelauf::Aktionen Werbelauf::adressenGelesen(const std::vector<std::string>& adressen) {
  Aktionen a;
  auto neu = geordnet(adressen);
  // Both lists are sorted and free of repeats, so a mere change of order causes no restart.
  if (!begonnen_ || beendet_ || neu == adressen_) return a;
  const auto alt = adressen_;
  adressen_ = std::move(neu);
  // While paused, only the list is kept; erneuere ends the pause.
  if (pausiert_) return a;
  beginneNeu(a, "path", alt, false);
  return a;
}

Werbelauf::Aktionen Werbelauf::pausiere(const std::string& warum) {
  Aktionen a;
  if (!begonnen_ || beendet_ || pausiert_) return a;
  pausiert_ = true;
  const bool warBeworben = halteAn(a);
  a.push_back(Protokoll{"disco.advertise",
                        {{"result", "paused"},
                         {"type", typ_},
                         {"advertised", bit(warBeworben)},
                         {"why", warum},
                         {"via", "own-mdns"}}});
  return a;
}

// Restarts even when the addresses are unchanged, unlike adressenGelesen, and lifts a pause.
Werbelauf::Aktionen Werbelauf::erneuere(const std::string& warum, const std::vector<std::string>& adressen) {
  Aktionen a;
  if (!begonnen_ || beendet_) return a;
  pausiert_ = false;
  const auto alt = adressen_;
  adressen_ = geordnet(adressen);
  beginneNeu(a, warum, alt, true);
  return a;
}

Werbelauf::Aktionen Werbelauf::wiederhole(int marke) {
  Aktionen a;
  if (!geplant_ || *geplant_ != marke) return a;
  // Freed first, so that a failure of the new start can plan again.
  geplant_.reset();
  if (!begonnen_ || beendet_ || pausiert_ || laeuft_ || adressen_.empty()) return a;
  a.push_back(Protokoll{"disco.readvertise",
                        {{"why", "retry"},
                         {"attempt", std::to_string(versuch_)},
                         {"addrs", verbunden(adressen_, "-")},
                         {"type", typ_}}});
  start(a, adressen_);
  return a;
}

Werbelauf::Aktionen Werbelauf::ende() {
  Aktionen a;
  if (!begonnen_ || beendet_) {
    // An ende before beginne is final too: a later beginne then does nothing.
    beendet_ = true;
    return a;
  }
  beendet_ = true;
  const bool warBeworben = steht_;
  // geplant_ may stay set here; a retry that still fires is stopped by the beendet_ check in
  // wiederhole.
  stoppe(a);
  a.push_back(Protokoll{"disco.advertise",
                        {{"result", "stopped"}, {"type", typ_}, {"advertised", bit(warBeworben)}, {"via", "own-mdns"}}});
  return a;
}

}  // namespace TrelvaniWindowsWerbung
