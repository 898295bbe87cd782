/*
 * The identity file is tested in both directions: urteile turns found bytes into a verdict, and
 * kodiert writes a file that urteile must read back as equal. Each verdict leads through folge()
 * to what the start does next: open, create, set aside and create, or refuse. sicherungsname
 * supplies the name for a file set aside. Everything works on bytes in memory and a fixed time, so
 * no disk, clock or key protection is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TrelvaniWindowsRegeln/Identitaet/Identitaetsdatei.h"

using TrelvaniWindowsRegeln::Identitaetsdatei;
using Trelvani::Crypto::Bytes;
using Urteil = Identitaetsdatei::Urteil;
using namespace std::chrono;

namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

const std::string kPEM = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
// The same moment as the "erzeugt" text in datei(), in UTC.
const Identitaetsdatei::Zeit kZeit = sys_days{year{2026} / 3 / 5} + hours{7} + minutes{8} + seconds{9};

// A version-1 file with one field replaced (or removed with an empty value).
std::string datei(const std::string& feld = "", const std::string& wert = "") {
  // The values are raw JSON, so strings bring their own quotes. That lets a case change the type
  // as well: datei("name", "7") writes a number.
  std::vector<std::pair<std::string, std::string>> felder = {
      {"version", "1"},        {"name", "\"Trelvani PC\""},          {"erzeugt", "\"2026-03-05T07:08:09Z\""},
      {"schutz", "\"dpapi-user\""}, {"zertifikat", "\"-----BEGIN CERTIFICATE-----\\nMIIB\\n\""},
      {"schluessel", "\"AQID\""}};
  std::string text = "{";
  for (auto& [k, v] : felder) {
    if (k == feld) v = wert;
    // Skipping comes before the comma, so a removed field leaves no double comma behind.
    if (v.empty()) continue;
    // A length of 1 is just the opening brace, where no comma may follow.
    if (text.size() > 1) text += ",";
    text += "\"" + k + "\": " + v;
  }
  return text + "}";
}

}  // namespace

TEST(Identitaetsdatei, VerdictOnWhatWasFound) {
  // The checks go from coarse to fine: present, not empty, an object with an integer version, a
  // known version, then the fields. The version 18446744073709551615 does not fit a signed 64-bit
  // number and counts as no-json, while 0 and -3 are readable but not valid. The key must be
  // strict Base64: no line breaks or spaces, full groups of four, padding only at the end, and not
  // empty.
  const std::vector<std::pair<std::optional<std::string>, Urteil>> faelle = {
      {std::nullopt, {Urteil::Fehlt{}}},
      {"", {Urteil::Unlesbar{"empty"}}},
      {"{\"version\": 2}", {Urteil::ZuNeu{2}}},  // newer: recognised from the header alone
      {"{\"version\": 7, \"schutz\": 5}", {Urteil::ZuNeu{7}}},
      {"{\"version\": 0}", {Urteil::Unlesbar{"version"}}},
      {"{\"version\": -3}", {Urteil::Unlesbar{"version"}}},
      {"[1, 2]", {Urteil::Unlesbar{"no-json"}}},
      {"{\"name\": \"x\"}", {Urteil::Unlesbar{"no-json"}}},
      {"{\"version\": \"1\"}", {Urteil::Unlesbar{"no-json"}}},
      {"{\"version\": 1.5}", {Urteil::Unlesbar{"no-json"}}},
      {"{\"version\": 18446744073709551615}", {Urteil::Unlesbar{"no-json"}}},
      {"{\"version\": 1", {Urteil::Unlesbar{"no-json"}}},
      {datei("zertifikat", ""), {Urteil::Unlesbar{"fields"}}},
      {datei("name", "7"), {Urteil::Unlesbar{"fields"}}},
      {datei("schutz", "\"DPAPI-USER\""), {Urteil::Unlesbar{"protection"}}},
      {datei("zertifikat", "\"-----BEGIN PUBLIC KEY-----\""), {Urteil::Unlesbar{"certificate"}}},
      {datei("schluessel", "\"AQID\\nBAUG\""), {Urteil::Unlesbar{"key"}}},
      {datei("schluessel", "\"AQ ID\""), {Urteil::Unlesbar{"key"}}},
      {datei("schluessel", "\"AQI\""), {Urteil::Unlesbar{"key"}}},
      {datei("schluessel", "\"A=ID\""), {Urteil::Unlesbar{"key"}}},
      {datei("schluessel", "\"\""), {Urteil::Unlesbar{"key"}}},
  };
  for (const auto& [text, erwartet] : faelle) {
    SCOPED_TRACE(text.value_or("<none>"));
    // No file and an empty file are different inputs: the first is nullopt and leads to Fehlt, the
    // second to Unlesbar.
    const auto urteil = Identitaetsdatei::urteile(text ? std::optional<Bytes>(bytes(*text)) : std::nullopt);
    EXPECT_EQ(urteil, erwartet);
  }

  // Unknown keys are ignored, key order and whitespace are free.
  const auto lesbar = Identitaetsdatei::urteile(bytes("\n { \"extra\": [1], " + datei().substr(1)));
  const auto* gut = std::get_if<Urteil::Lesbar>(&lesbar.wert);
  // get_if gives null for another verdict, and the lines below dereference it, so the test has to
  // stop here.
  ASSERT_NE(gut, nullptr);
  // "AQID" is Base64 for the bytes 1, 2, 3.
  EXPECT_EQ(gut->versiegelt, (Bytes{1, 2, 3}));
  EXPECT_EQ(gut->datei.name, "Trelvani PC");
  EXPECT_EQ(lesbar.folge(), Identitaetsdatei::Folge::oeffnen);
}

TEST(Identitaetsdatei, WhatEachVerdictMeansForTheStart) {
  // A file from a newer version stops the start instead of being set aside, so its identity is not
  // replaced. An unreadable one is saved before a new one is created.
  EXPECT_EQ(Urteil{Urteil::Fehlt{}}.folge(), Identitaetsdatei::Folge::erzeugen);
  EXPECT_EQ(Urteil{Urteil::ZuNeu{2}}.folge(), Identitaetsdatei::Folge::nichtStarten);
  EXPECT_EQ(Urteil{Urteil::Unlesbar{"key"}}.folge(), Identitaetsdatei::Folge::sichernDannErzeugen);
}

TEST(Identitaetsdatei, EncodesSortedAndReadsItsOwnOutputBack) {
  // Contains 0x00 and bytes that are not valid UTF-8, so it survives in JSON only through Base64.
  const Bytes siegel = {0xFF, 0x00, 0x10, 0x80, 0x7F};
  // The 700 milliseconds must vanish, because the stored time has whole seconds.
  const Identitaetsdatei neu("Trelvani PC", kZeit + milliseconds(700), bytes(kPEM), siegel);
  EXPECT_EQ(neu.erzeugt, "2026-03-05T07:08:09Z");
  EXPECT_EQ(neu.schutz, "dpapi-user");
  EXPECT_EQ(neu.versiegelterSchluessel(), siegel);
  EXPECT_EQ(neu.zertifikatPEM(), bytes(kPEM));

  const auto kodiert = neu.kodiert();
  ASSERT_TRUE(kodiert);
  const std::string text(kodiert->begin(), kodiert->end());
  std::vector<std::size_t> stellen;
  for (const char* k : {"\"erzeugt\"", "\"name\"", "\"schluessel\"", "\"schutz\"", "\"version\"", "\"zertifikat\""}) {
    stellen.push_back(text.find(k));
    // Needed besides the order check: npos is the largest value, so a missing last key would still
    // look sorted.
    EXPECT_NE(stellen.back(), std::string::npos) << k;
  }
  EXPECT_TRUE(std::is_sorted(stellen.begin(), stellen.end()));
  EXPECT_NE(text.find("CERTIFICATE-----\\nMIIB"), std::string::npos);  // line breaks escaped
  EXPECT_NE(text.find("\n  \"name\""), std::string::npos);             // one key per line

  EXPECT_EQ(Identitaetsdatei::urteile(*kodiert), (Urteil{Urteil::Lesbar{neu, siegel}}));

  // Invalid UTF-8 in the certificate becomes U+FFFD; a name that is not text cannot be encoded.
  const Identitaetsdatei kaputt("PC", kZeit, bytes(kPEM + "\xFF"), siegel);
  EXPECT_EQ(kaputt.zertifikat, kPEM + "\xEF\xBF\xBD");
  // 0xC3 starts a two-byte character that never ends. For the name this is an error, not a
  // replacement.
  EXPECT_FALSE(Identitaetsdatei("\xC3", kZeit, bytes(kPEM), siegel).kodiert());
}

TEST(Identitaetsdatei, SetAsideNames) {
  // The stamp goes before the last extension, so "a.b.json" keeps "a.b" together, and without an
  // extension it goes at the end. Number 0 adds nothing; higher ones tell apart files set aside in
  // the same second.
  const std::vector<std::tuple<std::string, int, std::string>> faelle = {
      {"identitaet.json", 0, "identitaet.unlesbar-20260305T070809Z.json"},
      {"identitaet.json", 2, "identitaet.unlesbar-20260305T070809Z-2.json"},
      {"vertrauen.json", 1, "vertrauen.unlesbar-20260305T070809Z-1.json"},
      {"daten", 0, "daten.unlesbar-20260305T070809Z"},
      {"a.b.json", 0, "a.b.unlesbar-20260305T070809Z.json"},
  };
  for (const auto& [name, nummer, erwartet] : faelle) {
    EXPECT_EQ(Identitaetsdatei::sicherungsname(name, kZeit, nummer), erwartet);
  }
}
