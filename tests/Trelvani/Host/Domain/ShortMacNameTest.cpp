#include <gtest/gtest.h>

#include "Trelvani/Host/Domain/ShortMacName.h"

using namespace Trelvani;
using ShortMacName::Parts;

TEST(ShortMacName, Parts) {
  struct Case {
    const char* name;
    Parts parts;
  };
  const Case cases[] = {
      {"Anna's MacBook Pro", {"MacBook Pro", "Anna", std::nullopt, "Anna's MacBook Pro"}},
      {"MacBook-Pro-von-Anna", {"MacBook Pro", "Anna", std::nullopt, "MacBook Pro von Anna"}},
      {"MacBook Pro von", {"MacBook Pro", "von", std::nullopt, "MacBook Pro von"}},
      {"Anna's MacBook Pro (2).local", {"MacBook Pro", "Anna", "2", "Anna's MacBook Pro 2"}},
      {"iMac-123", {"iMac", "123", std::nullopt, "iMac 123"}},
      {"iMac-12", {"iMac", std::nullopt, "12", "iMac 12"}},
      {"MacBook Air", {"MacBook Air", std::nullopt, std::nullopt, "MacBook Air"}},
      {"Bob\u2019s Mac mini.local.", {"Mac mini", "Bob", std::nullopt, "Bob\u2019s Mac mini"}},
      {"build-server", {std::nullopt, std::nullopt, std::nullopt, "build-server"}},
      {"  ", {std::nullopt, std::nullopt, std::nullopt, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortMacName::parts(c.name), c.parts) << c.name;
}

TEST(ShortMacName, LabelsTellTheKnownMacsApart) {
  EXPECT_EQ(ShortMacName::make("Anna's MacBook Pro", {}, {}), "MacBook Pro");
  EXPECT_EQ(ShortMacName::make("Anna's MacBook Pro", {"Bob's MacBook Pro"}, {}), "Anna");
  // Model and owner are each shared with another Mac; only both together tell it apart.
  EXPECT_EQ(ShortMacName::make("Anna's MacBook Pro", {"Anna's MacBook Air", "Bob's MacBook Pro"}, {}),
            "MacBook Pro Anna");
  // With a counter the bare model is never offered.
  EXPECT_EQ(ShortMacName::make("Anna's MacBook Pro (2)", {}, {}), "Anna");
  EXPECT_EQ(ShortMacName::make("iMac-12", {"iMac"}, {}), "iMac 12");
  // A name that folds to this Mac's own (case, accents) is the same Mac.
  EXPECT_EQ(ShortMacName::make("Renée's iMac", {"RENEE'S IMAC"}, {}), "iMac");
  // Reserved labels are never chosen; with everything taken the cleaned name comes back.
  EXPECT_EQ(ShortMacName::make("Anna's MacBook Pro", {}, {"macbook pro"}), "Anna");
  EXPECT_EQ(ShortMacName::make("Anna's MacBook Pro", {}, {"MacBook Pro", "ANNA", "MacBook Pro Anna"}),
            "Anna's MacBook Pro");
  EXPECT_EQ(ShortMacName::make("build-server", {"x"}, {}), "build-server");
}
