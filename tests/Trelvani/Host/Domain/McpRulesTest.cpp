/*
 * Checks the rules that decide whether MCP is on, which actions a side may take, how rejections
 * are logged, how setting values are read and which Mac a name means. Inputs are plain values and
 * results are compared whole, so a changed reason text fails as surely as a changed verdict. Only
 * the reject throttle keeps state between calls, and its time is passed in, so its calls have to
 * stay in rising order up to the deliberate step back. Coercion and Mac lookup both return one of
 * several outcomes, and the refusals carry the text or names to show.
 */
#include <gtest/gtest.h>

#include "Trelvani/Host/Domain/McpRules.h"
#include "Trelvani/Host/Domain/McpSettingValueRule.h"

using namespace Trelvani;

TEST(McpEnabledRule, OffUnlessAFlagOrTheUserSwitchesItOn) {
  using D = McpEnabledRule::Decision;
  // An explicit flag is weighed first, so false beats a stored true. Without a flag the user's
  // choice decides. With neither, the result is off and the third argument only picks the reason
  // text.
  EXPECT_EQ(McpEnabledRule::decide(false, true, false), (D{false, "flag"}));
  EXPECT_TRUE(McpEnabledRule::decide(true, false, false).forcedByFlag());
  EXPECT_EQ(McpEnabledRule::decide(std::nullopt, true, true), (D{true, "user"}));
  EXPECT_EQ(McpEnabledRule::decide(std::nullopt, std::nullopt, true), (D{false, "store-default"}));
  EXPECT_EQ(McpEnabledRule::decide(std::nullopt, std::nullopt, false), (D{false, "default"}));

  using V = McpEnabledRule::StoredValue;
  // Only values readable as yes or no give a choice. Integer 2, the text "true" and infinity yield
  // nullopt, the same value decide takes as "the user chose nothing".
  EXPECT_EQ(McpEnabledRule::storedChoice(V{true}), true);
  EXPECT_EQ(McpEnabledRule::storedChoice(V{std::int64_t{1}}), true);
  EXPECT_EQ(McpEnabledRule::storedChoice(V{0.0}), false);
  EXPECT_EQ(McpEnabledRule::storedChoice(V{0.5}), true);
  EXPECT_EQ(McpEnabledRule::storedChoice(V{std::int64_t{2}}), std::nullopt);
  EXPECT_EQ(McpEnabledRule::storedChoice(V{std::string("true")}), std::nullopt);
  EXPECT_EQ(McpEnabledRule::storedChoice(V{std::numeric_limits<double>::infinity()}), std::nullopt);
  EXPECT_EQ(McpEnabledRule::storedChoice(std::nullopt), std::nullopt);
}

TEST(McpScopeRule, CataloguesHostOnlyActionsAndEmergencyStops) {
  EXPECT_EQ(McpScopeRule::catalogue("client", "host"), McpScopeRule::Catalogue::clientReadOnly);
  EXPECT_EQ(McpScopeRule::catalogue("host", "client"), McpScopeRule::Catalogue::clientReadOnly);
  EXPECT_EQ(McpScopeRule::catalogue("Client", "Client"), McpScopeRule::Catalogue::full);
  // One action can be written as a dotted name or as two parts. Both spellings must be refused on
  // a client, or the split form would slip past the rule.
  EXPECT_FALSE(McpScopeRule::actsHere("layout.move", std::nullopt, "client"));
  EXPECT_FALSE(McpScopeRule::actsHere("layout", "move", "client"));
  EXPECT_TRUE(McpScopeRule::actsHere("layout", "move", "host"));
  EXPECT_TRUE(McpScopeRule::actsHere("get_status", std::nullopt, "client"));
  // The input class is disabled either way; true adds operate and admin.
  EXPECT_EQ(McpScopeRule::disabledClasses(true), (std::set<std::string>{"operate", "admin", "input"}));
  EXPECT_EQ(McpScopeRule::disabledClasses(false), (std::set<std::string>{"input"}));
  EXPECT_TRUE(McpScopeRule::pairingConfirmAllowed(false));
  EXPECT_FALSE(McpScopeRule::pairingConfirmAllowed(true));
}

TEST(McpRejectThrottle, FirstLineAtOnceThenCountedForFiveSeconds) {
  McpRejectThrottle t;
  const std::uint64_t s = 1'000'000'000ull;
  EXPECT_EQ(t.note("token", 401, 0), (McpRejectThrottle::Line{"token", 401, 1, 1}));
  EXPECT_EQ(t.note("token", 401, 1 * s), std::nullopt);
  // Each reason has its own window and counts, so the held-back token line does not delay this
  // one.
  EXPECT_EQ(t.note("other", 403, 2 * s), (McpRejectThrottle::Line{"other", 403, 1, 1}));
  // Six seconds after the first line the window is over. n is 2, the swallowed call at 1 s plus
  // this one, while total counts all three token calls.
  const auto line = t.note("token", 401, 6 * s);
  EXPECT_EQ(line, (McpRejectThrottle::Line{"token", 401, 2, 3}));
  EXPECT_EQ(line->fields(), (std::map<std::string, std::string>{
                                {"n", "2"}, {"reason", "token"}, {"status", "401"}, {"total", "3"}}));
  // A clock that ran backwards logs at once.
  EXPECT_TRUE(t.note("token", 401, 5 * s));
}

namespace {

// std::get throws when the variant holds the other type, so an unexpected refusal ends the test
// instead of being compared.
McpSettingValue value(const std::variant<McpSettingValue, McpSettingProblem>& r) {
  return std::get<McpSettingValue>(r);
}
std::string message(const std::variant<McpSettingValue, McpSettingProblem>& r) {
  return std::get<McpSettingProblem>(r).message();
}

}  // namespace

TEST(McpSettingValueRule, CoercesOrExplains) {
  using K = McpSettingKind;
  using R = McpSettingValueRule;
  const K number{K::Number{0, 10}};
  // Text is trimmed and a decimal comma is accepted. The upper bound belongs to the range: 10
  // passes, 10.5 does not.
  EXPECT_EQ(value(R::coerce(std::string(" 2,5 "), number)), McpSettingValue{2.5});
  EXPECT_EQ(value(R::coerce(10.0, number)), McpSettingValue{10.0});
  EXPECT_EQ(message(R::coerce(10.5, number)), "Out of range, allowed 0\u202610.");
  // "nan" parses as a number and then fails the range, whereas hexadecimal text and booleans
  // already fail on type.
  EXPECT_EQ(message(R::coerce(std::string("nan"), number)), "Out of range, allowed 0\u202610.");
  EXPECT_EQ(message(R::coerce(std::string("0x2"), number)), "Wrong type, expected number.");
  EXPECT_EQ(message(R::coerce(true, number)), "Wrong type, expected number.");
  EXPECT_EQ(message(R::coerce(3.0, K{K::Number{0.5, 2.25}})), "Out of range, allowed 0.5\u20262.25.");

  const K flag{K::Bool{}};
  // German words count too, whatever their case or surrounding blanks.
  EXPECT_EQ(value(R::coerce(std::string("JA"), flag)), McpSettingValue{true});
  EXPECT_EQ(value(R::coerce(std::string(" aus "), flag)), McpSettingValue{false});
  EXPECT_EQ(message(R::coerce(std::string("maybe"), flag)), "Wrong type, expected boolean.");
  EXPECT_EQ(message(R::coerce(2.0, flag)), "Wrong type, expected boolean.");

  const K color{K::Color{}};
  EXPECT_EQ(value(R::coerce(std::string("ff8800"), color)), McpSettingValue{std::string("#FF8800")});
  EXPECT_EQ(message(R::coerce(std::string("#ff880"), color)), "Expected a color as #RRGGBB.");

  const K choice{K::Choice{{"light", "dark"}}};
  // The match ignores case, but the result takes the spelling from the list.
  EXPECT_EQ(value(R::coerce(std::string("Dark"), choice)), McpSettingValue{std::string("dark")});
  EXPECT_EQ(message(R::coerce(std::string("dim"), choice)), "Not allowed, use one of: light, dark.");

  const K text{K::Text{5}};
  // Length is measured after trimming and in characters: "héllo" is 5 characters but 6 bytes in
  // UTF-8.
  EXPECT_EQ(value(R::coerce(std::string("\n héllo \r"), text)), McpSettingValue{std::string("héllo")});
  EXPECT_EQ(message(R::coerce(std::string("zu lang"), text)), "Too long, at most 5 characters.");

  const K list{K::List{}};
  // Text is split at commas; entries are trimmed and blank ones dropped, in the same way as for a
  // ready-made list.
  EXPECT_EQ(value(R::coerce(std::string("a, ,b"), list)), (McpSettingValue{std::vector<std::string>{"a", "b"}}));
  EXPECT_EQ(value(R::coerce(std::vector<std::string>{" x ", ""}, list)),
            (McpSettingValue{std::vector<std::string>{"x"}}));
  EXPECT_EQ(message(R::coerce(true, list)), "Wrong type, expected list of strings.");
}

TEST(McpSettingValueRule, FolderPathsStayInsideTheHomeFolder) {
  using K = McpSettingKind;
  const K path{K::Path{"/home/anna"}};
  for (const char* ok : {"~", "~/Downloads", " ~/a/./b ", "/home/anna", "/home/anna/Ablage"})
    EXPECT_TRUE(std::holds_alternative<McpSettingValue>(McpSettingValueRule::coerce(std::string(ok), path))) << ok;
  EXPECT_EQ(message(McpSettingValueRule::coerce(std::string("Downloads"), path)),
            "Expected an absolute folder path (/\u2026 or ~/\u2026).");
  // "/home/annabel" shares the text prefix "/home/anna", so the check must respect folder
  // boundaries. ".." has to be resolved before it, or "~/../bob" would pass.
  for (const char* outside : {"/etc", "/home/annabel", "~/../bob", "/home/anna/../bob", "/"})
    EXPECT_EQ(message(McpSettingValueRule::coerce(std::string(outside), path)),
              "Expected a folder inside your home folder (~/\u2026).")
        << outside;
  // Without a known home folder only "~" paths are taken.
  EXPECT_FALSE(std::holds_alternative<McpSettingValue>(
      McpSettingValueRule::coerce(std::string("/home/anna"), K{K::Path{""}})));
}

TEST(McpSettingValueRule, SearchMatchesEveryWord) {
  EXPECT_TRUE(McpSettingValueRule::matches("mouse, speed", {"Mouse speed", "Pointer"}));
  EXPECT_FALSE(McpSettingValueRule::matches("mouse fast", {"Mouse speed", "Pointer"}));
  // A query without words matches even an empty list, so blank search text hides nothing.
  EXPECT_TRUE(McpSettingValueRule::matches(" , ", {}));
}

TEST(McpMacResolver, FindsTiesAndMisses) {
  using Res = McpMacResolution;
  const McpMacCandidate host{"ABCD-1", {"Annas MacBook"}, true};
  const McpMacCandidate other{"EF01-2", {"Büro iMac"}, false};
  const McpMacCandidate twin{"ABCD-1", {"Annas MacBook (2)"}, true};
  EXPECT_EQ(McpMacResolver::resolve("this Mac", {host, other}), (Res{Res::Found{host}}));
  const McpMacCandidate secondHost{"9999", {"Zweiter"}, true};
  EXPECT_EQ(McpMacResolver::resolve("this Mac", {host, secondHost}),
            (Res{Res::Ambiguous{{"Annas MacBook", "Zweiter"}}}));
  // Two candidates with one id count once.
  EXPECT_EQ(McpMacResolver::resolve("here", {host, twin, other}), (Res{Res::Found{host}}));
  EXPECT_EQ(McpMacResolver::resolve("ef01-2", {host, other}), (Res{Res::Found{other}}));
  // Case, hyphens and a ".local" ending are forgiven, a missing umlaut is not. The misses return
  // the known names so that the caller can list them.
  EXPECT_EQ(McpMacResolver::resolve("buro imac", {host, other}), (Res{Res::NotFound{{"Annas MacBook", "Büro iMac"}}}));
  EXPECT_EQ(McpMacResolver::resolve("Büro-iMac.local", {host, other}), (Res{Res::Found{other}}));
  // Four leading characters of an id are enough, two are not.
  EXPECT_EQ(McpMacResolver::resolve("abcd", {host, other}), (Res{Res::Found{host}}));
  EXPECT_EQ(McpMacResolver::resolve("ab", {host, other}), (Res{Res::NotFound{{"Annas MacBook", "Büro iMac"}}}));
  EXPECT_EQ(McpMacResolver::resolve("imac", {host, other}), (Res{Res::Found{other}}));
  EXPECT_EQ(McpMacResolver::resolve("  ", {host}), (Res{Res::NotFound{{"Annas MacBook"}}}));
  EXPECT_EQ(McpMacResolver::resolve("dieser", {other}), (Res{Res::NotFound{{"Büro iMac"}}}));
}
