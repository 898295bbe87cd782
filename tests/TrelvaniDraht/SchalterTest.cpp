/*
 * Checks how Schalter sorts command line arguments into known switches and unknown leftovers, and
 * how their values are then read as text, on/off, port or decimal number. The constructor takes
 * the arguments and the set of known names; text, an and zahl look up a switch by name, while port
 * converts a text passed to it. The last test covers the state folder, which depends on
 * environment variables instead of arguments. Most tests are tables in which an empty optional
 * means the value was refused or absent.
 */
#include "TrelvaniDraht/Schalter/Schalter.h"

#include <gtest/gtest.h>

#include "TestSupport/Umgebung.h"

#include <cstdlib>
#include <filesystem>

using TrelvaniDraht::Schalter;

namespace {
const std::set<std::string> bekannt = {"name", "hilfe", "tcp-port", "a", "spiegeln"};
}

TEST(Schalter, ParsesValuesBareSwitchesAndUnknownArguments) {
  // Leftovers keep their full text and their order. Names are case-sensitive, so --Name is not
  // name, and a single dash does not make a switch.
  const Schalter s({"--name=alt", "foo", "--name=neu", "--hilfe", "--a=b=c", "-x", "--tcp-port=", "--=spiegeln",
                    "--unbekannt=1", "--", "--=", "--Name=x"},
                   bekannt);
  EXPECT_EQ(s.text("name"), "neu");      // a later occurrence wins
  EXPECT_EQ(s.text("hilfe"), "1");       // bare
  EXPECT_EQ(s.text("a"), "b=c");         // later "=" stay in the value
  EXPECT_EQ(s.text("tcp-port"), "1");    // an empty value is the bare switch
  EXPECT_EQ(s.text("spiegeln"), "1");    // "--=x" is the single piece x
  EXPECT_EQ(s.unbekannt, (std::vector<std::string>{"foo", "-x", "--unbekannt=1", "--", "--=", "--Name=x"}));
  EXPECT_FALSE(s.text("udp-port"));
}

// The off words are matched without regard to case. "nein" is not one of them and therefore
// switches on, as does an empty value, which counts as the bare switch.
TEST(Schalter, OnMeansAnyValueButTheFiveOffWords) {
  struct Fall {
    std::string argument;
    bool an;
  };
  for (const auto& f : std::vector<Fall>{{"--spiegeln", true},
                                         {"--spiegeln=nein", true},
                                         {"--spiegeln=OFF", false},
                                         {"--spiegeln=Aus", false},
                                         {"--spiegeln=0", false},
                                         {"--spiegeln=false", false},
                                         {"--spiegeln=No", false},
                                         {"--spiegeln=", true}}) {
    EXPECT_EQ(Schalter({f.argument}, bekannt).an("spiegeln"), f.an) << f.argument;
  }
  // A switch that was not given is off.
  EXPECT_FALSE(Schalter({}, bekannt).an("spiegeln"));
}

TEST(Schalter, Ports) {
  struct Fall {
    std::optional<std::string> text;
    bool nullErlaubt;
    std::optional<std::uint16_t> port;
  };
  // The whole text must be a number, so a trailing blank is refused, while a plus sign and leading
  // zeros are accepted. Range is checked before narrowing: 65536 would otherwise become port 0 in
  // 16 bits, and the twenty-digit number does not even fit 64 bits. Zero, also written -0, passes
  // only with nullErlaubt.
  for (const auto& f : std::vector<Fall>{{"1", false, 1},
                                         {"65535", false, 65535},
                                         {"+80", false, 80},
                                         {"0080", false, 80},
                                         {"0", false, std::nullopt},
                                         {"0", true, 0},
                                         {"-0", true, 0},
                                         {"-5", false, std::nullopt},
                                         {"65536", false, std::nullopt},
                                         {"99999999999999999999", false, std::nullopt},
                                         {"abc", false, std::nullopt},
                                         {"1 ", false, std::nullopt},
                                         {"+", false, std::nullopt},
                                         {"", false, std::nullopt},
                                         {std::nullopt, false, std::nullopt}}) {
    EXPECT_EQ(Schalter::port(f.text, f.nullErlaubt), f.port) << f.text.value_or("<none>");
  }
}

TEST(Schalter, DecimalNumbers) {
  // Absent and unreadable look the same to the caller: both give an empty optional.
  EXPECT_FALSE(Schalter({}, bekannt).zahl("a"));
  struct Fall {
    std::string wert;
    std::optional<double> zahl;
  };
  // Only plain decimal notation with a point counts, and nothing may stand before or after it.
  // nan, inf, 0x2 and a leading blank are forms strtod would take, so they need refusing
  // separately. 1e999 is well formed but too large for a double. A lone point, or an exponent
  // without digits on either side, is incomplete.
  for (const auto& f : std::vector<Fall>{{"2.5", 2.5},
                                         {"-3", -3.0},
                                         {"+.5", 0.5},
                                         {"7.", 7.0},
                                         {"1e2", 100.0},
                                         {"2.5E-1", 0.25},
                                         {"2,5", std::nullopt},
                                         {"nan", std::nullopt},
                                         {"NaN", std::nullopt},
                                         {"inf", std::nullopt},
                                         {"-Infinity", std::nullopt},
                                         {"0x2", std::nullopt},
                                         {"1e999", std::nullopt},
                                         {" 1", std::nullopt},
                                         {"1 ", std::nullopt},
                                         {".", std::nullopt},
                                         {"1e", std::nullopt},
                                         {"e5", std::nullopt}}) {
    // Exact comparison is fine here: values such as 2.5 and 0.25 have an exact binary form.
    EXPECT_EQ(Schalter({"--a=" + f.wert}, bekannt).zahl("a"), f.zahl) << f.wert;
  }
}

TEST(Schalter, StateFolderFollowsLocalAppData) {
  const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  {
    // The inner block ends this setting before the next one for the same variable begins.
    TestSupport::Umgebung lokal("LOCALAPPDATA", "/daten/lokal");
    EXPECT_EQ(Schalter::zustandsOrdner("Trelvani"), std::string("/daten/lokal") + sep + "Trelvani");
  }
  // An empty LOCALAPPDATA counts as not set, so the folder is built from USERPROFILE with AppData
  // and Local appended.
  TestSupport::Umgebung leer("LOCALAPPDATA", "");
  TestSupport::Umgebung profil("USERPROFILE", "/home/nutzer");
  EXPECT_EQ(Schalter::zustandsOrdner("Trelvani"),
            std::string("/home/nutzer") + sep + "AppData" + sep + "Local" + sep + "Trelvani");
}
