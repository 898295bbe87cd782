// The desktop bolt over a recording steering: what reaches the steering,
// which events and shield states it reports, and in which order.
#include <gtest/gtest.h>

#include <stdexcept>

#include "TrelvaniWindowsEingabe/Desktop/Desktopriegel.h"

namespace {

using namespace TrelvaniWindowsEingabe;
using TrelvaniFuehrung::Eingabe;
using TrelvaniFuehrung::Punkt;
using TrelvaniWindowsRegeln::Abschirmgrund;
using M = TrelvaniWindowsRegeln::Desktopmeldung;
using Protokoll = std::vector<std::string>;

// Reasons appear in the log as their enum number, and no reason as "-": "lage 0" names a reason,
// "lage -" means none.
std::string wort(std::optional<Abschirmgrund> g) { return g ? std::to_string(static_cast<int>(*g)) : "-"; }

// Implements both interfaces the bolt needs, so one object logs both kinds of call in their true
// order.
class Steuerung : public TrelvaniFuehrung::EingabeSenke, public Riegelfuehrung {
 public:
  explicit Steuerung(Protokoll& p) : p_(p) {}
  Punkt fokusErhalten(std::optional<Punkt> landepunkt) override {
    // Logged before the throw, so a failed attempt still shows. "(-)" marks a call without a
    // landing point.
    p_.push_back(landepunkt ? "steuer.fokus" : "steuer.fokus(-)");
    if (fokusScheitert) throw std::runtime_error("SendInput fehler=5");
    // Differs from position() on purpose of telling paths apart: {10, 20} comes from a focus the
    // steering took, {7, 8} from the bolt asking for the position instead.
    return {10, 20};
  }
  bool spiele(const Eingabe&, std::uint64_t) override {
    p_.push_back("steuer.spiele");
    return true;
  }
  void fokusVerloren(const std::string& grund) override { p_.push_back("steuer.verloren " + grund); }
  void hostVorgabe(const TrelvaniFuehrung::HostVorgabe&) override { p_.push_back("steuer.vorgabe"); }
  Punkt position() const override { return {7, 8}; }
  bool etwasUnten() const override { return unten; }
  void allesLoslassenUndMerken() override {
    p_.push_back("steuer.loslassen");
    if (loesenScheitert) throw std::runtime_error("SendInput");
  }
  std::int64_t begleicheSchuld() override {
    p_.push_back("steuer.begleiche");
    if (loesenScheitert) throw std::runtime_error("SendInput");
    return offen;
  }

  // Set by a test before the step they affect: unten reports something held down, the two others
  // make calls throw after logging, and offen is what begleicheSchuld returns.
  bool unten = false, fokusScheitert = false, loesenScheitert = false;
  std::int64_t offen = 0;

 private:
  // Refers to the fixture's log, so steering calls and the bolt's reports interleave in a single
  // sequence.
  Protokoll& p_;
};

class Riegel : public testing::Test {
 protected:
  void SetUp() override {
    riegel.beiEreignis = [this](const Desktopriegel::Ereignis& e) {
      using E = Desktopriegel::Ereignis;
      // Each event kind is matched by its exact type; a kind without a branch here would leave no
      // trace in the log.
      std::visit(
          [this](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, E::Losgelassen>) p.push_back(std::string("losgelassen ") + (f.ok ? "1" : "0"));
            if constexpr (std::is_same_v<F, E::Nachgeloest>)
              p.push_back("nachgeloest " + (f.offen ? std::to_string(*f.offen) : std::string("-")));
            if constexpr (std::is_same_v<F, E::Sperre>) p.push_back(std::string("sperre ") + (f.an ? "an " : "aus ") + wort(f.grund));
            if constexpr (std::is_same_v<F, E::Abgabe>) p.push_back("abgabe " + wort(f.grund));
            if constexpr (std::is_same_v<F, E::Hinweis>) p.push_back("hinweis " + wort(f.grund));
            if constexpr (std::is_same_v<F, E::FokusAufgeschoben>) p.push_back("aufgeschoben " + f.warum);
            if constexpr (std::is_same_v<F, E::FokusNachgeholt>) p.push_back("nachgeholt");
          },
          e.fall);
    };
    riegel.beiLage = [this](std::optional<Abschirmgrund> g) { p.push_back("lage " + wort(g)); };
    riegel.beiFokus = [this](bool f) { p.push_back(std::string("fokus ") + (f ? "1" : "0")); };
    riegel.beiLesefehler = [this] { p.push_back("lesefehler"); };
  }
  // Empties the log, so an expectation covers only what happened since the previous call. A bare
  // nimm() discards the setup steps.
  Protokoll nimm() {
    Protokoll alt;
    alt.swap(p);
    return alt;
  }

  // Declared first because steuerung keeps a reference to it and the handlers of riegel write to
  // it.
  Protokoll p;
  std::shared_ptr<Steuerung> steuerung = std::make_shared<Steuerung>(p);
  // The same object twice, once for each interface.
  Desktopriegel riegel{steuerung, steuerung};
  const Eingabe taste = Eingabe::Taste{0x00, true, 0, std::nullopt};
};

TEST_F(Riegel, SperreMitGehaltenerTasteUndFokus) {
  riegel.fokusErhalten(Punkt{1, 1});
  nimm();
  steuerung->unten = true;
  riegel.melde(M::sitzungGesperrt());
  // The held key is released before the shield is reported, and the state report comes last.
  EXPECT_EQ(nimm(), (Protokoll{"steuer.loslassen", "losgelassen 1", "sperre an 0", "abgabe 0", "hinweis 0", "lage 0"}));

  // Shielded: input is dropped and counted; host settings still pass.
  EXPECT_TRUE(riegel.spiele(taste, 1));
  // A dropped input still returns true, so the caller can't tell it from a played one; only
  // verworfen() shows it.
  EXPECT_TRUE(riegel.spiele(taste, 2));
  riegel.hostVorgabe({});
  EXPECT_EQ(nimm(), Protokoll{"steuer.vorgabe"});
  EXPECT_EQ(riegel.verworfen(), 2);

  // Becomes the number in "nachgeloest 1": the debt is settled before the shield is reported off.
  steuerung->offen = 1;
  riegel.melde(M::sitzungEntsperrt());
  EXPECT_EQ(nimm(), (Protokoll{"steuer.begleiche", "nachgeloest 1", "sperre aus -", "hinweis -", "lage -"}));
}

TEST_F(Riegel, GewaehrungWaehrendDerAbschirmung) {
  riegel.melde(M::sitzungGesperrt());
  nimm();
  // {7, 8} rather than {10, 20}: while shielded, the steering isn't asked to take the focus.
  EXPECT_EQ(riegel.fokusErhalten(Punkt{1, 1}), (Punkt{7, 8}));
  // The role gets its focus at once, hence "fokus 1", while the steering's part is put off.
  EXPECT_EQ(nimm(), (Protokoll{"aufgeschoben abgeschirmt", "abgabe 0", "hinweis 0", "fokus 1"}));
  EXPECT_TRUE(riegel.rolleHatFokus());
  EXPECT_FALSE(riegel.fuehrungHatFokus());

  // The wiring did not hand the focus back: after the unlock the guard takes
  // the focus again and the next input first tells the steering.
  riegel.melde(M::sitzungEntsperrt());
  // No "steuer." entry: the unlock alone doesn't reach the steering, and nothing was released that
  // would need settling.
  EXPECT_EQ(nimm(), (Protokoll{"sperre aus -", "hinweis -", "lage -"}));
  EXPECT_TRUE(riegel.waechter().hatFokus);
  EXPECT_TRUE(riegel.spiele(taste, 3));
  // The original landing point {1, 1} isn't replayed; the catch-up passes none. It happens once,
  // so the next input goes straight through.
  EXPECT_EQ(nimm(), (Protokoll{"steuer.fokus(-)", "nachgeholt", "steuer.spiele"}));
  EXPECT_TRUE(riegel.spiele(taste, 4));
  EXPECT_EQ(nimm(), Protokoll{"steuer.spiele"});
}

TEST_F(Riegel, SteuerungNimmtDenFokusNicht) {
  steuerung->fokusScheitert = true;
  // The steering's exception is caught here, and its current position is returned in place of a
  // landing point.
  EXPECT_EQ(riegel.fokusErhalten(Punkt{1, 1}), (Punkt{7, 8}));
  EXPECT_EQ(nimm(), (Protokoll{"steuer.fokus", "aufgeschoben geraet", "lesefehler", "lage -", "fokus 1"}));
  // The catch-up before an input fails too: the failure reaches the caller.
  EXPECT_THROW(riegel.spiele(taste, 1), std::runtime_error);
  nimm();
  steuerung->fokusScheitert = false;
  EXPECT_TRUE(riegel.spiele(taste, 2));
  // The failed catch-up left the focus pending, so this input tries again and is then played.
  EXPECT_EQ(nimm(), (Protokoll{"steuer.fokus(-)", "nachgeholt", "steuer.spiele"}));
}

TEST_F(Riegel, ScheiterndesLoslassenHaeltDieAbschirmungNichtAuf) {
  riegel.fokusErhalten(std::nullopt);
  steuerung->unten = true;
  steuerung->loesenScheitert = true;
  nimm();
  riegel.melde(M::eingabedesktop(std::nullopt));
  // "losgelassen 0" records the failed release, and the shield still goes up. An input desktop
  // without a name yields reason 4.
  EXPECT_EQ(nimm(), (Protokoll{"steuer.loslassen", "losgelassen 0", "sperre an 4", "abgabe 4", "hinweis 4", "lage 4"}));
  riegel.melde(M::eingabedesktop("Default"));
  // Settling throws as well, so there is no count to report and "-" stands in its place; the
  // shield comes down regardless.
  EXPECT_EQ(nimm(), (Protokoll{"steuer.begleiche", "nachgeloest -", "sperre aus -", "hinweis -", "lage -"}));
}

TEST_F(Riegel, LageNurBeiAenderung) {
  riegel.melde(M::eingabedesktop("Default"));
  // The first message reports the state even though it is clear, since none had been reported
  // before. The next one changes nothing and stays silent.
  EXPECT_EQ(nimm(), Protokoll{"lage -"});
  riegel.melde(M::vordergrund(false));
  EXPECT_EQ(nimm(), Protokoll{});
  riegel.melde(M::sitzungGesperrt());
  riegel.melde(M::eingabedesktop("Winlogon"));
  // Both messages together give one report: with the lock in force, "Winlogon" changes nothing
  // visible.
  EXPECT_EQ(nimm(), (Protokoll{"sperre an 0", "lage 0"}));
  // The lock hides the secure desktop until the unlock.
  riegel.melde(M::sitzungEntsperrt());
  // The reason moves from 0 to 1 without "sperre aus", because the shield stays up throughout.
  EXPECT_EQ(nimm(), Protokoll{"lage 1"});
}

TEST_F(Riegel, ErhoehtesFensterZeigtNurEinenHinweis) {
  riegel.fokusErhalten(std::nullopt);
  nimm();
  riegel.melde(M::vordergrund(true));
  // No "sperre" and no "abgabe": reason 5 leaves input flowing, as the next step shows.
  EXPECT_EQ(nimm(), (Protokoll{"hinweis 5", "lage 5"}));
  EXPECT_TRUE(riegel.spiele(taste, 1));
  EXPECT_EQ(nimm(), Protokoll{"steuer.spiele"});
  riegel.fokusVerloren("edge");
  // The hint and the state clear with the focus, although no message said the elevated window had
  // gone.
  EXPECT_EQ(nimm(), (Protokoll{"steuer.verloren edge", "hinweis -", "lage -", "fokus 0"}));
}

TEST_F(Riegel, FokusVerlorenErreichtImmerDieSteuerung) {
  riegel.melde(M::sitzungGesperrt());
  // Granted under the shield, so the steering never took this focus; the loss below is passed on
  // to it all the same.
  riegel.fokusErhalten(std::nullopt);
  nimm();
  riegel.fokusVerloren("host");
  // No "lage" entry, as losing the focus doesn't lift the lock.
  EXPECT_EQ(nimm(), (Protokoll{"steuer.verloren host", "fokus 0"}));
  EXPECT_FALSE(riegel.rolleHatFokus());
}

}  // namespace
