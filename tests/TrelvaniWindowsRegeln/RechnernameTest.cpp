/*
 * The names of the computer are derived here: the one it announces, the ones it recognises as its
 * own, and its NetBIOS form. They share two steps, taking the first label of a host name and
 * cutting without splitting a visible character. The announced name also carries its source, so
 * callers can see whether it came from DNS, was shortened, or is a substitute. Inputs are plain
 * strings; the machine's real name is not asked for.
 */
#include "TrelvaniWindowsRegeln/Namen/Rechnername.h"

#include <gtest/gtest.h>

namespace R = TrelvaniWindowsRegeln::Rechnername;
using R::Quelle;

TEST(Rechnername, AnnouncedName) {
  struct Fall {
    std::string dns;
    std::optional<std::string> netbios;
    R::Meldename erwartet;
  };
  const std::string a63(63, 'a');
  // 61 ASCII bytes, then "ä" (two bytes) on bytes 62 and 63, then one more.
  const std::string grenze = std::string(62, 'b') + "\xC3\xA4" + "c";
  // A name may have 63 bytes. In grenze the 62 letters leave one byte for a two-byte character, so
  // the cut falls back to 62. The sources are tried in turn: DNS, NetBIOS, then the given
  // substitute. ".example" has an empty first label and so counts as no DNS name.
  const std::vector<Fall> faelle = {
      {"  Buero-PC.example.org ", std::nullopt, {"Buero-PC", Quelle::dns}},
      {a63, std::nullopt, {a63, Quelle::dns}},
      {a63 + "a.lan", std::nullopt, {a63, Quelle::dnsGekuerzt}},
      {grenze, std::nullopt, {std::string(62, 'b'), Quelle::dnsGekuerzt}},
      {"", std::string("BUERO"), {"BUERO", Quelle::netbios}},
      {".example", std::string(" BUERO.x"), {"BUERO", Quelle::netbios}},
      {"", std::string(""), {"windows-pc", Quelle::ersatz}},
      {"\t\n", std::nullopt, {"windows-pc", Quelle::ersatz}},
  };
  for (const auto& f : faelle) EXPECT_EQ(R::meldename(f.dns, f.netbios, "windows-pc"), f.erwartet) << f.dns;
}

TEST(Rechnername, FirstLabelAndByteCut) {
  EXPECT_EQ(R::ersterTeil(".example"), "");
  EXPECT_EQ(R::ersterTeil("buero."), "buero");
  // The length 9 is given explicitly, since the literal would otherwise end at its first null.
  // Nulls are trimmed like spaces.
  EXPECT_EQ(R::ersterTeil(std::string("\0 buero \0", 9)), "buero");
  EXPECT_EQ(R::aufByte("abc", 0), "");
  EXPECT_EQ(R::aufByte("abc", 10), "abc");
  // "e" with a combining acute accent is one character of three bytes.
  EXPECT_EQ(R::aufByte("ae\xCC\x81x", 2), "a");
  EXPECT_EQ(R::aufByte("ae\xCC\x81x", 4), "ae\xCC\x81");
  // A family emoji joined by zero-width joiners is never split.
  const std::string familie = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // The family takes 4 + 3 + 4 = 11 bytes. Eight bytes would hold the first person and the joiner,
  // but the whole group goes.
  EXPECT_EQ(R::aufByte("x" + familie, 8), "x");
  EXPECT_EQ(R::aufByte("x" + familie, 12), "x" + familie);
}

TEST(Rechnername, OwnNames) {
  // The order is the name, its .local form, NetBIOS, then the further names; "buero" at the end is
  // a duplicate and is dropped.
  EXPECT_EQ(R::eigeneNamen("buero", std::string("buero-2"), {"192.168.1.5", "buero"}),
            (std::vector<std::string>{"buero", "buero.local", "buero-2", "192.168.1.5"}));
  EXPECT_EQ(R::eigeneNamen("buero.local", std::nullopt, {}), (std::vector<std::string>{"buero.local", "buero"}));
  EXPECT_EQ(R::eigeneNamen("", std::string(""), {""}), (std::vector<std::string>{".local"}));
  // Each own name is combined with the three kinds of link, in lower case.
  EXPECT_EQ(R::eigeneKennungsquellen("Buero", std::nullopt, {}),
            (std::vector<std::string>{"buero-lan", "buero-awdl", "buero-bluetooth", "buero.local-lan",
                                      "buero.local-awdl", "buero.local-bluetooth"}));
  EXPECT_EQ(R::kennungsquelle("Büro", std::nullopt), "büro");
}

TEST(Rechnername, NetbiosForm) {
  // Only the first label counts, cut to 15 characters and in upper case.
  EXPECT_EQ(R::netbios("studio-pc-with-a-long-name.lan"), "STUDIO-PC-WITH-");
  EXPECT_TRUE(R::netbiosWeichtAb("studio-pc-with-a-long-name"));
  // A different case or a domain behind the name is no deviation; only the cut above is.
  EXPECT_FALSE(R::netbiosWeichtAb("Buero.example"));
  EXPECT_EQ(R::netbios("büro"), "BÜRO");
}

TEST(Rechnername, SourceTexts) {
  for (Quelle q : {Quelle::dns, Quelle::dnsGekuerzt, Quelle::netbios, Quelle::ersatz}) {
    // Both directions must know the same texts, so a new source needs an entry in each.
    EXPECT_EQ(R::quelle(R::text(q)), q);
  }
  EXPECT_EQ(R::text(Quelle::dnsGekuerzt), "dns-gekuerzt");
  EXPECT_FALSE(R::quelle("DNS"));
}

// The byte cut and the NetBIOS form keep whole characters, of every kind,
// and a broken UTF-8 sequence counts as one character.
TEST(Rechnername, CutsKeepWholeCharacters) {
  const std::string akut = "e\xCC\x81";
  const std::string familie = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  const std::string flaggen = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB";  // D E, then F alone
  // Limits are in bytes. Two regional indicators form one flag of 8 bytes, so 11 bytes still give
  // just the first flag, and the lone third one needs all 12. The broken sequence E2 82 stays
  // together as well: 3 bytes drop it, 4 keep it.
  const struct {
    std::string text;
    std::size_t hoechstens;
    std::string erwartet;
  } faelle[] = {
      {std::string(62, 'a') + akut, 63, std::string(62, 'a')},
      {std::string(60, 'a') + akut, 63, std::string(60, 'a') + akut},
      {std::string(52, 'a') + familie, 62, std::string(52, 'a')},
      {std::string(52, 'a') + familie, 63, std::string(52, 'a') + familie},
      {flaggen, 8, flaggen.substr(0, 8)},
      {flaggen, 11, flaggen.substr(0, 8)},
      {flaggen, 12, flaggen},
      {"pc\xFF" "x", 3, "pc\xFF"},
      {"pc\xE2\x82" "x", 3, "pc"},
      {"pc\xE2\x82" "x", 4, "pc\xE2\x82"},
  };
  for (const auto& f : faelle) EXPECT_EQ(R::aufByte(f.text, f.hoechstens), f.erwartet) << f.text << " " << f.hoechstens;

  // Here the limit is 15 characters, not bytes: 14 letters plus the accented one are 17 bytes and
  // fit, and the "b" is the 16th character.
  EXPECT_EQ(R::netbios(std::string(14, 'a') + akut + "b"), std::string(14, 'A') + "E\xCC\x81");
  EXPECT_EQ(R::netbios(std::string(14, 'a') + familie + "b"), std::string(14, 'A') + familie);
  EXPECT_EQ(R::netbios(std::string(20, 'a')), std::string(15, 'A'));
}
