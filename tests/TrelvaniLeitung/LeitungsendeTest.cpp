#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TrelvaniLeitung/Verbindung/Leitungsende.h"

using namespace TrelvaniLeitung;
using Urteil = Leitungsende::Urteil;

namespace {

// Each end gives the word the logs and the TLS close carry, and says what it is.
TEST(Leitungsende, WordAndKind) {
  struct Fall {
    Leitungsende ende;
    std::string wort;
    std::optional<Urteil> urteil;
    bool programmende;
  };
  const Fall faelle[] = {
      {Leitungsende::zweit(Urteil::role), "second-role", Urteil::role, false},
      {Leitungsende::zweit(Urteil::nocontrol), "second-nocontrol", Urteil::nocontrol, false},
      {Leitungsende::zweit(Urteil::pin), "second-pin", Urteil::pin, false},
      {Leitungsende::zweit(Urteil::dup), "second-dup", Urteil::dup, false},
      {Leitungsende::zweit(Urteil::gate), "second-gate", Urteil::gate, false},
      {Endgrund::programmende, "exit", std::nullopt, true},
      {Endgrund::leitungZu, "closed", std::nullopt, false},
      {Sitzungsende(Endgrund::tls, "Frist 3 s"), "tls: Frist 3 s", std::nullopt, false},
      {Endgrund::masterVerloren, "master-timeout", std::nullopt, false},
      {Sitzungsende(Endgrund::helloAbbruch, "noHello"), "hello-noHello", std::nullopt, false},
      {Endgrund::schlaf, "sleep", std::nullopt, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.wort);
    EXPECT_EQ(f.ende.text(), f.wort);
    EXPECT_EQ(f.ende.urteil(), f.urteil);
    EXPECT_EQ(f.ende.programmende(), f.programmende);
    EXPECT_EQ(f.ende.sitzung() == nullptr, f.urteil.has_value());
    // A session hears the same word, whatever the end.
    EXPECT_EQ(f.ende.alsSitzungsende().text(), f.wort);
  }
}

}  // namespace
