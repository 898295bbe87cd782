/*
 * Lets ladeOderErzeuge create an identity in a fresh folder, checks the modes of key file and
 * folder, then calls it again and compares the pins of two TLS contexts built from the results.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport/TempDir.h"
#include "TrelvaniDraht/TLS/Identitaet.h"
#include "TrelvaniDraht/TLS/TLSKontext.h"

using namespace TrelvaniDraht;
namespace fs = std::filesystem;

TEST(IdentitaetDateien, KeyFileIsOwnerOnlyAndTheSecondCallLoads) {
  TestSupport::TempDir tmp;
  const auto ordner = tmp.path() + "/neu/id";
  const auto erst = Identitaet::ladeOderErzeuge(ordner, "host");
  EXPECT_TRUE(erst.neu);
  EXPECT_EQ(fs::status(erst.schluessel).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(ordner).permissions() & fs::perms::all, fs::perms::owner_all);
  const TLSKontext aus(false, erst.zertifikat, erst.schluessel);

  const auto zweit = Identitaet::ladeOderErzeuge(ordner, "host");
  EXPECT_FALSE(zweit.neu);
  const TLSKontext wieder(false, zweit.zertifikat, zweit.schluessel);
  // Equal pins show that the second call read the stored identity instead of making a new one.
  EXPECT_EQ(aus.pin, wieder.pin);
}
