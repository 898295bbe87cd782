#include "TrelvaniLeitung/UDP/Ereignisstau.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Trelvani/Protocol/InputEventCodec.h"

namespace {

using TrelvaniLeitung::Ereignisstau;

// A main queue in miniature, used as the client process uses the buffer: a
// move posts one batch task while none is pending; the control connection's
// bytes take a place and their task plays what came before them, is handled,
// gives up its place and plays what waited behind it.
struct Lauf {
  Ereignisstau stau;
  std::deque<std::function<void()>> aufgaben;
  std::vector<Ereignisstau::Eintrag> stapel;
  std::string gespielt;
  int batchAufgaben = 0;
  std::vector<Trelvani::EventPacket> gespieltePakete;

  void spiele() {
    stau.nimm(stapel);
    for (const auto& e : stapel) {
      gespielt += "m" + std::to_string(e.paket.timestamp) + " ";
      gespieltePakete.push_back(e.paket);
    }
  }
  Ereignisstau::Gelegt lege(Trelvani::EventPacket p) {
    return stau.lege(std::move(p), 0, [&] {
      ++batchAufgaben;
      aufgaben.emplace_back([this] { spiele(); });
    });
  }
  void zug(int n) {
    Trelvani::EventPacket p;
    p.timestamp = static_cast<std::uint64_t>(n);
    lege(std::move(p));
  }
  void taste(int n) {
    stau.reihe([&](std::uint64_t platz) {
      aufgaben.emplace_back([this, n, platz] {
        spiele();
        gespielt += "k" + std::to_string(n) + " ";
        stau.erledigt(platz);
        spiele();
      });
    });
  }
  void eineAufgabe() {
    auto a = std::move(aufgaben.front());
    aufgaben.pop_front();
    a();
  }
};

// Each script: m<n> a move arrives, k<n> the control connection's bytes
// arrive, "." the main thread runs one task. Whatever the interleaving, the
// main thread plays everything in the order it arrived.
TEST(Ereignisstau, MovesAndControlBytesArePlayedInTheOrderTheyArrived) {
  const std::vector<std::string> skripte = {
      "m1 m2 . m3 .",
      "m1 k1 m2 . . .",          // a move behind a key whose batch task was already queued
      "m1 k1 m2 k2 m3 . . . .",  // two keys between moves, nothing run until all arrived
      "m1 . k1 m2 m3 . .",
      "k1 m1 . .",               // no batch pending: the move's own task comes after the key's
      "m1 m2 k1 k2 . m3 . . .",
      "m1 k1 . m2 . m3 k2 . . m4 .",
  };
  for (const auto& skript : skripte) {
    Lauf l;
    std::string erwartet;
    for (std::size_t i = 0; i < skript.size();) {
      const auto ende = skript.find(' ', i);
      const std::string wort = skript.substr(i, ende == std::string::npos ? std::string::npos : ende - i);
      i = ende == std::string::npos ? skript.size() : ende + 1;
      if (wort == ".") {
        if (!l.aufgaben.empty()) l.eineAufgabe();
        continue;
      }
      const int n = std::stoi(wort.substr(1));
      if (wort[0] == 'm') l.zug(n); else l.taste(n);
      erwartet += wort + " ";
    }
    while (!l.aufgaben.empty()) l.eineAufgabe();
    EXPECT_EQ(l.gespielt, erwartet) << skript;
  }
}

// However many moves arrive while a batch task is queued, it is one task.
TEST(Ereignisstau, OneBatchTaskWhileMovesWait) {
  Lauf l;
  for (int n = 1; n <= 100; ++n) l.zug(n);
  EXPECT_EQ(l.batchAufgaben, 1);
  l.eineAufgabe();
  EXPECT_EQ(l.gespielt.substr(0, 6), "m1 m2 ");
  l.zug(101);
  EXPECT_EQ(l.batchAufgaben, 2);
}

// A post that throws gives its place up again: the moves behind it are not
// held for a task that does not exist.
TEST(Ereignisstau, AFailedPostHoldsNoMoveBack) {
  Lauf l;
  EXPECT_THROW(l.stau.reihe([](std::uint64_t) { throw std::bad_alloc(); }), std::bad_alloc);
  l.zug(1);
  l.eineAufgabe();
  EXPECT_EQ(l.gespielt, "m1 ");
}

Trelvani::EventPacket bewegung(float dx, float dy, std::uint64_t zeit) {
  return Trelvani::toEventPacket(Trelvani::InputEvent{Trelvani::InputEvent::MouseMove{dx, dy, zeit}});
}
Trelvani::EventPacket ziehen(Trelvani::MouseButton knopf, float dx, float dy, std::uint64_t zeit) {
  return Trelvani::toEventPacket(Trelvani::InputEvent{Trelvani::InputEvent::MouseDrag{knopf, dx, dy, zeit}});
}
// The movement the played packets add up to, read back through the codec.
struct Summe {
  double x = 0, y = 0;
};
Summe summe(const std::vector<Trelvani::EventPacket>& pakete) {
  Summe s;
  for (const auto& p : pakete) {
    const auto e = Trelvani::toInputEvent(p);
    if (const auto* m = std::get_if<Trelvani::InputEvent::MouseMove>(&e.value)) {
      s.x += m->x;
      s.y += m->y;
    } else if (const auto* d = std::get_if<Trelvani::InputEvent::MouseDrag>(&e.value)) {
      s.x += d->x;
      s.y += d->y;
    }
  }
  return s;
}

// The main thread is held while moves stream in at far more than the bound:
// the buffer stays at the bound, the one batch task plays moves that add up
// to what was sent, the newest timestamp last, and the merges are counted.
TEST(Ereignisstau, AHeldMainThreadKeepsTheBufferBoundedAndThePointerPath) {
  Lauf l;
  const std::size_t gesendet = 10 * Ereignisstau::grenze;
  for (std::size_t i = 1; i <= gesendet; ++i) {
    l.lege(bewegung(i % 2 ? 3.0f : 1.0f, 0.5f, i));
    ASSERT_LE(l.stau.wartend(), Ereignisstau::grenze);
  }
  EXPECT_EQ(l.batchAufgaben, 1);
  EXPECT_EQ(l.stau.zaehler(), (Ereignisstau::Zaehler{static_cast<std::int64_t>(gesendet - Ereignisstau::grenze), 0}));
  l.eineAufgabe();
  ASSERT_EQ(l.gespieltePakete.size(), Ereignisstau::grenze);
  const auto s = summe(l.gespieltePakete);
  EXPECT_DOUBLE_EQ(s.x, 2.0 * static_cast<double>(gesendet));  // +3 +1 per pair
  EXPECT_DOUBLE_EQ(s.y, 0.5 * static_cast<double>(gesendet));
  EXPECT_EQ(l.gespieltePakete.back().timestamp, gesendet);
  // Once emptied, moves are laid one by one again.
  EXPECT_EQ(l.lege(bewegung(1, 1, 1)), Ereignisstau::Gelegt::gelegt);
}

// Beyond the bound a move never merges across a place in line: the moves
// that came after the control connection's bytes are played after them,
// with their own sum.
TEST(Ereignisstau, AMergeNeverCrossesThePlaceOfControlBytes) {
  Lauf l;
  for (std::size_t i = 0; i < Ereignisstau::grenze; ++i) l.lege(bewegung(1, 0, 1));
  l.taste(1);
  for (int i = 0; i < 50; ++i) l.lege(bewegung(0, 2, 2));
  EXPECT_EQ(l.stau.wartend(), Ereignisstau::grenze + 1) << "the first move after the bytes starts its own run";
  l.taste(2);
  l.lege(bewegung(0, 0, 3));
  while (!l.aufgaben.empty()) l.eineAufgabe();
  const auto k1 = l.gespielt.find("k1");
  const auto k2 = l.gespielt.find("k2");
  ASSERT_NE(k1, std::string::npos);
  ASSERT_NE(k2, std::string::npos);
  EXPECT_EQ(l.gespielt.substr(k1), "k1 m2 k2 m3 ");
  ASSERT_EQ(l.gespieltePakete.size(), Ereignisstau::grenze + 2);
  const std::vector<Trelvani::EventPacket> vorher(l.gespieltePakete.begin(),
                                                  l.gespieltePakete.begin() + Ereignisstau::grenze);
  EXPECT_DOUBLE_EQ(summe(vorher).x, static_cast<double>(Ereignisstau::grenze));
  EXPECT_DOUBLE_EQ(summe(vorher).y, 0);
  EXPECT_DOUBLE_EQ(summe({l.gespieltePakete[Ereignisstau::grenze]}).y, 100);
}

// Moves that cannot be merged (kinds alternating with no place between, as
// no well-behaved host sends them) are laid up to the hard bound; beyond it
// a move is dropped unless it merges into the newest. What waits keeps its
// order and its alternation.
TEST(Ereignisstau, UnmergeableMovesAreDroppedAtTheHardBound) {
  Lauf l;
  const std::size_t gesendet = 3 * Ereignisstau::grenze;
  std::int64_t verworfen = 0;
  for (std::size_t i = 0; i < gesendet; ++i) {
    const auto p = i % 2 ? ziehen(Trelvani::MouseButton::left, 1, 1, i) : bewegung(1, 1, i);
    if (l.lege(p) == Ereignisstau::Gelegt::verworfen) ++verworfen;
  }
  EXPECT_EQ(l.stau.wartend(), Ereignisstau::hoechstens);
  const auto z = l.stau.zaehler();
  EXPECT_EQ(z.verworfen, verworfen);
  EXPECT_GT(z.verworfen, 0);
  EXPECT_EQ(z.verworfen + z.zusammengefasst, static_cast<std::int64_t>(gesendet - Ereignisstau::hoechstens));
  l.eineAufgabe();
  ASSERT_EQ(l.gespieltePakete.size(), Ereignisstau::hoechstens);
  for (std::size_t i = 1; i < l.gespieltePakete.size(); ++i) {
    ASSERT_LT(l.gespieltePakete[i - 1].timestamp, l.gespieltePakete[i].timestamp);
    ASSERT_NE(l.gespieltePakete[i - 1].eventType, l.gespieltePakete[i].eventType);
  }
}

// Which two packets add up: the same relative kind, for a drag the same
// button, well-formed and with a finite sum. A refused pair is left as it was.
TEST(Ereignisstau, WhichMovesAddUp) {
  using B = Trelvani::MouseButton;
  const float gross = std::numeric_limits<float>::max();
  auto kurz = bewegung(1, 1, 2);
  kurz.payload.resize(7);
  auto klick = Trelvani::toEventPacket(Trelvani::InputEvent{Trelvani::InputEvent::MouseDown{B::left, 1, 1, 2}});
  struct Fall {
    const char* name;
    Trelvani::EventPacket alt, neu;
    std::optional<Summe> summe;
  };
  const std::vector<Fall> faelle = {
      {"moves", bewegung(1.5f, -2, 1), bewegung(0.25f, -7, 2), Summe{1.75, -9}},
      {"a move standing still on one axis", bewegung(0, 2, 1), bewegung(-3, 1, 2), Summe{-3, 3}},
      {"drags of one button", ziehen(B::right, 4, 4, 1), ziehen(B::right, 1, 2, 2), Summe{5, 6}},
      {"moves back on x", bewegung(1, 1, 1), bewegung(-1, 1, 2), std::nullopt},
      {"moves back on y", bewegung(1, -1, 1), bewegung(1, 2, 2), std::nullopt},
      {"a drag back", ziehen(B::left, 0, 3, 1), ziehen(B::left, 0, -3, 2), std::nullopt},
      {"drags of two buttons", ziehen(B::left, 1, 1, 1), ziehen(B::right, 1, 1, 2), std::nullopt},
      {"a move and a drag", bewegung(1, 1, 1), ziehen(B::left, 1, 1, 2), std::nullopt},
      {"a button", bewegung(1, 1, 1), klick, std::nullopt},
      {"a short payload", bewegung(1, 1, 1), kurz, std::nullopt},
      {"a sum beyond float", bewegung(gross, 0, 1), bewegung(gross, 0, 2), std::nullopt},
  };
  for (const auto& f : faelle) {
    auto alt = f.alt;
    const bool addiert = Ereignisstau::addiere(alt, f.neu);
    EXPECT_EQ(addiert, f.summe.has_value()) << f.name;
    if (!addiert) {
      EXPECT_EQ(alt, f.alt) << f.name;
      continue;
    }
    EXPECT_EQ(alt.eventType, f.alt.eventType) << f.name;
    EXPECT_EQ(alt.timestamp, 2u) << f.name;
    const auto s = summe({alt});
    EXPECT_DOUBLE_EQ(s.x, f.summe->x) << f.name;
    EXPECT_DOUBLE_EQ(s.y, f.summe->y) << f.name;
  }
}

}  // namespace
