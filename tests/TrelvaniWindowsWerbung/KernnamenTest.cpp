/*
 * Checks how the current and previous advertised names are kept and handed on through a callback.
 * A recorder stores each call as a pair of optional value and key, so the tests can check both the
 * state and the order of the calls.
 */
#include "TrelvaniWindowsWerbung/Werbung/Kernnamen.h"

#include <gtest/gtest.h>

using TrelvaniWindowsWerbung::Kernnamen;

namespace {

struct Aufzeichnung {
  std::vector<std::pair<std::optional<std::string>, std::string>> aufrufe;
  Kernnamen::Setze setze() {
    // The callback captures this, so the recorder must stay in place for as long as the Kernnamen
    // object uses it.
    return [this](const std::optional<std::string>& n, const std::string& q) { aufrufe.emplace_back(n, q); };
  }
};

}  // namespace

TEST(Kernnamen, PreviousNameIsHeldWhileAConnectionStands) {
  Aufzeichnung a;
  Kernnamen k(true, a.setze());
  k.leitungen(true);
  k.registriert("A");
  k.registriert("B");
  EXPECT_EQ(k.aktuell(), "B");
  EXPECT_EQ(k.vorher(), "A");
  EXPECT_EQ(a.aufrufe.back(), (std::pair<std::optional<std::string>, std::string>{"A", "werbung-vorher"}));
  // Going back to the older name swaps the two.
  k.registriert("A");
  EXPECT_EQ(k.aktuell(), "A");
  EXPECT_EQ(k.vorher(), "B");
  k.leitungen(false);
  EXPECT_EQ(k.vorher(), std::nullopt);
  EXPECT_EQ(a.aufrufe.back(), (std::pair<std::optional<std::string>, std::string>{std::nullopt, "werbung-vorher"}));
  // An empty text clears like none; the set value goes first.
  a.aufrufe.clear();
  // Both keys are cleared although the previous name was already empty.
  k.registriert("");
  EXPECT_EQ(k.aktuell(), std::nullopt);
  EXPECT_EQ(a.aufrufe, (decltype(a.aufrufe){{std::nullopt, "werbung"}, {std::nullopt, "werbung-vorher"}}));
}

TEST(Kernnamen, EndAndNoHandOver) {
  Aufzeichnung a;
  Kernnamen k(true, a.setze());
  // With no name ever set, ending makes no call.
  k.ende();
  EXPECT_TRUE(a.aufrufe.empty());
  k.registriert("A");
  a.aufrufe.clear();
  k.ende();
  EXPECT_EQ(a.aufrufe, (decltype(a.aufrufe){{std::nullopt, "werbung"}, {std::nullopt, "werbung-vorher"}}));

  Aufzeichnung b;
  // Constructed with false, the same sequence of names and end reaches no callback.
  Kernnamen still(false, b.setze());
  still.leitungen(true);
  still.registriert("A");
  still.registriert("B");
  still.ende();
  EXPECT_TRUE(b.aufrufe.empty());
  EXPECT_FALSE(still.imKern());
}
