/*
 * Tests the list of trusted pins, its file store and the pairing window. Most tests build the list
 * over a store in memory: the constructor reads the store's document, later changes go back as
 * whole documents, and the test compares the list, the recorded writes and the logged events. A
 * log recorder has to exist before the list, because loading already logs. The threaded tests use
 * stores whose writes block at a gate, and open it before they join.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "Trelvani/Security/Hex.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Vertrauen/Vertrauensliste.h"

using namespace TrelvaniLeitung;
using Trelvani::Crypto::Bytes;

namespace {

// 32 equal bytes, so the hex form is one pair repeated: pin(0) is the 64 zeros that some documents
// below spell out.
Bytes pin(std::uint8_t b) { return Bytes(32, b); }

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A store in memory with the behaviour a test needs.
struct Speicher final : VertrauensAblage {
  AblageInhaltWert inhalt = AblageInhalt::Fehlt{};
  // The answer sichereUnlesbares will give: true for a copy set aside, false for a failed attempt,
  // empty when the store offers no such thing. Only false makes the list lock writing.
  std::optional<bool> sichern;
  bool sperrt = false;
  // Decides only what schreibe returns. A failing write is recorded too, so the size of
  // geschrieben counts attempts, not successes.
  bool gelingt = true;
  std::vector<Bytes> geschrieben;
  std::vector<Bytes> gesichert;
  std::string art() const override { return "test"; }
  AblageInhaltWert lies() override { return inhalt; }
  bool schreibe(Trelvani::Crypto::ByteView b) override {
    geschrieben.emplace_back(b.begin(), b.end());
    return gelingt;
  }
  std::optional<bool> sichereUnlesbares(Trelvani::Crypto::ByteView b) override {
    gesichert.emplace_back(b.begin(), b.end());
    return sichern;
  }
  // Asked when the store cannot be reached: true makes the list refuse writes for the run.
  bool sperrtBeiLesefehler() const override { return sperrt; }
};

// A store whose writes wait at a gate while it is shut; keeps every
// document it was handed, in order.
struct Torablage final : VertrauensAblage {
  // Guards the fields below. The tests read geschrieben without it, but only after joining the
  // writing threads.
  std::mutex m;
  std::condition_variable cv;
  bool offen = true;
  // Writers inside schreibe that have not yet passed the gate.
  int wartend = 0;
  std::vector<Bytes> geschrieben;
  std::string art() const override { return "test"; }
  AblageInhaltWert lies() override { return AblageInhalt::Fehlt{}; }
  // The writer announces itself before it waits, so a test can know that a write is under way. The
  // document is recorded only after the gate opens; with an open gate the wait returns at once.
  bool schreibe(Trelvani::Crypto::ByteView b) override {
    std::unique_lock<std::mutex> l(m);
    ++wartend;
    // One condition variable serves both the waiting test and the waiting writers, so all are
    // woken and each checks its own predicate.
    cv.notify_all();
    cv.wait(l, [&] { return offen; });
    --wartend;
    geschrieben.emplace_back(b.begin(), b.end());
    return true;
  }
  void setzeOffen(bool o) {
    std::lock_guard<std::mutex> l(m);
    offen = o;
    cv.notify_all();
  }
  // Call it with the gate shut, otherwise the writer may be through before anyone looks. The limit
  // of five seconds turns a missing write into a false result instead of a hang.
  bool warteAufSchreiber() {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(5), [&] { return wartend > 0; });
  }
};

// The same moment as 2026-03-01T09:30:00Z in the documents, so written and parsed times can be
// compared directly.
const auto festeZeit = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{9} +
                       std::chrono::minutes{30};

}  // namespace

TEST(Vertrauensliste, SurvivesARestartAndFindsNames) {
  TestSupport::TempDir tmp;
  // The folder daten does not exist yet; the first write has to create it.
  const auto pfad = tmp.path() + "/daten/vertrauen.json";
  {
    auto liste = Vertrauensliste::ausPfad(pfad);
    EXPECT_EQ(liste->anzahl(), 0u);
    // Reading a missing file gives an empty list and leaves the disk untouched; the file appears
    // with the first change.
    EXPECT_FALSE(std::filesystem::exists(pfad));
    std::vector<bool> aenderungen;
    // Called with true for an added pin and false for a removed one. The rename and the removal of
    // an unknown pin do not call it, which leaves three entries from five calls.
    liste->beiAenderung = [&](bool hinzu) { aenderungen.push_back(hinzu); };
    EXPECT_TRUE(liste->merke(pin(1), "Mac im Büro"));
    EXPECT_FALSE(liste->merke(pin(1), "Mac"));  // renamed, not added
    EXPECT_TRUE(liste->merke(pin(2), "Laptop"));
    EXPECT_FALSE(liste->vergiss(pin(9)));
    EXPECT_TRUE(liste->vergiss(pin(2)));
    EXPECT_EQ(aenderungen, (std::vector<bool>{true, true, false}));
  }
  // The first list is gone by now, so everything found here came from the file.
  const auto wieder = Vertrauensliste::ausPfad(pfad);
  EXPECT_EQ(wieder->name(pin(1)), "Mac");
  EXPECT_TRUE(wieder->kennt(pin(1)));
  EXPECT_FALSE(wieder->kennt(pin(2)));
  // No file with this suffix may be left beside the document after writing.
  EXPECT_FALSE(std::filesystem::exists(pfad + ".neu"));
}

TEST(Vertrauensliste, DocumentFormat) {
  auto speicher = std::make_shared<Speicher>();
  Vertrauensliste liste(speicher, [] { return festeZeit; });
  liste.merke(pin(0xAB), "host");
  ASSERT_EQ(speicher->geschrieben.size(), 1u);
  const auto json = text(speicher->geschrieben.back());
  // find returns npos, the largest value, for missing text, so a missing left-hand key fails the
  // comparison as well as a wrong order does.
  EXPECT_LT(json.find("\"eintraege\""), json.find("\"version\": 1"));
  EXPECT_LT(json.find("\"name\": \"host\""), json.find("\"pin\""));
  EXPECT_LT(json.find("\"pin\""), json.find("\"seit\""));
  EXPECT_NE(json.find("\"pin\": \"" + Trelvani::hexString(pin(0xAB)) + "\""), std::string::npos);
  EXPECT_NE(json.find("\"seit\": \"2026-03-01T09:30:00Z\""), std::string::npos);
  EXPECT_NE(json.find('\n'), std::string::npos);  // indented

  // The written document must read back as the same entries, time included.
  const auto gelesen = Vertrauensliste::lies(speicher->geschrieben.back());
  ASSERT_TRUE(gelesen);
  EXPECT_EQ(*gelesen, liste.eintraege());
}

TEST(Vertrauensliste, ReadingToleratesWhatItMayAndRefusesTheRest) {
  const std::string eintrag = R"({"name":"a","pin":"00","seit":"2026-03-01T09:30:00Z","extra":1})";
  // Unknown keys, a higher version number and a time with an offset are accepted. Each entry needs
  // a full time with a zone on a day that exists, so 30 February is refused, and the version must
  // be present as a number. The two-digit pin passes, since reading does not check its length.
  const std::vector<std::pair<std::string, bool>> faelle{
      {R"({"version":7,"eintraege":[)" + eintrag + "]}", true},
      {R"({"version":1,"eintraege":[{"name":"a","pin":"00","seit":"2026-03-01T10:30:00+01:00"}]})", true},
      {R"({"version":1,"eintraege":[],"neu":true})", true},
      {R"({"version":1,"eintraege":[{"name":"a","pin":"00"}]})", false},
      {R"({"version":1,"eintraege":[{"name":"a","pin":"00","seit":"2026-03-01"}]})", false},
      {R"({"version":1,"eintraege":[{"name":"a","pin":"00","seit":"2026-02-30T00:00:00Z"}]})", false},
      {R"({"eintraege":[]})", false},
      {R"({"version":"1","eintraege":[]})", false},
      {"{kaputt", false},
      {"", false},
  };
  for (const auto& [dokument, lesbar] : faelle) {
    EXPECT_EQ(Vertrauensliste::lies(bytes(dokument)).has_value(), lesbar) << dokument;
  }
  // Index 1 is the case with the offset: 10:30 at +01:00 is 09:30 UTC. Keep that row in second
  // place when adding others.
  const auto mitVersatz = Vertrauensliste::lies(bytes(faelle[1].first));
  EXPECT_EQ(mitVersatz->front().seit, festeZeit);
}

TEST(Vertrauensliste, UnreadableDocumentsAreProtected) {
  struct Fall {
    std::optional<bool> sichern;
    std::string backup;
    bool gesperrt;
  };
  // A failed backup locks writing, because the next save would overwrite the only copy. A store
  // without backups does not lock, so there the unreadable document is replaced by the next
  // change.
  for (const auto& fall : {Fall{true, "1", false}, Fall{false, "0", true}, Fall{std::nullopt, "-", false}}) {
    TestSupport::Protokollrekorder ereignisse{TestSupport::Protokollrekorder::prozessprotokoll};
    auto speicher = std::make_shared<Speicher>();
    speicher->inhalt = AblageInhalt::Daten{bytes("kein json")};
    speicher->sichern = fall.sichern;
    Vertrauensliste liste(speicher);
    EXPECT_EQ(liste.anzahl(), 0u);
    EXPECT_EQ(liste.schreibenGesperrt(), fall.gesperrt);
    // The constructor hands over the original bytes, once, before any change is made.
    ASSERT_EQ(speicher->gesichert, std::vector<Bytes>{bytes("kein json")});
    // With the lock on, the entry still joins the list in memory; only the write is left out,
    // which is why the skip event counts one entry.
    liste.merke(pin(1), "neu");
    EXPECT_EQ(speicher->geschrieben.size(), fall.gesperrt ? 0u : 1u);
    const auto alle = ereignisse.alle();
    ASSERT_FALSE(alle.empty());
    EXPECT_EQ(alle[0].name, "trust.load.fail");
    // "kein json" is nine bytes long; backup shows the store's answer as 1, 0 or a dash.
    EXPECT_EQ(alle[0].felder, (Protokoll::Felder{{"place", "test"}, {"bytes", "9"}, {"backup", fall.backup}}));
    if (fall.gesperrt) {
      ASSERT_EQ(alle.size(), 2u);
      EXPECT_EQ(alle[1].name, "trust.save.skip");
      EXPECT_EQ(alle[1].felder, (Protokoll::Felder{{"place", "test"}, {"why", "unreadable-kept"}, {"entries", "1"}}));
    }
  }
}

TEST(Vertrauensliste, ADocumentOfANewerVersionIsUsedAsFarAsItReadsAndNeverWritten) {
  const std::string eintrag = R"({"name":"a","pin":"00","seit":"2026-03-01T09:30:00Z","farbe":"blau"})";
  const struct {
    std::string dokument;
    std::size_t anzahl;
    // A dash means that the entries could not be read at all, as opposed to a count of zero.
    std::string entries;
    // Kept as text so that the log can be compared digit by digit. 9007199254740993 is 2^53+1,
    // which a double cannot hold: read through one it would end in 2.
    std::string version;
  } faelle[] = {
      {R"({"version":2,"eintraege":[)" + eintrag + R"(],"gruppen":[]})", 1, "1", "2"},
      {R"({"version":2,"eintraege":{"a":1}})", 0, "-", "2"},  // entries of another shape: none trusted
      {R"({"version":9007199254740993})", 0, "-", "9007199254740993"},
  };
  for (const auto& f : faelle) {
    TestSupport::Protokollrekorder ereignisse{TestSupport::Protokollrekorder::prozessprotokoll};
    auto speicher = std::make_shared<Speicher>();
    speicher->inhalt = AblageInhalt::Daten{bytes(f.dokument)};
    // A backup would succeed here, so an empty gesichert below shows that the list did not ask for
    // one.
    speicher->sichern = true;
    Vertrauensliste liste(speicher);
    EXPECT_EQ(liste.anzahl(), f.anzahl) << f.dokument;
    // The lock is set by loading alone; ungesichert gives the same reason only once a change has
    // failed to reach the store.
    EXPECT_EQ(liste.sperre(), Ungesichert::neuereVersion);
    EXPECT_TRUE(speicher->gesichert.empty()) << "a newer file is not set aside";
    liste.merke(pin(1), "neu");
    // The list stays usable for this run: the new pin counts although nothing is written.
    EXPECT_EQ(liste.anzahl(), f.anzahl + 1);
    EXPECT_TRUE(speicher->geschrieben.empty());
    EXPECT_EQ(liste.ungesichert(), Ungesichert::neuereVersion);
    const auto alle = ereignisse.alle();
    // One event from loading and one from the change that was not saved.
    ASSERT_EQ(alle.size(), 2u);
    EXPECT_EQ(alle[0].name, "trust.load.newer");
    EXPECT_EQ(alle[0].felder, (Protokoll::Felder{
                                  {"place", "test"}, {"version", f.version}, {"entries", f.entries}, {"writable", "0"}}));
    EXPECT_EQ(alle[1].felder, (Protokoll::Felder{{"place", "test"}, {"why", "newer-version"}, {"entries",
                                                 std::to_string(f.anzahl + 1)}}));
  }
}

// The version decides between reading as the current form, keeping the file
// of a newer program untouched, and setting a damaged document aside; the
// unsigned top of the range must not wrap into a small signed number.
TEST(Vertrauensliste, TheVersionNumberIsReadOverItsWholeRange) {
  // aktuell is read and written back, neuer is read but not written, and unlesbar is set aside and
  // the list starts empty. 0 counts as current, while 2.0 is unreadable although it equals 2,
  // because only whole-number notation is accepted.
  enum class Folge { aktuell, neuer, unlesbar };
  const struct {
    std::string version;
    Folge folge;
  } faelle[] = {
      {"1", Folge::aktuell},
      {"0", Folge::aktuell},
      {"2", Folge::neuer},
      {"9223372036854775807", Folge::neuer},   // 2^63-1
      {"9223372036854775808", Folge::neuer},   // 2^63
      {"18446744073709551615", Folge::neuer},  // 2^64-1
      {"18446744073709551616", Folge::unlesbar},  // beyond any version: kept aside, never overwritten
      {"-1", Folge::unlesbar},
      {"-9223372036854775808", Folge::unlesbar},
      {"1.5", Folge::unlesbar},
      {"2.0", Folge::unlesbar},
      {"\"2\"", Folge::unlesbar},
      {"null", Folge::unlesbar},
  };
  for (const auto& f : faelle) {
    const std::string dokument =
        R"({"version":)" + f.version + R"(,"eintraege":[{"name":"a","pin":"00","seit":"2026-03-01T09:30:00Z"}]})";
    TestSupport::Protokollrekorder ereignisse{TestSupport::Protokollrekorder::prozessprotokoll};
    auto speicher = std::make_shared<Speicher>();
    speicher->inhalt = AblageInhalt::Daten{bytes(dokument)};
    speicher->sichern = true;
    Vertrauensliste liste(speicher);
    // One change is made in every case before the checks. A readable document therefore ends with
    // two entries, its own and this one, and an unreadable one with just this one.
    liste.merke(pin(1), "neu");
    switch (f.folge) {
      case Folge::aktuell:
        EXPECT_EQ(liste.anzahl(), 2u) << f.version;
        EXPECT_EQ(liste.neuereVersion(), std::nullopt) << f.version;
        EXPECT_EQ(liste.unlesbarGefunden(), std::nullopt) << f.version;
        EXPECT_EQ(speicher->geschrieben.size(), 1u) << f.version;
        break;
      case Folge::neuer: {
        EXPECT_EQ(liste.anzahl(), 2u) << f.version;
        ASSERT_TRUE(liste.neuereVersion()) << f.version;
        // Comparing the decimal text catches a wrapped value: 2^64-1 forced into a signed number
        // would appear as -1.
        EXPECT_EQ(std::to_string(*liste.neuereVersion()), f.version);
        EXPECT_TRUE(speicher->geschrieben.empty()) << f.version << ": a newer file is never rewritten";
        EXPECT_TRUE(speicher->gesichert.empty()) << f.version;
        const auto alle = ereignisse.alle();
        ASSERT_FALSE(alle.empty());
        EXPECT_EQ(alle[0].name, "trust.load.newer");
        EXPECT_EQ(alle[0].felder.at("version"), f.version);
        break;
      }
      case Folge::unlesbar:
        EXPECT_EQ(liste.anzahl(), 1u) << f.version;
        EXPECT_EQ(liste.neuereVersion(), std::nullopt) << f.version;
        // The outer optional says that an unreadable document was found, the inner one carries the
        // store's answer to the backup.
        EXPECT_EQ(liste.unlesbarGefunden(), std::optional<std::optional<bool>>(true)) << f.version;
        EXPECT_EQ(speicher->gesichert.size(), 1u) << f.version << ": set aside before anything is written";
        break;
    }
  }
}

TEST(Vertrauensliste, TheLatestChangeSaysWhetherItReachedTheStore) {
  auto speicher = std::make_shared<Speicher>();
  Vertrauensliste liste(speicher);
  // Nothing has been changed yet, so there is nothing that could be unsaved.
  EXPECT_EQ(liste.ungesichert(), std::nullopt);
  speicher->gelingt = false;
  liste.merke(pin(1), "a");
  EXPECT_EQ(liste.ungesichert(), Ungesichert::schreibfehler);
  speicher->gelingt = true;
  liste.merke(pin(2), "b");  // carries the first one too
  EXPECT_EQ(liste.ungesichert(), std::nullopt);
  speicher->gelingt = false;
  // The entry leaves the list even though the write fails; the result speaks about the store only.
  liste.vergiss(pin(2));
  EXPECT_EQ(liste.ungesichert(), Ungesichert::schreibfehler);
  EXPECT_EQ(Vertrauensliste(nullptr).ungesichert(), std::nullopt);  // memory only by choice
}

TEST(Vertrauensliste, ARemovalSaysWhetherTheStoreHoldsIt) {
  // The 64 zeros are the hex form of pin(0), so vergiss can find this entry; the shorter "00" of
  // other tests would not match a 32-byte pin.
  const std::string eine = R"({"name":"a","pin":")" + std::string(64, '0') + R"(","seit":"2026-03-01T09:30:00Z"})";
  const struct {
    const char* fall;
    AblageInhaltWert inhalt;
    std::optional<bool> sichern;
    bool gelingt;
    Bytes pin;
    // First whether the pin was in the list, then why the store still lacks the removal; empty
    // when there is nothing to report.
    Vertrauensliste::Vergessen erwartet;
    // Attempts, failed ones included. A locked list makes none. An unlocked one tries a write even
    // for an unknown pin, as the last row shows, but its failure is not reported because nothing
    // was removed.
    std::size_t schreibversuche;
  } faelle[] = {
      {"saved", AblageInhalt::Daten{bytes(R"({"version":1,"eintraege":[)" + eine + "]}")}, true, true, pin(0),
       {true, std::nullopt}, 1},
      {"write fails", AblageInhalt::Daten{bytes(R"({"version":1,"eintraege":[)" + eine + "]}")}, true, false, pin(0),
       {true, Ungesichert::schreibfehler}, 1},
      {"newer version", AblageInhalt::Daten{bytes(R"({"version":2,"eintraege":[)" + eine + "]}")}, true, true, pin(0),
       {true, Ungesichert::neuereVersion}, 0},
      {"unreadable kept", AblageInhalt::Daten{bytes("{kaputt")}, false, true, pin(0), {false, std::nullopt}, 0},
      {"not in the list, write fails", AblageInhalt::Daten{bytes(R"({"version":1,"eintraege":[)" + eine + "]}")},
       true, false, pin(7), {false, std::nullopt}, 1},
  };
  for (const auto& f : faelle) {
    auto speicher = std::make_shared<Speicher>();
    speicher->inhalt = f.inhalt;
    speicher->sichern = f.sichern;
    speicher->gelingt = f.gelingt;
    Vertrauensliste liste(speicher);
    EXPECT_EQ(liste.vergiss(f.pin), f.erwartet) << f.fall;
    EXPECT_EQ(speicher->geschrieben.size(), f.schreibversuche) << f.fall;
  }
  // Unreadable and kept: a host added in this run and then removed is gone
  // for this run only as well.
  auto speicher = std::make_shared<Speicher>();
  speicher->inhalt = AblageInhalt::Daten{bytes("{kaputt")};
  speicher->sichern = false;
  Vertrauensliste liste(speicher);
  liste.merke(pin(3), "neu");
  EXPECT_EQ(liste.vergiss(pin(3)), (Vertrauensliste::Vergessen{true, Ungesichert::unlesbarBehalten}));
}

// Which pins the store holds, as the list knows it: those read at the
// start and those of the latest document written; the others in the list
// hold for this run only.
TEST(Vertrauensliste, APinHoldsForThisRunOnlyUntilADocumentWithItIsWritten) {
  // Documents and questions take their hex text from the same helper, so they agree letter for
  // letter.
  const auto hex = [](std::uint8_t b) { return Trelvani::hexString(pin(b)); };
  const std::string eine = R"({"name":"a","pin":")" + hex(1) + R"(","seit":"2026-03-01T09:30:00Z"})";
  // Newer version: locked for the whole run.
  auto neuer = std::make_shared<Speicher>();
  neuer->inhalt = AblageInhalt::Daten{bytes(R"({"version":2,"eintraege":[)" + eine + "]}")};
  Vertrauensliste gesperrt(neuer);
  // The lock keeps this pin out of the store, while pin 1 was read from it at the start.
  gesperrt.merke(pin(2), "neu");
  EXPECT_FALSE(gesperrt.nurDiesenLauf(hex(1)));
  EXPECT_TRUE(gesperrt.nurDiesenLauf(hex(2)));
  EXPECT_FALSE(gesperrt.nurDiesenLauf(hex(3)));  // not in the list at all
  // A removal that was not saved leaves the pin in the store.
  gesperrt.vergiss(pin(1));
  EXPECT_FALSE(gesperrt.nurDiesenLauf(hex(1)));

  // A failed write, then one that carries the pin.
  auto speicher = std::make_shared<Speicher>();
  speicher->inhalt = AblageInhalt::Daten{bytes(R"({"version":1,"eintraege":[)" + eine + "]}")};
  Vertrauensliste liste(speicher);
  EXPECT_FALSE(liste.nurDiesenLauf(hex(1)));
  speicher->gelingt = false;
  liste.merke(pin(2), "b");
  EXPECT_TRUE(liste.nurDiesenLauf(hex(2)));
  speicher->gelingt = true;
  // Each write carries the whole list, so this one also brings in pin 2, whose own write had
  // failed.
  liste.merke(pin(3), "c");
  EXPECT_FALSE(liste.nurDiesenLauf(hex(2)));
  EXPECT_FALSE(liste.nurDiesenLauf(hex(3)));

  // Set aside: nothing of it is in the store any more.
  auto kaputt = std::make_shared<Speicher>();
  kaputt->inhalt = AblageInhalt::Daten{bytes("{kaputt")};
  kaputt->sichern = true;
  // The write below has to fail: a successful one would put pin 1 into the store and turn the
  // answer to false.
  kaputt->gelingt = false;
  Vertrauensliste beiseite(kaputt);
  beiseite.merke(pin(1), "a");
  EXPECT_TRUE(beiseite.nurDiesenLauf(hex(1)));

  // Without a store every pin in the list holds for this run only.
  Vertrauensliste ohne(nullptr);
  ohne.merke(pin(1), "a");
  EXPECT_TRUE(ohne.nurDiesenLauf(hex(1)));
}

TEST(Vertrauensliste, ARemovalCarriedByALaterWriteTakesThatWritesResult) {
  // A removal whose list waited behind a slow write and then went out with
  // a later change reports how that write went, not the earlier one.
  struct Langsam final : VertrauensAblage {
    std::mutex m;
    std::condition_variable cv;
    bool offen = true;
    bool gelingt = true;
    int gekommen = 0;
    std::string art() const override { return "test"; }
    AblageInhaltWert lies() override { return AblageInhalt::Fehlt{}; }
    bool schreibe(Trelvani::Crypto::ByteView) override {
      std::unique_lock<std::mutex> l(m);
      // Taken before the wait, so the held write still succeeds after the test has switched
      // gelingt to false.
      const bool ergebnis = gelingt;  // as it was when the write began
      // Counts writes that have begun, including one still held at the gate, and does not go down
      // again.
      ++gekommen;
      cv.notify_all();
      cv.wait(l, [&] { return offen; });
      return ergebnis;
    }
    // Both values change under one lock, so no write can see the new gate with the old result.
    void setze(bool o, bool g) {
      std::lock_guard<std::mutex> l(m);
      offen = o;
      gelingt = g;
      cv.notify_all();
    }
  };
  auto ablage = std::make_shared<Langsam>();
  Vertrauensliste liste(ablage);
  // Two writes pass the open gate first, so the held one is number three.
  liste.merke(pin(1), "a");
  liste.merke(pin(2), "b");
  ablage->setze(false, true);
  std::thread erster([&] { liste.merke(pin(3), "c"); });  // held at the store; it will succeed
  bool gehalten;
  {
    std::unique_lock<std::mutex> l(ablage->m);
    gehalten = ablage->cv.wait_for(l, std::chrono::seconds(10), [&] { return ablage->gekommen == 3; });
    // Changed while the lock is held, since writers read it there.
    ablage->gelingt = false;  // every write from now on fails
  }
  EXPECT_TRUE(gehalten);
  // vergiss returns only when the outcome of its write is known, so it would block this thread
  // while the gate is shut.
  auto entfernt = std::async(std::launch::async, [&] { return liste.vergiss(pin(1)); });
  auto spaeter = std::async(std::launch::async, [&] { return liste.vergiss(pin(2)); });
  // Both removals are in memory before the held write ends, so one write
  // carries both of them.
  auto beide = std::async(std::launch::async, [&] {
    while (liste.anzahl() > 1) std::this_thread::yield();
  });
  // The list falls from three entries to one once both removals are in memory. The time limit
  // keeps a list that blocks its callers from hanging the test here.
  const bool eingereiht = beide.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Opened before any ASSERT: leaving the test with a joinable thread would end the process, and
  // the futures of async wait for their tasks when destroyed.
  ablage->setze(true, false);
  erster.join();
  beide.wait();
  ASSERT_TRUE(eingereiht);
  EXPECT_EQ(entfernt.get(), (Vertrauensliste::Vergessen{true, Ungesichert::schreibfehler}));
  EXPECT_EQ(spaeter.get(), (Vertrauensliste::Vergessen{true, Ungesichert::schreibfehler}));
  // One write each for a, b and c, then a shared one. A fifth would mean that the removals went
  // out separately.
  EXPECT_EQ(ablage->gekommen, 4);  // after the held write, one for both removals
}

TEST(Vertrauensliste, AnUnreachableStoreLocksOnlyWhenItSaysSo) {
  for (bool sperrt : {false, true}) {
    TestSupport::Protokollrekorder ereignisse{TestSupport::Protokollrekorder::prozessprotokoll};
    auto speicher = std::make_shared<Speicher>();
    speicher->inhalt = AblageInhalt::Unerreichbar{"denied"};
    // Whether the list locks is the store's decision, since the list cannot tell whether a
    // document is there to protect.
    speicher->sperrt = sperrt;
    Vertrauensliste liste(speicher);
    EXPECT_EQ(liste.schreibenGesperrt(), sperrt);
    const auto alle = ereignisse.alle();
    if (sperrt) {
      ASSERT_EQ(alle.size(), 1u);
      // No content was read, so there was nothing to back up: the dash stands where other cases
      // show 1 or 0.
      EXPECT_EQ(alle[0].felder,
                (Protokoll::Felder{{"place", "test"}, {"why", "denied"}, {"backup", "-"}, {"writable", "0"}}));
    } else {
      EXPECT_TRUE(alle.empty());
    }
  }
}

TEST(Vertrauensliste, UpperCaseHexByHandIsNeverFound) {
  auto speicher = std::make_shared<Speicher>();
  // 64 times A would decode to 32 bytes of 0xAA. The entry loads and counts, yet the lookup misses
  // it, so pins are matched as text and the case of the digits matters.
  const auto gross = "{\"version\":1,\"eintraege\":[{\"name\":\"x\",\"pin\":\"" + std::string(64, 'A') +
                     "\",\"seit\":\"2026-03-01T09:30:00Z\"}]}";
  speicher->inhalt = AblageInhalt::Daten{bytes(gross)};
  Vertrauensliste liste(speicher);
  EXPECT_EQ(liste.anzahl(), 1u);
  EXPECT_FALSE(liste.kennt(Bytes(32, 0xAA)));
}

TEST(Vertrauensliste, ReadersAreNotHeldUpByASlowWrite) {
  auto ablage = std::make_shared<Torablage>();
  Vertrauensliste liste(ablage);
  // Shut before the thread starts, otherwise the write could slip through.
  ablage->setzeOffen(false);
  std::thread schreiber([&] { liste.merke(pin(1), "Mac"); });
  ASSERT_TRUE(ablage->warteAufSchreiber());
  // What a handshake asks while the store is still busy.
  auto antwort = std::async(std::launch::async, [&] { return liste.name(pin(1)); });
  const bool beantwortet = antwort.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // Opened before the results are checked, so that the writer, and a reader that did get stuck,
  // can finish.
  ablage->setzeOffen(true);
  schreiber.join();
  EXPECT_TRUE(beantwortet);
  EXPECT_EQ(antwort.get(), "Mac");
  ASSERT_EQ(ablage->geschrieben.size(), 1u);
  EXPECT_EQ(Vertrauensliste::lies(ablage->geschrieben[0])->size(), 1u);
}

TEST(Vertrauensliste, ChangesQueuedBehindASlowWriteGoOutAsTheLatestList) {
  // One write is held at the store while three more changes queue behind
  // it: the store then gets the whole list once, never an older one after it.
  auto ablage = std::make_shared<Torablage>();
  // The fixed clock gives whole minutes, so the comparison of entries at the end does not hang on
  // fractions of a second lost in the text.
  Vertrauensliste liste(ablage, [] { return festeZeit; });
  ablage->setzeOffen(false);
  std::vector<std::thread> schreiber;
  schreiber.emplace_back([&] { liste.merke(pin(1), "a"); });
  ASSERT_TRUE(ablage->warteAufSchreiber());
  // p is captured by value; by reference, the threads would read the counter while the loop
  // changes it.
  for (std::uint8_t p = 2; p <= 4; ++p) schreiber.emplace_back([&liste, p] { liste.merke(pin(p), "b"); });
  auto alleDa = std::async(std::launch::async, [&] {
    while (liste.anzahl() < 4) std::this_thread::yield();
  });
  // Four entries in memory mean that all three later changes are queued while the first write is
  // still held.
  const bool eingereiht = alleDa.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  ablage->setzeOffen(true);
  alleDa.wait();
  for (auto& t : schreiber) t.join();
  ASSERT_TRUE(eingereiht);
  // The first document was fixed before the others came and holds one entry; the second holds all
  // four. Four documents would mean one write per change.
  ASSERT_EQ(ablage->geschrieben.size(), 2u);
  EXPECT_EQ(Vertrauensliste::lies(ablage->geschrieben[0])->size(), 1u);
  EXPECT_EQ(Vertrauensliste::lies(ablage->geschrieben[1]), liste.eintraege());
}

TEST(DateiAblage, ReadsWritesAndReportsWhatItCannotRead) {
  TestSupport::TempDir tmp;
  // The folder neu is missing at first: reading reports Fehlt, and writing creates the folder.
  DateiAblage ablage(tmp.path() + "/neu/v.json");
  EXPECT_EQ(ablage.lies(), AblageInhaltWert(AblageInhalt::Fehlt{}));
  ASSERT_TRUE(ablage.schreibe(bytes("{}")));
  EXPECT_EQ(ablage.lies(), AblageInhaltWert(AblageInhalt::Daten{bytes("{}")}));
  // A folder given as the file exists but cannot be read. It must not pass for Fehlt, which would
  // look like a fresh start with nothing to protect.
  DateiAblage ordner(tmp.path());
  EXPECT_EQ(ordner.lies(), AblageInhaltWert(AblageInhalt::Unerreichbar{"unreadable"}));
}

TEST(Kopplungsfenster, StateBoltAndLog) {
  TestSupport::Protokollrekorder ereignisse{TestSupport::Protokollrekorder::prozessprotokoll};
  Kopplungsfenster fenster(false);
  EXPECT_FALSE(fenster.istOffen());
  fenster.setze(true, "menu");
  // The window is already open, so this call logs nothing and the reason stays "menu".
  fenster.setze(true, "again");
  EXPECT_TRUE(fenster.istOffen());
  // The bolt is asked when istOffen is called and overrules the open state. Setting it writes no
  // event, so the log still holds just the opening.
  fenster.setzeRiegel([] { return false; });
  EXPECT_FALSE(fenster.istOffen());
  const auto alle = ereignisse.alle();
  ASSERT_EQ(alle.size(), 1u);
  EXPECT_EQ(alle[0].felder, (Protokoll::Felder{{"state", "open"}, {"why", "menu"}}));
}
