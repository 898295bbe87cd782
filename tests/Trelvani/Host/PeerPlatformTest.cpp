// The peer platform book on a file-backed store, and the rules and texts for
// Linux and Windows peers.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TestSupport/TempDir.h"
#include "Trelvani/Host/Domain/PeerPlatformBook.h"
#include "Trelvani/Host/Runtime/NotificationCenter.h"
#include "Trelvani/Security/Hex.h"
#include "Trelvani/Host/Settings/FileSettingsStore.h"

using namespace Trelvani;

namespace {

using P = PeerPlatform;
using Abilities = LinuxPeerRule::Abilities;
// Counts from a fixed moment, so the order of seen times does not depend on the clock of the
// machine.
Date at(double s) { return addingSeconds(Date{} + std::chrono::seconds(800'000'000), s); }

// Each test gets its own directory, store and main queue. The observer goes to the shared
// notification centre and captures this, so the destructor must remove it before the members it
// writes to are gone.
struct BookFixture : ::testing::Test {
  TestSupport::TempDir dir;
  FileSettingsStore store{std::filesystem::path(dir.path()) / "werte.json"};
  MainQueueTestDriver main;
  int notifications = 0;
  std::thread::id notifiedOn;
  const NotificationCenter::ObserverId observer =
      NotificationCenter::defaultCenter().addObserver(std::string(PeerPlatformBook::didChange), [this] {
        ++notifications;
        notifiedOn = std::this_thread::get_id();
      });
  ~BookFixture() override { NotificationCenter::defaultCenter().removeObserver(observer); }
  // Each call makes a new book on the same store, which lets a test check what survives a
  // reopening.
  std::unique_ptr<PeerPlatformBook> open() { return std::make_unique<PeerPlatformBook>(&store, &main.queue); }
  std::optional<std::string> stored() {
    auto v = store.data(PeerPlatformBook::defaultsKey);
    if (!v) return std::nullopt;
    return std::string(v->begin(), v->end());
  }
};

// An unknown peer counts as a Mac, and Macs are not stored. So noting linux is a change from mac,
// and noting mac for a known peer deletes its entry.
TEST_F(BookFixture, NotingPlatforms) {
  auto book = open();
  EXPECT_TRUE(book->isEmpty());
  EXPECT_EQ(book->note(P::linux, "AB cd", at(0)), PeerPlatformBook::Change::changed(P::mac));
  EXPECT_EQ(notifications, 1);
  const auto first = stored();
  ASSERT_TRUE(first);
  // Case and spaces in the key do not matter, so this is the same peer. Nothing changed and no one
  // is notified, but the seen time is still saved.
  EXPECT_EQ(book->note(P::linux, "abcd", at(5)), PeerPlatformBook::Change::unchanged());
  EXPECT_EQ(notifications, 1);
  EXPECT_NE(stored(), first);  // the new seenAt is written
  EXPECT_EQ(book->platform(std::optional<std::string_view>("A B C D")), P::linux);

  // The key is unknown and therefore already a Mac; no entry is made.
  EXPECT_EQ(book->note(P::mac, "ffff", at(6)), PeerPlatformBook::Change::unchanged());
  EXPECT_EQ(book->note(P::windows, "ffff", at(7)), PeerPlatformBook::Change::changed(P::mac));
  book->noteAbilities({true, false}, "ffff");
  EXPECT_EQ(book->note(P::mac, "FFFF", at(8)), PeerPlatformBook::Change::changed(P::windows));
  // The abilities go together with the entry, so they cannot reappear if the peer is noted again.
  EXPECT_EQ(book->abilities(Crypto::Bytes{0xff, 0xff}), Abilities::none());
  EXPECT_EQ(book->note(P::mac, "abcd", at(9)), PeerPlatformBook::Change::changed(P::linux));
  EXPECT_FALSE(stored());  // an empty book removes its key
  // A key of whitespace only is empty after cleaning and is ignored.
  EXPECT_EQ(book->note(P::linux, " \t", at(10)), PeerPlatformBook::Change::unchanged());
}

TEST_F(BookFixture, ReopenEvictAndUnreadable) {
  {
    auto book = open();
    // The book holds 64 peers. The 65th pushes out the one seen longest ago, aa0, which then reads
    // as a Mac again.
    for (int i = 0; i < 65; ++i) book->note(P::windows, "aa" + std::to_string(i), at(i));
    EXPECT_EQ(book->platform(std::optional<std::string_view>("aa0")), P::mac);
    EXPECT_EQ(book->platform(std::optional<std::string_view>("aa1")), P::windows);
  }
  // The reopened book has to agree with the first one, so the eviction was saved and not just done
  // in memory.
  auto again = open();
  EXPECT_EQ(again->platform(std::optional<std::string_view>("aa64")), P::windows);
  EXPECT_EQ(again->platform(std::optional<std::string_view>("aa0")), P::mac);

  // Valid JSON, but the entry has nothing except its platform and the book does not accept it.
  const std::string broken = R"({"aa":{"platform":"linux"}})";
  store.setData(PeerPlatformBook::defaultsKey, std::span(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size()));
  auto unreadable = open();
  EXPECT_TRUE(unreadable->isEmpty());
  // Opening alone must not overwrite data that could not be read. Only the first note does, after
  // copying the old bytes to the aside key.
  EXPECT_EQ(stored(), broken);
  unreadable->note(P::linux, "bb", at(1));
  const auto aside = store.data(PeerPlatformBook::asideKey(1));
  ASSERT_TRUE(aside);
  EXPECT_EQ(std::string(aside->begin(), aside->end()), broken);
  EXPECT_TRUE(PeerPlatformBook::decode(*store.data(PeerPlatformBook::defaultsKey)));
}

TEST_F(BookFixture, LookupsAbilitiesAndLayout) {
  auto book = open();
  const Crypto::Bytes macPin{1, 2}, linuxPin{3, 4};
  book->note(P::linux, hexString(linuxPin), at(0));
  // The search passes over the unknown and the empty pin and takes the first peer with a stored
  // platform. If none is found the answer is mac.
  EXPECT_EQ(book->platform(std::vector<Crypto::Bytes>{macPin, {}, linuxPin}), P::linux);
  EXPECT_EQ(book->platform(std::vector<Crypto::Bytes>{}), P::mac);
  EXPECT_EQ(book->platform(std::optional<Crypto::Bytes>{}), P::mac);
  EXPECT_EQ(book->platform(std::optional<std::string_view>("")), P::mac);

  // Abilities are kept only for peers that have an entry, so for an unknown key nothing is stored
  // or reported.
  EXPECT_FALSE(book->noteAbilities({true, true}, "9999"));
  // Returns the abilities held before the change. Repeating the same values returns nothing, as
  // there was no change.
  EXPECT_EQ(book->noteAbilities({true, false}, "0304"), Abilities::none());
  EXPECT_FALSE(book->noteAbilities({true, false}, "0304"));
  EXPECT_EQ(book->abilities(linuxPin), (Abilities{true, false}));
  EXPECT_EQ(book->noteAbilities({}, "0304"), (Abilities{true, false}));
  EXPECT_EQ(book->abilities(linuxPin), Abilities::none());

  // Layout ids are linked to keys, and the key is cleaned as elsewhere: "03 04" finds 0304. A
  // missing or empty key reads as a Mac.
  book->noteLayout({{"layout-a", "03 04"}, {"layout-b", std::nullopt}, {"layout-c", ""}});
  EXPECT_EQ(book->platformForLayoutId("LAYOUT-A"), P::linux);
  EXPECT_EQ(book->platformForLayoutId("layout-b"), P::mac);
  book->note(P::mac, "0304", at(1));
  // The layout stores the key and not the platform, so the change shows without another
  // noteLayout.
  EXPECT_EQ(book->platformForLayoutId("layout-a"), P::mac);
}

TEST_F(BookFixture, NotificationFromAnotherThreadRunsOnTheMainQueue) {
  auto book = open();
  std::thread([&] { book->note(P::windows, "cafe", at(0)); }).join();
  // The thread has finished, yet the observer has not run: its call waits in the main queue until
  // the driver runs it.
  EXPECT_EQ(notifications, 0);
  book.reset();  // the queued notification does not need the book
  main.runUntilIdle();
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(notifiedOn, std::this_thread::get_id());
}

// Wire text is read leniently: trimmed, in any case, and unknown or missing values become mac. The
// raw form must match exactly, so "Windows" gives nothing there.
TEST(PeerPlatform, WireTexts) {
  EXPECT_EQ(peerPlatformFromWire(" Linux\n"), P::linux);
  EXPECT_EQ(peerPlatformFromWire("WINDOWS"), P::windows);
  EXPECT_EQ(peerPlatformFromWire("macos"), P::mac);
  EXPECT_EQ(peerPlatformFromWire(std::nullopt), P::mac);
  EXPECT_EQ(peerPlatformFromWire("beos"), P::mac);
  EXPECT_EQ(rawValue(P::mac), "macos");
  EXPECT_EQ(peerPlatformFromRaw("windows"), P::windows);
  EXPECT_FALSE(peerPlatformFromRaw("Windows"));
}

TEST(LinuxPeerRule, Decisions) {
  using R = LinuxPeerRule;
  // The first condition outranks the rest: if it fails, the answer is "udp" whatever the two
  // middle flags say. After that "unverified" comes before "no-pin".
  for (bool c : {false, true})
    for (bool a : {false, true}) EXPECT_EQ(R::reportRejection(false, c, a, true), "udp");
  EXPECT_EQ(R::reportRejection(true, true, false, true), "unverified");
  EXPECT_EQ(R::reportRejection(true, true, true, false), "no-pin");
  EXPECT_FALSE(R::reportRejection(true, true, true, true));

  using S = FleetUpdateRules::ClientState;
  // A Mac is done at the offered build, pending below it and incapable if its build is unknown.
  // Linux is incapable even with 99 against 5, because the platform is checked first.
  EXPECT_EQ(R::fleetOfferState(P::mac, 5, 5), S::done);
  EXPECT_EQ(R::fleetOfferState(P::mac, 4, 5), S::pending);
  EXPECT_EQ(R::fleetOfferState(P::mac, std::nullopt, 5), S::incapable);
  EXPECT_EQ(R::fleetOfferState(P::linux, 99, 5), S::incapable);
  // One Mac among the peers is enough; an empty list has none.
  EXPECT_TRUE(R::fleetOfferApplies({P::linux, P::mac}));
  EXPECT_FALSE(R::fleetOfferApplies({}));

  const std::vector<DiagEvent> events = {{"fleet.buildmismatch", {}}, {"hello2.build", {{"platform", "macos"}}}, {"x", {}}};
  EXPECT_EQ(R::buildEvents(events, P::mac), events);
  // For other platforms the mismatch event is dropped, the build event gets the real platform and
  // unrelated events pass unchanged. The list may end up empty.
  EXPECT_EQ(R::buildEvents(events, P::windows),
            (std::vector<DiagEvent>{{"hello2.build", {{"platform", "windows"}}}, {"x", {}}}));
  EXPECT_TRUE(R::buildEvents({{"fleet.buildmismatch", {}}}, P::linux).empty());

  EXPECT_TRUE(R::canBecomeHost(P::mac));
  EXPECT_FALSE(R::canBecomeHost(P::windows));
  // Only Macs can take over, and they are returned in sorted order.
  EXPECT_EQ(R::handoverCandidates({{"b", P::mac}, {"c", P::linux}, {"a", P::mac}}), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(R::handoverCandidates({{"c", P::linux}}).empty());
  EXPECT_TRUE(R::receivesClipboard(P::mac, {}));
  // A Mac needs no announced ability, while the others receive only what they announce: the first
  // flag is the clipboard, the second wallpapers.
  EXPECT_FALSE(R::receivesClipboard(P::linux, {}));
  EXPECT_TRUE(R::receivesWallpapers(P::windows, {false, true}));
  // Compares the abilities before and after: wallpapers have just become possible, so they are
  // pushed. The same step on a Mac triggers nothing.
  EXPECT_TRUE(R::shouldPushWallpapers(P::linux, {}, {false, true}));
  EXPECT_FALSE(R::shouldPushWallpapers(P::mac, {}, {false, true}));
  EXPECT_TRUE(R::mustWaitForLogin(false, false, false));
  EXPECT_FALSE(R::mustWaitForLogin(true, false, false));
  EXPECT_TRUE(R::shouldDeliverAfterLogin(true, true));
  EXPECT_EQ(Abilities::fromOptional(std::nullopt, std::nullopt), Abilities::none());
}

// Macs get no platform tag and no special text, so a fleet of Macs alone reads as if the platforms
// did not exist.
TEST(LinuxPeerRule, Texts) {
  using R = LinuxPeerRule;
  EXPECT_EQ(R::handoverRefusal("Pi", P::linux), "„Pi“ ist ein Linux-Rechner und kann nicht steuern.");
  EXPECT_EQ(R::handoverRefusal("PC", P::windows), "„PC“ ist ein Windows-Rechner und kann nicht steuern.");
  EXPECT_FALSE(R::handoverRefusal("Mac", P::mac));
  EXPECT_EQ(R::listed("PC", P::windows), "PC (Windows)");
  EXPECT_EQ(R::listed("Mac", P::mac), "Mac");
  // An empty text yields just the tag, without a leading separator.
  EXPECT_EQ(R::tagged("", P::windows), "Windows");
  EXPECT_EQ(R::tagged("", P::mac), "");
  EXPECT_EQ(R::tagged("verbunden", P::linux), "verbunden · Linux");
  EXPECT_FALSE(R::tileLine(std::nullopt, {}, P::mac));
  EXPECT_EQ(R::tileLine(std::nullopt, {}, P::linux), "Linux");
  // An empty string counts as a part of the line and a missing one does not, hence the leading
  // separator here and none in the line above.
  EXPECT_EQ(R::tileLine("", {"a"}, P::windows), " · Windows · a");
  EXPECT_EQ(R::fleetRowText(P::windows), "aktualisiert sich über sein Installationsprogramm");
  EXPECT_EQ(R::removeTileToolTip(P::linux),
            "Aus der Anordnung entfernen. Meldet sich dieser Linux-Rechner wieder, bekommt er einen neuen Platz.");
  EXPECT_EQ(R::renewUnknownHostText(P::windows),
            "Kennt diesen Mac nicht mehr. Öffne dort das Fenster „Einrichtung“ von Trelvani, lass es offen und erneuere "
            "hier die Kopplung.");
  EXPECT_FALSE(R::renewUnknownHostText(P::mac));
  // A peer whose platform is not known yet gets the same text as a Mac.
  EXPECT_EQ(R::pairingReadiness(std::nullopt), R::pairingReadiness(P::mac));
  EXPECT_EQ(R::pairingReadiness(P::linux), "Koppeln geht, solange Trelvani dort Kopplungen annimmt.");
}

}  // namespace
