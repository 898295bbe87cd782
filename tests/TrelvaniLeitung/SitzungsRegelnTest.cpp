// The session's pure pieces: hand-back rule, main band, pointer lock, input conversion.
#include <gtest/gtest.h>

#include "Trelvani/Protocol/InputEventCodec.h"
#include "TrelvaniLeitung/Senken/Landepunkt.h"
#include "TrelvaniLeitung/Senken/MausSperre.h"
#include "TrelvaniLeitung/Sitzung/Abgaberegel.h"
#include "TrelvaniLeitung/Sitzung/Hauptband.h"
#include "TrelvaniLeitung/Sitzung/Nachrichten.h"
#include "TrelvaniLeitung/Sitzung/Sitzungsende.h"

namespace {

using namespace TrelvaniLeitung;
using namespace std::chrono_literals;
using Trelvani::Edge;
using Trelvani::FocusPlacement;
using TrelvaniFuehrung::Arbeitsbereich;
using TrelvaniFuehrung::Bildschirm;
using TrelvaniFuehrung::Eingabe;
using TrelvaniFuehrung::Punkt;

// Keeps the order given, which matters because hauptIndex() answers with a position in this list.
// The screens all carry the same name, so tests can't tell them apart by it.
Arbeitsbereich bereich(std::initializer_list<TrelvaniFuehrung::Rechteck> flaechen) {
  Arbeitsbereich a;
  for (const auto& f : flaechen) a.bildschirme.push_back(Bildschirm{"s", f});
  return a;
}

TEST(Abgaberegel, PrefersTheWayBackThenTheOtherEdge) {
  using A = Abgaberegel::Abgeben;
  struct Fall {
    const char* name;
    std::optional<Edge> herkunft;
    // Edges already attempted with this focus, and edges known to be walls. An edge that is in the
    // first set but not in the second counts as denied.
    std::set<Edge> versucht, waende;
    Abgaberegel::Urteil urteil;
  };
  // Abgeben holds the edge, whether it was guessed, and why the preferred edge was passed over.
  // Coming from the left, right is preferred; once right has been tried, left is next, with "wall"
  // or "denied" depending on whether right is in the wall set. Coming from the top has no opposite
  // side to offer, so left is marked as a guess. When both sides have been tried, the flag in
  // Erschoepft is true if both are walls and false if just one is.
  const Fall faelle[] = {
      {"from the left", Edge::left, {}, {}, A{Edge::right, false, std::nullopt}},
      {"from the right", Edge::right, {}, {}, A{Edge::left, false, std::nullopt}},
      {"from the top: guessed", Edge::top, {}, {}, A{Edge::left, true, std::nullopt}},
      {"preferred is a wall", Edge::left, {Edge::right}, {Edge::right}, A{Edge::left, false, "wall"}},
      {"preferred was denied", Edge::left, {Edge::right}, {}, A{Edge::left, false, "denied"}},
      {"both walls", Edge::left, {Edge::left, Edge::right}, {Edge::left, Edge::right}, Abgaberegel::Erschoepft{true}},
      {"tried, one wall", Edge::left, {Edge::left, Edge::right}, {Edge::right}, Abgaberegel::Erschoepft{false}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Abgaberegel r{f.herkunft, std::nullopt, f.versucht};
    EXPECT_EQ(r.urteile(true, true, f.waende), f.urteil);
  }
  Abgaberegel r;
  // The first argument says whether there is focus and the second whether a release may start now.
  // Each one, when false, settles the verdict before any edge is considered.
  EXPECT_EQ(r.urteile(false, true, {}), Abgaberegel::Urteil{Abgaberegel::OhneFokus{}});
  EXPECT_EQ(r.urteile(true, false, {}), Abgaberegel::Urteil{Abgaberegel::Beschaeftigt{}});
}

TEST(Abgaberegel, TheSameTokenResumesAndKeepsTheTriedEdges) {
  Abgaberegel r;
  const auto token = Trelvani::UUID::random();
  // True means a new grant, false a known token coming back.
  EXPECT_TRUE(r.erworben(Edge::left, token));
  r.gesendet(Edge::right);
  // The edge passed with a known token is ignored: the origin stays left, and right stays marked
  // as tried. Otherwise a denied release would be attempted at the same edge again.
  EXPECT_FALSE(r.erworben(Edge::right, token));
  EXPECT_EQ(r.herkunft, Edge::left);
  EXPECT_EQ(r.versucht, std::set<Edge>{Edge::right});
  // A different token starts afresh, so edges that failed under the old one may be tried again.
  EXPECT_TRUE(r.erworben(Edge::right, Trelvani::UUID::random()));
  EXPECT_TRUE(r.versucht.empty());
}

TEST(Hauptband, MainScreenSizeAndHandOverHeight) {
  // The screen with its corner at the origin is the main one, although it is second in the list.
  EXPECT_EQ(Hauptband::hauptIndex(bereich({{-1920, 0, 1920, 1080}, {0, 0, 2560, 1440}})), 1);
  // Neither corner is at the origin here; the screen with y = 0 wins over the one with x = 0,
  // despite its later position.
  EXPECT_EQ(Hauptband::hauptIndex(bereich({{0, 100, 800, 600}, {100, 0, 800, 600}})), 1);
  EXPECT_EQ(Hauptband::hauptIndex({}), std::nullopt);
  // The size is that of the main screen alone, not of the whole desktop, which would be 4480 wide.
  const auto [w, h] = Hauptband::groesse(bereich({{-1920, 0, 1920, 1080}, {0, 0, 2560, 1440}}));
  EXPECT_EQ(w, 2560);
  EXPECT_EQ(h, 1440);
  // The height is measured from the top of the screen: 440 - (-100) = 540.
  EXPECT_EQ(Hauptband::abgabehoehe(bereich({{0, -100, 1920, 1080}}), {1919, 440}), 540);
  // Empty work area: no geometry, the landing point is the origin.
  EXPECT_EQ(Hauptband::abgabehoehe({}, {5, 7}), 7);
  EXPECT_EQ(Landepunkt::berechne({}, Edge::left, 3, FocusPlacement::edge, 0, std::nullopt), (Punkt{0, 0}));
}

TEST(Hauptband, LandingPoints) {
  const auto einer = bereich({{0, 0, 1920, 1080}});
  const auto zwei = bereich({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}});
  struct Fall {
    const char* name;
    Arbeitsbereich a;
    Edge kante;
    // Position along the crossed edge. In the rows that land at a side edge it becomes the y
    // coordinate, limited to the screen.
    double lage;
    FocusPlacement landung;
    double restweg;
    // Where the pointer last left; the wall placement is the row that uses it.
    std::optional<Punkt> austritt;
    Punkt erwartet;
  };
  // The normal inset is 120. Entering from the right edge of the neighbour lands on the left side:
  // 120 + 30 overshoot = 150; the mirrored case gives 1920 - 150 = 1770. A width of 300 caps the
  // inset at a third, 100. An overshoot of 5000 stops at 1920 - 120 = 1800, and the height 5000 at
  // the last row, 1079. In the wall row the exit at x = 3100 is too close to the right end and is
  // pulled back to 3199 - 120 = 3079, with y kept.
  const Fall faelle[] = {
      {"edge from the right carries the overshoot", einer, Edge::right, 500, FocusPlacement::edge, 30, std::nullopt,
       {150, 500}},
      {"edge from the left", einer, Edge::left, 500, FocusPlacement::edge, 30, std::nullopt, {1770, 500}},
      {"narrow display: a third of its width", bereich({{0, 0, 300, 200}}), Edge::right, 50, FocusPlacement::edge, 0,
       std::nullopt, {100, 50}},
      {"overshoot never past the far inset", einer, Edge::right, 5000, FocusPlacement::edge, 5000, std::nullopt,
       {1800, 1079}},
      {"centre of display 0", zwei, Edge::right, 5, FocusPlacement::center, 0, std::nullopt, {960, 540}},
      {"wall at the remembered exit", zwei, Edge::right, 5, FocusPlacement::wall, 0, Punkt{3100, 700},
       {1920 + 1280 - 1 - 120, 700}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(Landepunkt::berechne(f.a, f.kante, f.lage, f.landung, f.restweg, f.austritt), f.erwartet);
  }
}

TEST(MausSperre, DropsPointerInputWhileArmedAndCountsIt) {
  MausSperre s;
  const auto t = std::chrono::nanoseconds(10s);
  s.schaerfe(t);
  // The lock lasts three seconds: at 2.9 s motion is still dropped, while at exactly 3 s, further
  // down, it gets through.
  EXPECT_TRUE(s.verwirft(Eingabe::Bewegung{1, 1}, t + 2900ms));
  EXPECT_TRUE(s.verwirft(Eingabe::Maustaste{0, true, 0, 0}, t + 1s));
  // A button release must pass even while locked, or a button pressed earlier would stay down.
  // Keys and modifiers are not pointer input.
  for (const Eingabe& nie : {Eingabe{Eingabe::Maustaste{0, false, 0, 0}}, Eingabe{Eingabe::Taste{1, true, 0, {}}},
                             Eingabe{Eingabe::Modifier{2}}}) {
    EXPECT_FALSE(s.verwirft(nie, t + 1s));
  }
  EXPECT_FALSE(s.verwirft(Eingabe::Bewegung{1, 1}, t + 3s));
  EXPECT_EQ(s.restMs(t + 1500ms), 1500);
  s.schaerfeOhneHalt(t + 1s);  // re-arming an active lock keeps the count
  // The move and the button press; input that was let through does not count.
  EXPECT_EQ(s.verworfen, 2);
  // The hold set by the first arming survives the re-arming, although that call brings none of its
  // own.
  EXPECT_TRUE(s.haelt(t + 2s));
  s.schaerfe(t + 10s);  // from idle: the count restarts
  EXPECT_EQ(s.verworfen, 0);
  s.verwirft(Eingabe::Rollen{1, 1}, t + 10s);
  // Releasing returns the number dropped and ends both lock and hold at once, even though this
  // lock was armed at this very instant.
  EXPECT_EQ(s.loese(), 1);
  EXPECT_FALSE(s.aktiv(t + 10s));
  EXPECT_FALSE(s.haelt(t + 10s));
}

TEST(Nachrichten, InputPacketsBecomeEingaben) {
  using Trelvani::InputEvent;
  const auto flags = Trelvani::EventFlags(0x21);
  struct Fall {
    InputEvent ereignis;
    // Empty means that the packet is not converted into input at all, as with the zoom gesture.
    std::optional<Eingabe> erwartet;
  };
  // Buttons are numbered left 0, right 1, middle 2. The modifier bits pass through unchanged as
  // 0x21, and the event's own timestamp, the trailing 1, has no place in an Eingabe.
  const Fall faelle[] = {
      {InputEvent::MouseMove{1.5f, -2.f, 1}, Eingabe::Bewegung{1.5, -2}},
      {InputEvent::MouseDown{Trelvani::MouseButton::right, 3, 4, 1}, Eingabe::Maustaste{1, true, 3, 4}},
      {InputEvent::MouseUp{Trelvani::MouseButton::middle, 3, 4, 1}, Eingabe::Maustaste{2, false, 3, 4}},
      {InputEvent::MouseDrag{Trelvani::MouseButton::left, 5, 6, 1}, Eingabe::Ziehen{0, 5, 6}},
      {InputEvent::Scroll{-3, 300, 1}, Eingabe::Rollen{-3, 300}},
      {InputEvent::KeyDown{7, flags, "x", 1}, Eingabe::Taste{7, true, 0x21, "x"}},
      {InputEvent::KeyUp{7, flags, std::nullopt, 1}, Eingabe::Taste{7, false, 0x21, std::nullopt}},
      {InputEvent::FlagsChanged{flags, 1}, Eingabe::Modifier{0x21}},
      {InputEvent::SystemKey{9, true, true, flags, 1}, Eingabe::Sondertaste{9, true, true, 0x21}},
      {InputEvent::ZoomGesture{{1, 2}, 1}, std::nullopt},
  };
  // Each event is encoded into a real packet first, so the codec and the conversion are checked
  // together.
  for (const auto& f : faelle) EXPECT_EQ(Nachrichten::eingabe(Trelvani::toEventPacket(f.ereignis)), f.erwartet);
  // A number beyond the known edges gives nothing instead of being cast to an edge that does not
  // exist.
  EXPECT_EQ(Nachrichten::kante(std::uint8_t{4}), std::nullopt);
  EXPECT_EQ(Nachrichten::kante(std::uint8_t{1}), TrelvaniFuehrung::Kante::rechts);
}

TEST(Sitzungsende, EveryReasonHasItsLogTextAndComesBackFromIt) {
  using TrelvaniLeitung::Endgrund;
  using TrelvaniLeitung::Sitzungsende;
  // Most reasons have one fixed text. helloAbbruch puts "hello-" before its detail, tls puts "tls:
  // " before it, and fremd is its detail word for word, even when that is empty.
  const std::pair<Sitzungsende, std::string> faelle[] = {
      {Endgrund::helloStart, "hello-start"},
      {Endgrund::helloFrist, "hello-timeout"},
      {{Endgrund::helloAbbruch, "noHello"}, "hello-noHello"},
      {{Endgrund::helloAbbruch, "legacyV1"}, "hello-legacyV1"},
      {Endgrund::bulkOhneSteuerung, "bulk-nocontrol"},
      {Endgrund::kopplungAbgelehnt, "pairing-declined"},
      {Endgrund::kopplungsFrist, "pairing-timeout"},
      {Endgrund::masterVerloren, "master-timeout"},
      {Endgrund::senkeGescheitert, "sink-failed"},
      {Endgrund::programmende, "exit"},
      {Endgrund::befehl, "command"},
      {Endgrund::entkoppelt, "unpaired"},
      {Endgrund::kopplungZurueckgezogen, "pairing-withdrawn"},
      {Endgrund::schlaf, "sleep"},
      {Endgrund::wachAlt, "wake-stale"},
      {Endgrund::adresseWeg, "addr-gone"},
      {Endgrund::leitungZu, "closed"},
      {{Endgrund::tls, "Frist 3 s"}, "tls: Frist 3 s"},
      {{Endgrund::fremd, "second-gate"}, "second-gate"},
      {{Endgrund::fremd, ""}, ""},
      {{Endgrund::fremd, "hello-"}, "hello-"},
  };
  for (const auto& [ende, text] : faelle) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ende.text(), text);
    // Fixed texts have to be matched before the prefix: "hello-timeout" must come back as
    // helloFrist, not as helloAbbruch with the detail "timeout". A bare "hello-" has no detail and
    // so comes back as fremd.
    EXPECT_TRUE(Sitzungsende::ausText(text) == ende);
  }
}

}  // namespace
