/*
 * The update check is tested from its parts up to the decision: version texts are parsed and
 * ordered, a feed entry is read from JSON, a download address is admitted or refused, and urteile
 * combines the three with the system's version. The parsers answer with an empty optional instead
 * of throwing, so bad input arrives in urteile as missing data and ends in a named verdict. No
 * network is involved; feed and addresses are literals.
 */
#include "TrelvaniWindowsRegeln/Aktualisierung/Aktualisierung.h"

#include <gtest/gtest.h>

using namespace TrelvaniWindowsRegeln;
namespace A = TrelvaniWindowsRegeln::Aktualisierung;
using U = Aktualisierungsurteil;

TEST(Programmversion, ReadingAndOrder) {
  const struct {
    const char* text;
    std::optional<std::string> normal;
  } faelle[] = {
      {" 1.4.0 ", "1.4.0"},   {"\t007.1\t", "7.1.0"}, {"1.2.3.4", "1.2.3"}, {"1.4.0\n", std::nullopt},
      {"v1.4", std::nullopt}, {"1..4", std::nullopt}, {"", std::nullopt},   {"1.2.3.4.5", std::nullopt},
      {"1234567890", std::nullopt}, {"1.-2", std::nullopt}, {"1.\xd9\xa3", std::nullopt}, {"1.", std::nullopt},
  };
  for (const auto& f : faelle) {
    const auto v = Programmversion::lies(f.text);
    EXPECT_EQ(v ? std::optional<std::string>(v->description()) : std::nullopt, f.normal) << f.text;
  }
  // Dereferences without a check, so it may be given only texts that must parse.
  const auto v = [](const char* t) { return *Programmversion::lies(t); };
  EXPECT_EQ(v("1.2"), v("1.2.0.0"));
  EXPECT_GT(v("1.10"), v("1.9"));
  EXPECT_LT(v("1.4.0.9"), v("1.4.1"));
  EXPECT_EQ(v("1.2.3").feedBuild(), 100200003);
  EXPECT_EQ(v("21.0").feedBuild(), std::nullopt);
  EXPECT_EQ(v("1.2.3.1").feedBuild(), std::nullopt);
}

TEST(Feedeintrag, TakesOnlyWellTypedFields) {
  // A version of the wrong type rejects the whole entry, whereas the optional build "x" below is
  // merely left empty.
  EXPECT_EQ(Feedeintrag::lies(R"({"version":2})"), std::nullopt);
  EXPECT_EQ(Feedeintrag::lies("[]"), std::nullopt);
  EXPECT_EQ(Feedeintrag::lies("kein json"), std::nullopt);
  const auto e = Feedeintrag::lies(
      R"({"version":"1.5","build":"x","download_url":"https://trelvani.example/d","min_os_version":"10.0","extra":1})");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Feedeintrag{"1.5", std::nullopt, "https://trelvani.example/d", "10.0"}));
  EXPECT_EQ(Feedeintrag::lies(R"({"version":"1","build":7})")->build, 7);
}

TEST(Aktualisierung, OnlyPlainHttpsAddressesOfTheAllowedHosts) {
  // The host must equal an allowed one after case folding and with at most a final dot removed; a
  // subdomain does not inherit the permission. A port, if its colon is there, must be 1 to 65535.
  // User info, backslashes, percent signs in the host and white space are refused, as parsers
  // disagree about where the host ends.
  const struct {
    const char* adresse;
    bool erlaubt;
  } faelle[] = {
      {"https://trelvani.example/download/1.5", true},
      {"HTTPS://TRELVANI.EXAMPLE:8443/x?y=1#z", true},
      {"https://downloads.trelvani.example", true},
      {"https://trelvani.example./a", true},
      {"http://trelvani.example/a", false},
      {"ftp://trelvani.example/a", false},
      {"https://evil.example/a", false},
      {"https://sub.trelvani.example/a", false},
      {"https://trelvani.example.evil.example/a", false},
      {"https://user@trelvani.example/a", false},
      {"https://user:pw@trelvani.example/a", false},
      {"https://evil.example@trelvani.example/a", false},
      {"https://trelvani.example@evil.example/a", false},
      {"https://trelvani.example\\@evil.example/a", false},
      {"https://trelvani%2eexample/a", false},
      {"https://trelvani.example /a", false},
      {"https://trelvani.example/a b", false},
      {"https://trelvani.example\t/a", false},
      {"https://trelvani.example:0/a", false},
      {"https://trelvani.example:65536/a", false},
      {"https://trelvani.example:/a", false},
      {"https://trelvani.example:44x/a", false},
      {"https:///a", false},
      {"https:trelvani.example/a", false},
      {"//trelvani.example/a", false},
      {"javascript:alert(1)//https://trelvani.example", false},
      {"https://[::1]/a", false},
      {"https://tr\xc3\xa9lvani.example/a", false},
      {"", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(A::adresseErlaubt(f.adresse), f.erlaubt) << f.adresse;
  // leseHttps only parses: it accepts the IPv6 literal that adresseErlaubt refuses above, so that
  // refusal comes from the list of hosts. The query stays part of pfad.
  const auto a = A::leseHttps("https://[::1]:8443/feed?x=1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host, "[::1]");
  EXPECT_EQ(a->port, 8443);
  EXPECT_EQ(a->pfad, "/feed?x=1");
  EXPECT_EQ(A::leseHttps("https://trelvani.example")->pfad, "/");
  EXPECT_TRUE(A::leseHttps(A::feedVorgabe));
}

TEST(Aktualisierung, Verdicts) {
  const std::string gut = "https://trelvani.example/d";
  // Own version and feed version must both parse before they are compared. An unreadable minimum
  // ("neu") or an unknown system version does not hold the update back; only a comparison that
  // succeeds does, as with 10.0.19045 below 10.0.22000. Verdicts carry the normal form, "1.5.0"
  // for "1.5".
  const struct {
    std::optional<std::string> eigene;
    Feedeintrag eintrag;
    std::optional<std::string> system;
    U urteil;
  } faelle[] = {
      {std::nullopt, {"2.0", {}, gut, {}}, "10.0.1", {U::EigeneUnbekannt{}}},
      {"x", {"2.0", {}, gut, {}}, "10.0.1", {U::EigeneUnbekannt{}}},
      {"1.4", {"zwei", {}, gut, {}}, "10.0.1", {U::Unbrauchbar{"version"}}},
      {"1.4", {"1.4.0", {}, gut, {}}, "10.0.1", {U::Aktuell{}}},
      {"1.4.0.9", {"1.4.1", {}, gut, {}}, "10.0.1", {U::Neu{"1.4.1", gut}}},
      {"1.4", {"1.5", {}, std::nullopt, {}}, "10.0.1", {U::Unbrauchbar{"url"}}},
      {"1.4", {"1.5", {}, "http://trelvani.example/d", {}}, "10.0.1", {U::Unbrauchbar{"url"}}},
      {"1.4", {"1.5", {}, gut, "10.0.22000"}, "10.0.19045", {U::SystemZuAlt{"1.5.0", "10.0.22000"}}},
      {"1.4", {"1.5", {}, gut, "neu"}, "10.0.19045", {U::Neu{"1.5.0", gut}}},
      {"1.4", {"1.5", {}, gut, "10.0.22000"}, std::nullopt, {U::Neu{"1.5.0", gut}}},
  };
  for (const auto& f : faelle) EXPECT_EQ(A::urteile(f.eigene, f.eintrag, f.system), f.urteil) << f.eintrag.version;
}
