#include "TrelvaniWindowsNetz/Speicher/Adressablage.h"

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Datenordner.h"

using namespace TrelvaniWindowsNetz;
using Datenordner::lies;
using Datenordner::schreibe;
namespace fs = std::filesystem;

namespace {

class Adressen : public Datenordner::Test {
 protected:
  fs::path datei() const { return in(Adressablage::dateiname); }
  // Writes `inhalt` as the only file of the folder and loads it: the file
  // must be set aside as it was, nothing read from it, a new one writable.
  void istBeiseite(const std::string& inhalt) {
    std::error_code egal;
    for (const auto& n : dateien()) fs::remove(in(n), egal);
    schreibe(datei(), inhalt);
    const auto geladen = Adressablage::lade(ordner);
    EXPECT_EQ(geladen.zustand, "set-aside");
    EXPECT_TRUE(geladen.schreibbar);
    EXPECT_TRUE(geladen.eintraege.empty());
    const auto namen = dateien();
    ASSERT_EQ(namen.size(), 1u);
    EXPECT_EQ(namen[0].rfind("vertrauen-adressen.unlesbar-", 0), 0u) << namen[0];
    EXPECT_EQ(namen[0].substr(namen[0].size() - 5), ".json");
    EXPECT_EQ(lies(in(namen[0])), inhalt);
    EXPECT_EQ(geladen.beiseite, namen[0]);
  }
};

Trelvani::Crypto::Bytes bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string pin(char z) { return std::string(64, z); }

}  // namespace

TEST_F(Adressen, KeepsTheNewestAddressesAcrossALoad) {
  EXPECT_EQ(Adressablage::lade(ordner).zustand, "missing");
  EXPECT_TRUE(Adressablage::lade(ordner).schreibbar);
  std::vector<Adressablage::Eintrag> viele;
  for (int i = 0; i < 70; ++i) viele.push_back({"192.0.2." + std::to_string(i), {pin('a')}});
  viele.push_back({"2001:db8::7", {pin('b')}});
  ASSERT_TRUE(Adressablage::speichere(ordner, viele));
  const auto geladen = Adressablage::lade(ordner);
  EXPECT_EQ(geladen.zustand, "ok");
  ASSERT_EQ(geladen.eintraege.size(), Adressablage::grenze);
  EXPECT_EQ(geladen.eintraege.front().adresse, "192.0.2.0");
  EXPECT_EQ(geladen.eintraege.back().adresse, "192.0.2.63");
  EXPECT_EQ(dateien(), std::vector<std::string>{Adressablage::dateiname});
#ifndef _WIN32
  EXPECT_EQ(fs::status(datei()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// A host on IPv6 link-local comes with its zone; the address must read back
// as it was kept, zone and pins and all, or the host loses its kept slots
// at every restart.
TEST_F(Adressen, ARoundTripKeepsZonesAndPins) {
  const std::vector<Adressablage::Eintrag> eintraege = {
      {"fe80::1%lo", {pin('a')}},
      {"fe80::1c2b:3aff:fe4d:5e6f%3", {pin('b'), pin('a')}},
      {"192.0.2.7", {}},
      {"::ffff:192.0.2.8", {pin('c')}},
  };
  ASSERT_TRUE(Adressablage::speichere(ordner, eintraege));
  const auto geladen = Adressablage::lade(ordner);
  EXPECT_EQ(geladen.zustand, "ok");
  EXPECT_EQ(geladen.eintraege, eintraege);
}

TEST_F(Adressen, DecodesOnlyItsOwnFormatAndSkipsEntriesThatAreNoAddress) {
  struct Fall {
    const char* inhalt;
    std::optional<std::vector<std::string>> adressen;
  };
  using V = std::vector<std::string>;
  for (const auto& f : std::vector<Fall>{
           {R"({"version":1,"adressen":["192.0.2.7","2001:db8::1"]})", V{"192.0.2.7", "2001:db8::1"}},
           {R"({"version":1,"adressen":["192.0.2.7",5,"host","fe80::1%3","",null,"::ffff:192.0.2.8","192.0.2.7"]})",
            V{"192.0.2.7", "fe80::1%3", "::ffff:192.0.2.8"}},
           {R"({"version":1,"adressen":["fe80::1%a b","fe80::1%","192.0.2.7%3"]})", V{}},
           {R"({"version":1,"adressen":[],"mehr":true})", V{}},
           {R"({"version":2,"adressen":["192.0.2.7"],"anders":{}})", V{"192.0.2.7"}},  // newer: as far as it reads
           {R"({"version":2,"liste":["192.0.2.7"]})", V{}},
           {R"({"version":0,"adressen":["192.0.2.7"]})", std::nullopt},
           {R"({"version":-1,"adressen":["192.0.2.7"]})", std::nullopt},
           {R"({"version":"1","adressen":["192.0.2.7"]})", std::nullopt},
           {R"({"adressen":["192.0.2.7"]})", std::nullopt},
           {R"({"version":1,"adressen":"192.0.2.7"})", std::nullopt},
           {R"(["192.0.2.7"])", std::nullopt},
           {R"({"version":1,"adressen":["192.0.2.7")", std::nullopt},
           {"", std::nullopt},
       }) {
    const auto inhalt = Adressablage::dekodiere(bytes(f.inhalt));
    std::optional<V> adressen;
    if (inhalt) {
      adressen.emplace();
      for (const auto& e : inhalt->eintraege) adressen->push_back(e.adresse);
    }
    EXPECT_EQ(adressen, f.adressen) << f.inhalt;
  }
}

// An older client's file names only addresses: they are read without pins.
// Pins read in lower case, each once.
TEST_F(Adressen, ReadsThePinsOfEachAddressAndAnOlderFileWithout) {
  using E = std::vector<Adressablage::Eintrag>;
  const std::string a = pin('a'), b = pin('b');
  std::string grossB = b;
  for (auto& z : grossB) z = static_cast<char>(std::toupper(static_cast<unsigned char>(z)));
  struct Fall {
    std::string inhalt;
    E eintraege;
  };
  for (const auto& f : std::vector<Fall>{
           {R"({"version":1,"adressen":["192.0.2.7","192.0.2.8"]})", E{{"192.0.2.7", {}}, {"192.0.2.8", {}}}},
           {R"({"version":1,"adressen":["192.0.2.7","192.0.2.8"],"pins":{"192.0.2.8":[")" + a + R"(",")" + grossB +
                R"(",")" + a + R"("],"192.0.2.9":[")" + b + R"("]}})",
            E{{"192.0.2.7", {}}, {"192.0.2.8", {a, b}}}},
           {R"({"version":1,"adressen":["192.0.2.7"],"pins":{}})", E{{"192.0.2.7", {}}}},
           // A newer version's pins are read as far as they read.
           {R"({"version":2,"adressen":["192.0.2.7","192.0.2.8"],"pins":{"192.0.2.7":["zz",7,")" + a +
                R"("],"192.0.2.8":")" + b + R"("}})",
            E{{"192.0.2.7", {a}}, {"192.0.2.8", {}}}},
           {R"({"version":2,"adressen":["192.0.2.7"],"pins":[")" + a + R"("]})", E{{"192.0.2.7", {}}}},
       }) {
    const auto inhalt = Adressablage::dekodiere(bytes(f.inhalt));
    ASSERT_TRUE(inhalt) << f.inhalt;
    EXPECT_EQ(inhalt->eintraege, f.eintraege) << f.inhalt;
  }
  // What an older client reads of the new form: every address under "adressen".
  const auto text = Adressablage::kodiere({{"192.0.2.7", {a}}, {"fe80::1%lo", {}}});
  const auto json = nlohmann::json::parse(text);
  EXPECT_EQ(json.at("version"), 1);
  EXPECT_EQ(json.at("adressen"), nlohmann::json::array({"192.0.2.7", "fe80::1%lo"}));
  EXPECT_EQ(json.at("pins"), (nlohmann::json{{"192.0.2.7", {a}}}));
}

// An undecodable file is moved aside, never overwritten; the next save
// writes a new one.
TEST_F(Adressen, AnUndecodableFileIsSetAside) {
  ASSERT_NO_FATAL_FAILURE(istBeiseite("{kaputt"));
  ASSERT_TRUE(Adressablage::speichere(ordner, {{"192.0.2.7", {}}}));
  EXPECT_EQ(Adressablage::lade(ordner).eintraege, (std::vector<Adressablage::Eintrag>{{"192.0.2.7", {}}}));
}

// Pins this version did not write are damage, not an older file: such a
// file is set aside like any other it cannot decode, so that the next write
// does not drop them unseen.
TEST_F(Adressen, AFileWithDamagedPinsIsSetAside) {
  const std::string a = pin('a');
  const std::string vorn = R"({"version":1,"adressen":["192.0.2.7","192.0.2.8"],"pins":)";
  for (const std::string& pins : std::vector<std::string>{
           R"([")" + a + R"("])",
           R"(")" + a + R"(")",
           "7",
           "null",
           "true",
           R"({"192.0.2.7":")" + a + R"("})",
           R"({"192.0.2.7":null})",
           R"({"192.0.2.7":{"pin":")" + a + R"("}})",
           R"({"192.0.2.7":[")" + a + R"("],"192.0.2.8":[")" + std::string(63, 'a') + R"("]})",
           R"({"192.0.2.7":[")" + a + R"(a"]})",
           R"({"192.0.2.7":[")" + std::string(63, 'a') + R"(g"]})",
           R"({"192.0.2.7":[")" + a + R"(",7]})",
           R"({"192.0.2.7":[null]})",
           R"({"192.0.2.9":["zz"]})",  // damage also where no address is kept
       }) {
    const std::string inhalt = vorn + pins + "}";
    SCOPED_TRACE(inhalt);
    EXPECT_FALSE(Adressablage::dekodiere(bytes(inhalt)));
    istBeiseite(inhalt);
  }
}

// A newer client's file is treated as the trust list treats its own: read
// as far as it reads, neither set aside nor written.
TEST_F(Adressen, ANewerVersionsFileIsReadAndKeptAsItIs) {
  const std::string inhalt = R"({"version":3,"adressen":["192.0.2.7"],"pins":{"192.0.2.7":[")" + pin('a') +
                             R"("]},"kuenftig":[1,2]})";
  for (const auto& text : {inhalt, std::string(R"({"version":3,"adressen":{"neu":1}})"),
                           std::string(R"({"version":9223372036854775808,"adressen":["192.0.2.7"]})"),
                           std::string(R"({"version":18446744073709551615,"adressen":[]})")}) {
    schreibe(datei(), text);
    const auto geladen = Adressablage::lade(ordner);
    EXPECT_EQ(geladen.zustand, "newer") << text;
    EXPECT_FALSE(geladen.schreibbar) << text;
    EXPECT_EQ(dateien(), std::vector<std::string>{Adressablage::dateiname}) << text;
    EXPECT_EQ(lies(datei()), text);
  }
  schreibe(datei(), inhalt);
  EXPECT_EQ(Adressablage::lade(ordner).eintraege, (std::vector<Adressablage::Eintrag>{{"192.0.2.7", {pin('a')}}}));
}
