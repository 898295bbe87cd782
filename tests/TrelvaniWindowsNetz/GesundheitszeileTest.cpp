// The health line's fields from a snapshot of the counters.
#include <gtest/gtest.h>

#include "TrelvaniWindowsNetz/Prozess/Gesundheitszeile.h"

namespace {

using TrelvaniWindowsNetz::Gesundheitszeile;
using Phase = TrelvaniLeitung::ClientSitzung::Phase;
using Felder = TrelvaniLeitung::Protokoll::Felder;

}  // namespace

TEST(Gesundheitszeile, WithoutSessionOrTransportWatchWritesThePlaceholders) {
  // The whole map is compared, so a new field must be added here too. Counters without a source
  // read "0", missing texts "-", and the state without a session is "idle".
  const Felder erwartet{{"state", "idle"},   {"peer", "-"},       {"focus", "0"},        {"udpOpened", "0"},
                        {"echoRx", "0"},     {"udpEvents", "0"},  {"udpDrops", "0"},     {"udpBadType", "0"},
                        {"udpRxDrops", "0"},   {"udpRxIcmp", "0"},
                        {"moves", "0"},      {"keys", "0"},       {"buttons", "0"},      {"accepted", "0"},
                        {"rejected", "0"},   {"pinRejected", "0"}, {"hb", "0"},         {"pos", "0,0"},        {"input", "none"},
                        {"advertised", "-"}, {"relisten", "0"},   {"udpReopen", "0"},    {"sleeps", "0"},
                        {"wakes", "0"},      {"netChanges", "0"}, {"transportDrops", "0"}, {"mainStalls", "0"}};
  EXPECT_EQ(Gesundheitszeile::felder({}), erwartet);
}

// Nearly every number is used once, so two swapped fields show up as a wrong value instead of
// passing by chance.
TEST(Gesundheitszeile, EachCounterLandsInItsOwnField) {
  Gesundheitszeile::Stand s;
  s.sitzung = Gesundheitszeile::Sitzung{Phase::betrieb, "mac-mini", true, 7};
  // Filled by position: 11 to 15 become udpOpened, echoRx, udpEvents, udpDrops and udpBadType.
  // udpRxDrops is a separate count, set below to 43.
  s.udp = {11, 12, 13, 14, 15};
  // The counts are looked up by name. "scroll" has no field in the line, so 99 must not turn up
  // anywhere.
  s.senke = {{"move", 21}, {"key", 22}, {"button", 23}, {"scroll", 99}};
  // Rounded to the nearest whole number, not cut off: 100.4 gives 100 and 199.6 gives 200.
  s.zeiger = {100.4, 199.6};
  s.eingabeBereit = true;
  s.angenommen = 31;
  s.abgewiesen = 32;
  s.pinAbgewiesen = 33;
  s.beworben = "1";
  s.lauscherNeu = 41;
  s.udpNeu = 42;
  s.udpEmpfangVerworfen = 43;
  s.udpIcmp = 44;
  // By position again: sleeps, wakes, netChanges, transportDrops, mainStalls.
  s.transport = {51, 52, 53, 54, 55};
  const auto f = Gesundheitszeile::felder(s);
  const std::vector<std::pair<const char*, const char*>> faelle{
      {"state", "betrieb"},  {"peer", "mac-mini"},  {"focus", "1"},       {"hb", "7"},
      {"udpOpened", "11"},   {"echoRx", "12"},      {"udpEvents", "13"},  {"udpDrops", "14"},
      {"udpBadType", "15"},  {"udpRxDrops", "43"}, {"udpRxIcmp", "44"}, {"moves", "21"},       {"keys", "22"},       {"buttons", "23"},
      {"pos", "100,200"},    {"input", "ready"},    {"accepted", "31"},   {"rejected", "32"},   {"pinRejected", "33"},
      {"advertised", "1"},   {"relisten", "41"},    {"udpReopen", "42"},  {"sleeps", "51"},
      {"wakes", "52"},       {"netChanges", "53"},  {"transportDrops", "54"}, {"mainStalls", "55"}};
  // The loop below looks only at the fields it lists, so an extra one would go unnoticed without
  // this size check.
  EXPECT_EQ(f.size(), faelle.size()) << "no field beyond the line's own";
  for (const auto& [feld, wert] : faelle) EXPECT_EQ(f.at(feld), wert) << feld;
}

// "idle" is not among these texts, because it stands for a missing session and not for a phase.
TEST(Gesundheitszeile, PhasesByTheirCaseNames) {
  for (const auto& [phase, text] : std::vector<std::pair<Phase, std::string>>{
           {Phase::hello, "hello"}, {Phase::kopplung, "kopplung"}, {Phase::betrieb, "betrieb"}, {Phase::beendet, "beendet"}}) {
    Gesundheitszeile::Stand s;
    s.sitzung = Gesundheitszeile::Sitzung{phase, "h", false, 0};
    EXPECT_EQ(Gesundheitszeile::felder(s).at("state"), text);
  }
}
