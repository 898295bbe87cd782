#include "TrelvaniWindowsNetz/Speicher/Adressablage.h"

#include <filesystem>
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
};

Trelvani::Crypto::Bytes bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST_F(Adressen, KeepsTheNewestAddressesAcrossALoad) {
  EXPECT_EQ(Adressablage::lade(ordner).zustand, "missing");
  EXPECT_TRUE(Adressablage::lade(ordner).schreibbar);
  std::vector<std::string> viele;
  for (int i = 0; i < 70; ++i) viele.push_back("192.0.2." + std::to_string(i));
  viele.push_back("2001:db8::7");
  ASSERT_TRUE(Adressablage::speichere(ordner, viele));
  const auto geladen = Adressablage::lade(ordner);
  EXPECT_EQ(geladen.zustand, "ok");
  ASSERT_EQ(geladen.adressen.size(), Adressablage::grenze);
  EXPECT_EQ(geladen.adressen.front(), "192.0.2.0");
  EXPECT_EQ(geladen.adressen.back(), "192.0.2.63");
  EXPECT_EQ(dateien(), std::vector<std::string>{Adressablage::dateiname});
#ifndef _WIN32
  EXPECT_EQ(fs::status(datei()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(Adressen, DecodesOnlyItsOwnFormatAndSkipsEntriesThatAreNoAddress) {
  struct Fall {
    const char* inhalt;
    std::optional<std::vector<std::string>> adressen;
  };
  using V = std::vector<std::string>;
  for (const auto& f : std::vector<Fall>{
           {R"({"version":1,"adressen":["192.0.2.7","2001:db8::1"]})", V{"192.0.2.7", "2001:db8::1"}},
           {R"({"version":1,"adressen":["192.0.2.7",5,"host","fe80::1%3","",null,"::ffff:192.0.2.8"]})",
            V{"192.0.2.7", "::ffff:192.0.2.8"}},
           {R"({"version":1,"adressen":[],"mehr":true})", V{}},
           {R"({"version":2,"adressen":["192.0.2.7"]})", std::nullopt},
           {R"({"version":"1","adressen":["192.0.2.7"]})", std::nullopt},
           {R"({"adressen":["192.0.2.7"]})", std::nullopt},
           {R"({"version":1,"adressen":"192.0.2.7"})", std::nullopt},
           {R"(["192.0.2.7"])", std::nullopt},
           {R"({"version":1,"adressen":["192.0.2.7")", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(Adressablage::dekodiere(bytes(f.inhalt)), f.adressen) << f.inhalt;
  }
}

// An undecodable file is moved aside, never overwritten; the next save
// writes a new one.
TEST_F(Adressen, AnUndecodableFileIsSetAside) {
  schreibe(datei(), "{kaputt");
  const auto geladen = Adressablage::lade(ordner);
  EXPECT_EQ(geladen.zustand, "set-aside");
  EXPECT_TRUE(geladen.schreibbar);
  EXPECT_TRUE(geladen.adressen.empty());
  const auto namen = dateien();
  ASSERT_EQ(namen.size(), 1u);
  EXPECT_EQ(namen[0].rfind("vertrauen-adressen.unlesbar-", 0), 0u) << namen[0];
  EXPECT_EQ(namen[0].substr(namen[0].size() - 5), ".json");
  EXPECT_EQ(lies(in(namen[0])), "{kaputt");
  ASSERT_TRUE(Adressablage::speichere(ordner, {"192.0.2.7"}));
  EXPECT_EQ(Adressablage::lade(ordner).adressen, std::vector<std::string>{"192.0.2.7"});
}
