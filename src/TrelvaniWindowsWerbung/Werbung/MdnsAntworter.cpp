/*
 * Builds and judges the DNS messages of one announced service instance. A value comes from
 * erzeuge, which checks its input; the name helpers derive type, instance and host names from it,
 * the record builders put data under those names, and probe, announcement, goodbye and answers are
 * assembled from the records. The same names and data serve to judge received messages, so a
 * change to a builder can also shift what counts as a conflict, a won tie-break or a known answer.
 * No call changes the value; on a conflict, naechsterName offers a new name and renaming is left
 * to the caller.
 */
#include "TrelvaniWindowsWerbung/Werbung/MdnsAntworter.h"

#include <algorithm>

#include "Trelvani/Runtime/Overloaded.h"
#include "Trelvani/Text/Unicode.h"
#include "TrelvaniWindowsRegeln/Namen/Unicode.h"
#include "TrelvaniWindowsWerbung/Werbung/WerbungRegel.h"

namespace TrelvaniWindowsWerbung {
namespace {

using Mdns::Eintrag;
using Mdns::Nachricht;

Mdns::Bytes bytes(const std::string& t) { return Mdns::Bytes(t.begin(), t.end()); }

void fuegeAn(std::vector<Eintrag>& liste, const Eintrag& e) {
  if (std::find(liste.begin(), liste.end(), e) == liste.end()) liste.push_back(e);
}

using Schluessel = std::pair<std::uint16_t, Mdns::Bytes>;

// Sorts by record type first, then by encoded data: TXT (type 16) stands ahead of SRV (33), so
// differing TXT data settles a comparison before SRV is looked at. Owner name, TTL and flush bit
// take no part.
std::vector<Schluessel> geordnet(const std::vector<Eintrag>& eintraege) {
  std::vector<Schluessel> liste;
  for (const auto& e : eintraege) {
    try {
      liste.emplace_back(e.typ, Mdns::rdata(e.daten));
    } catch (const Mdns::Fehler&) {
      // Data that cannot be written takes no part.
    }
  }
  std::sort(liste.begin(), liste.end());
  return liste;
}

}  // namespace

const Mdns::Name& MdnsAntworter::dienstliste() {
  static const Mdns::Name name{"_services", "_dns-sd", "_udp", "local"};
  return name;
}

// Must stay in lower case, because istEchterTyp lowers its argument before comparing.
const std::vector<std::string>& MdnsAntworter::echteTypen() {
  static const std::vector<std::string> typen{"_trelvani._tcp", "_trelvani-awdl._tcp"};
  return typen;
}

std::optional<MdnsAntworter> MdnsAntworter::erzeuge(const std::string& instanz, const std::string& typ,
                                                    const std::string& rechner, std::uint16_t port,
                                                    const std::vector<Paar>& txt) {
  const auto name = WerbungRegel::dienstname(instanz);
  if (!name) return std::nullopt;
  if (!WerbungRegel::typGueltig(typ)) return std::nullopt;
  if (port == 0) return std::nullopt;
  const auto voll = WerbungRegel::rechnerVoll(rechner);
  if (!voll) return std::nullopt;
  // Cuts the domain and the dot before it, leaving the bare label; rechnerName adds the domain
  // again as a separate part.
  const std::string label = voll->substr(0, voll->size() - (1 + std::string(WerbungRegel::domaene).size()));
  for (const auto& [k, v] : txt) {
    if (!WerbungRegel::txtGueltig(k, v)) return std::nullopt;
  }
  if (label.empty() || label.size() > WerbungRegel::teilLaenge) return std::nullopt;
  MdnsAntworter a;
  a.instanz = *name;
  a.typ = typ;
  a.rechner = label;
  a.port = port;
  a.txt = txt;
  a.ttl = 120;
  return a;
}

Mdns::Name MdnsAntworter::typName() const {
  auto n = Mdns::teile(typ);
  n.emplace_back(WerbungRegel::domaene);
  return n;
}

Mdns::Name MdnsAntworter::instanzName() const {
  Mdns::Name n{instanz};
  const auto t = typName();
  n.insert(n.end(), t.begin(), t.end());
  return n;
}

Mdns::Name MdnsAntworter::rechnerName() const { return {rechner, WerbungRegel::domaene}; }
Mdns::Srv MdnsAntworter::srvDaten() const { return Mdns::Srv{0, 0, port, rechnerName()}; }

Mdns::Txt MdnsAntworter::txtDaten() const {
  Mdns::Txt t;
  for (const auto& [k, v] : txt) t.eintraege.push_back(bytes(k + "=" + v));
  return t;
}

// No flush bit: other instances of the type have PTR records under this same name, and a flush
// would push them out of receivers' caches.
Eintrag MdnsAntworter::ptr(std::uint32_t t) const { return {typName(), Mdns::Typ::ptr, false, t, Mdns::Ptr{instanzName()}}; }
Eintrag MdnsAntworter::srv(std::uint32_t t, bool flush) const { return {instanzName(), Mdns::Typ::srv, flush, t, srvDaten()}; }
Eintrag MdnsAntworter::txtEintrag(std::uint32_t t, bool flush) const {
  return {instanzName(), Mdns::Typ::txt, flush, t, txtDaten()};
}
Eintrag MdnsAntworter::liste(std::uint32_t t) const { return {dienstliste(), Mdns::Typ::ptr, false, t, Mdns::Ptr{typName()}}; }

// Asks for any record under the instance name and puts the proposed SRV and TXT in the authority
// section, where a tie-break looks for them. The flush bit is off because the name is not yet
// claimed.
Nachricht MdnsAntworter::probe() const {
  Nachricht n;
  n.fragen.push_back(Mdns::Frage{instanzName(), Mdns::Typ::any, false});
  n.behoerde = {srv(ttl, false), txtEintrag(ttl, false)};
  return n;
}

Nachricht MdnsAntworter::ankuendigung() const {
  Nachricht n;
  n.antwort = true;
  n.massgeblich = true;
  n.antworten = {ptr(ttl), srv(ttl), txtEintrag(ttl), liste(ttl)};
  return n;
}

// TTL 0 tells receivers to drop the records. The dienstliste entry is left out, since it names
// only the type, which other instances may still offer.
Nachricht MdnsAntworter::abschied() const {
  Nachricht n;
  n.antwort = true;
  n.massgeblich = true;
  n.antworten = {ptr(0), srv(0), txtEintrag(0)};
  return n;
}

// Gathers the records asked for, minus those the query already lists as known. One PTR makes the
// whole answer shared, even if it also carries SRV or TXT.
std::optional<MdnsAntworter::Antwort> MdnsAntworter::antwort(const Nachricht& frage) const {
  if (frage.antwort) return std::nullopt;
  const auto tName = typName();
  const auto iName = instanzName();
  std::vector<Eintrag> antworten;
  std::vector<Eintrag> kandidaten;
  bool geteilt = false;
  for (const auto& f : frage.fragen) {
    const bool ptrOderAny = f.typ == Mdns::Typ::ptr || f.typ == Mdns::Typ::any;
    if (Mdns::gleich(f.name, tName) && ptrOderAny) {
      const auto e = ptr(ttl);
      if (bekannt(e, frage)) continue;
      geteilt = true;
      fuegeAn(antworten, e);
      kandidaten = {srv(ttl), txtEintrag(ttl)};
    } else if (Mdns::gleich(f.name, iName)) {
      if (f.typ == Mdns::Typ::srv || f.typ == Mdns::Typ::any) {
        const auto e = srv(ttl);
        if (!bekannt(e, frage)) fuegeAn(antworten, e);
      }
      if (f.typ == Mdns::Typ::txt || f.typ == Mdns::Typ::any) {
        const auto e = txtEintrag(ttl);
        if (!bekannt(e, frage)) fuegeAn(antworten, e);
      }
    } else if (Mdns::gleich(f.name, dienstliste()) && ptrOderAny) {
      const auto e = liste(ttl);
      if (bekannt(e, frage)) continue;
      geteilt = true;
      fuegeAn(antworten, e);
    }
  }
  if (antworten.empty()) return std::nullopt;
  Antwort a;
  a.nachricht.antwort = true;
  a.nachricht.massgeblich = true;
  a.nachricht.antworten = antworten;
  // A query for both the type and the instance may have put SRV or TXT into the answers already;
  // they are not repeated here.
  for (const auto& k : kandidaten) {
    if (std::find(antworten.begin(), antworten.end(), k) == antworten.end()) a.nachricht.zusatz.push_back(k);
  }
  a.geteilt = geteilt;
  return a;
}

// A known answer counts only with at least half the lifetime left: for ttl 120, a listed 60
// suppresses the record and 59 does not, so the asker gets a refresh before its copy expires.
bool MdnsAntworter::bekannt(const Eintrag& eintrag, const Nachricht& nachricht) {
  return std::any_of(nachricht.antworten.begin(), nachricht.antworten.end(), [&](const Eintrag& k) {
    return k.typ == eintrag.typ && Mdns::gleich(k.name, eintrag.name) && gleicheDaten(k.daten, eintrag.daten) &&
           k.ttl >= eintrag.ttl / 2;
  });
}

bool MdnsAntworter::gleicheDaten(const Mdns::Daten& a, const Mdns::Daten& b) {
  // The std::get calls below would throw if the alternatives differed.
  if (a.index() != b.index()) return false;
  return std::visit(Trelvani::Overloaded{
                        [&](const Mdns::Ptr& p) { return Mdns::gleich(p.ziel, std::get<Mdns::Ptr>(b).ziel); },
                        [&](const Mdns::Srv& s) {
                          const auto& o = std::get<Mdns::Srv>(b);
                          return s.vorrang == o.vorrang && s.gewicht == o.gewicht && s.port == o.port &&
                                 Mdns::gleich(s.ziel, o.ziel);
                        },
                        [&](const Mdns::Txt& t) { return t == std::get<Mdns::Txt>(b); },
                        [&](const Mdns::Roh& r) { return r == std::get<Mdns::Roh>(b); },
                    },
                    a);
}

// Finds an SRV or TXT under the own instance name whose data differs from ours. An own
// announcement heard back carries equal data and so is no conflict.
bool MdnsAntworter::streit(const Nachricht& nachricht) const {
  if (!nachricht.antwort) return false;
  const auto iName = instanzName();
  const auto eigeneTxt = txtDaten();
  const auto pruefe = [&](const Eintrag& e) {
    // TTL 0 is a goodbye, which gives up the name instead of claiming it.
    if (e.ttl == 0 || !Mdns::gleich(e.name, iName)) return false;
    if (e.typ == Mdns::Typ::txt) {
      const auto* t = std::get_if<Mdns::Txt>(&e.daten);
      return t == nullptr || *t != eigeneTxt;
    }
    if (e.typ == Mdns::Typ::srv) {
      const auto* s = std::get_if<Mdns::Srv>(&e.daten);
      // The two zeros repeat priority and weight from srvDaten and must change along with it.
      return s == nullptr || s->vorrang != 0 || s->gewicht != 0 || s->port != port ||
             !Mdns::gleich(s->ziel, rechnerName());
    }
    return false;
  };
  return std::any_of(nachricht.antworten.begin(), nachricht.antworten.end(), pruefe) ||
         std::any_of(nachricht.zusatz.begin(), nachricht.zusatz.end(), pruefe);
}

// Breaks the tie when two hosts probe for one name at once. The sorted records are compared pair
// by pair, and the greater side wins at the first difference; the other host, comparing the same
// way, then finds that it has lost.
MdnsAntworter::Probenvergleich MdnsAntworter::probenvergleich(const Nachricht& nachricht) const {
  if (nachricht.antwort) return Probenvergleich::keinStreit;
  const auto iName = instanzName();
  if (std::none_of(nachricht.fragen.begin(), nachricht.fragen.end(),
                   [&](const Mdns::Frage& f) { return Mdns::gleich(f.name, iName); })) {
    return Probenvergleich::keinStreit;
  }
  std::vector<Eintrag> ihre;
  for (const auto& e : nachricht.behoerde) {
    if (Mdns::gleich(e.name, iName)) ihre.push_back(e);
  }
  const auto sie = geordnet(ihre);
  const auto wir = geordnet(probe().behoerde);
  if (sie.empty()) return Probenvergleich::keinStreit;
  for (std::size_t i = 0; i < std::min(sie.size(), wir.size()); ++i) {
    if (wir[i] == sie[i]) continue;
    return wir[i] > sie[i] ? Probenvergleich::gewonnen : Probenvergleich::verloren;
  }
  // Equal lists are no conflict, as with an own probe heard back. If one list is just the start of
  // the other, the longer one wins.
  if (wir.size() == sie.size()) return Probenvergleich::keinStreit;
  return wir.size() > sie.size() ? Probenvergleich::gewonnen : Probenvergleich::verloren;
}

// A versuch below 2 counts as 2, so Kern first becomes Kern (2). An existing suffix is not
// removed: Kern (2) with 3 gives Kern (2) (3), so pass the name without one.
std::string MdnsAntworter::naechsterName(const std::string& name, int versuch) {
  const int n = std::max(versuch, 2);
  const std::string anhang = " (" + std::to_string(n) + ")";
  std::string basis = WerbungRegel::dienstname(name).value_or("");
  if (basis.size() + anhang.size() > WerbungRegel::teilLaenge) {
    // Drops whole characters from the end so that no UTF-8 sequence is cut. With a limit of 63, a
    // 63-byte ASCII name shrinks to 59 to make room for the 4 bytes of the suffix.
    const auto zeichen = TrelvaniWindowsRegeln::Unicode::zeichen(basis);
    std::size_t laenge = basis.size();
    for (auto z = zeichen.rbegin(); z != zeichen.rend() && laenge + anhang.size() > WerbungRegel::teilLaenge; ++z) {
      laenge -= z->size();
    }
    basis.resize(laenge);
  }
  while (!basis.empty() && (basis.back() == ' ' || basis.back() == '\t')) basis.pop_back();
  const std::string kandidat = basis.empty() ? anhang.substr(1) : basis + anhang;
  return WerbungRegel::dienstname(kandidat).value_or(kandidat);
}

bool MdnsAntworter::istEchterTyp(const std::string& typ) {
  const auto k = Trelvani::Text::lowercased(typ);
  const auto& echte = echteTypen();
  return std::find(echte.begin(), echte.end(), k) != echte.end();
}

}  // namespace TrelvaniWindowsWerbung
