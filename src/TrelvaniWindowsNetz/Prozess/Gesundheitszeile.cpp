/*
 * Formats one snapshot of the client's state as named log fields. felder does the whole job and
 * takes its words for state and input from phase and eingabe; nothing is kept between calls, so
 * equal snapshots give equal lines.
 */
#include "TrelvaniWindowsNetz/Prozess/Gesundheitszeile.h"

#include <cstdio>

namespace TrelvaniWindowsNetz {

namespace {

using TrelvaniLeitung::Protokoll::bit;
using TrelvaniLeitung::Protokoll::zahl;

}  // namespace

std::string Gesundheitszeile::eingabe(bool bereit, bool gehalten) {
  // bereit is asked first: in the logging mode gehalten has no influence on the word.
  if (!bereit) return "none";
  return gehalten ? "held" : "ready";
}

std::string Gesundheitszeile::phase(TrelvaniLeitung::ClientSitzung::Phase phase) {
  using P = TrelvaniLeitung::ClientSitzung::Phase;
  switch (phase) {
    case P::hello: return "hello";
    case P::kopplung: return "kopplung";
    case P::betrieb: return "betrieb";
    case P::beendet: return "beendet";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new phase lacks its case.
  return "beendet";
}

TrelvaniLeitung::Protokoll::Felder Gesundheitszeile::felder(const Stand& s) {
  const auto anzahl = [&](const char* art) {
    // The snapshot is const and a kind that was never counted has no entry, so a missing one is
    // written as 0.
    const auto it = s.senke.find(art);
    return zahl(it == s.senke.end() ? 0 : it->second);
  };
  char pos[64];
  // Rounded to whole points: 960.4 and 540 give "960,540".
  std::snprintf(pos, sizeof pos, "%.0f,%.0f", s.zeiger.x, s.zeiger.y);
  const auto& u = s.udp;
  const auto& t = s.transport;
  // Without a session the line keeps the same fields, with "idle", "-" and 0 in them; each access
  // to the optional is guarded by its own test.
  return {{"state", s.sitzung ? phase(s.sitzung->phase) : "idle"},
          {"peer", s.sitzung ? s.sitzung->gegenName : "-"},
          {"focus", bit(s.sitzung && s.sitzung->fokus)},
          {"udpOpened", zahl(u.geoeffnet)},
          {"echoRx", zahl(u.echoAnfragen)},
          {"udpEvents", zahl(u.ereignisse)},
          {"udpDrops", zahl(u.verworfen)},
          {"udpBadType", zahl(u.falscherTyp)},
          {"udpRxDrops", zahl(s.udpEmpfangVerworfen)},
          {"udpRxIcmp", zahl(s.udpIcmp)},
          {"moves", anzahl("move")},
          {"keys", anzahl("key")},
          {"buttons", anzahl("button")},
          {"accepted", zahl(s.angenommen)},
          {"rejected", zahl(s.abgewiesen)},
          {"pinRejected", zahl(s.pinAbgewiesen)},
          {"hb", zahl(s.sitzung ? s.sitzung->lebenszeichen : 0)},
          {"pos", pos},
          {"input", eingabe(s.eingabeBereit, s.eingabeGehalten)},
          {"advertised", s.beworben},
          {"relisten", zahl(s.lauscherNeu)},
          {"udpReopen", zahl(s.udpNeu)},
          {"sleeps", zahl(t.schlaf)},
          {"wakes", zahl(t.wach)},
          {"netChanges", zahl(t.netz)},
          {"transportDrops", zahl(t.verworfen)},
          {"mainStalls", zahl(t.haenger)}};
}

}  // namespace TrelvaniWindowsNetz
