#include "TrelvaniLeitung/UDP/Ereignisstau.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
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
  std::vector<std::size_t> vorTaste;  // how many packets were played before each key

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
        vorTaste.push_back(gespieltePakete.size());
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
// The movement the played packets add up to, read back through the codec
// (as the main thread plays them: one that does not decode is not played).
struct Summe {
  double x = 0, y = 0;
  bool operator==(const Summe&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Summe& s) { return o << s.x << "," << s.y; }
// Per kind: "m" the plain moves, "d<button>" the drags.
std::map<std::string, Summe> summen(const std::vector<Trelvani::EventPacket>& pakete) {
  std::map<std::string, Summe> s;
  for (const auto& p : pakete) {
    std::optional<Trelvani::InputEvent> e;
    try {
      e = Trelvani::toInputEvent(p);
    } catch (const Trelvani::PacketError&) {
      continue;
    }
    if (const auto* m = std::get_if<Trelvani::InputEvent::MouseMove>(&e->value)) {
      s["m"].x += m->x;
      s["m"].y += m->y;
    } else if (const auto* d = std::get_if<Trelvani::InputEvent::MouseDrag>(&e->value)) {
      auto& t = s["d" + std::to_string(Trelvani::rawValue(d->button))];
      t.x += d->x;
      t.y += d->y;
    }
  }
  return s;
}
Summe summe(const std::vector<Trelvani::EventPacket>& pakete) {
  Summe s;
  for (const auto& [art, t] : summen(pakete)) s.x += t.x, s.y += t.y;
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
// each goes into the newest of its kind, across the one of the other kind
// (counted as a merge that may hide an edge stop), and none is dropped. The
// moves laid keep their order and their alternation.
TEST(Ereignisstau, UnmergeableMovesGoIntoTheirKindBeyondTheHardBound) {
  Lauf l;
  const std::size_t gesendet = 3 * Ereignisstau::grenze;
  std::vector<Trelvani::EventPacket> alle;
  std::int64_t verworfen = 0;
  for (std::size_t i = 0; i < gesendet; ++i) {
    alle.push_back(i % 2 ? ziehen(Trelvani::MouseButton::left, 1, 2, i) : bewegung(1, 1, i));
    if (l.lege(alle.back()) == Ereignisstau::Gelegt::verworfen) ++verworfen;
  }
  EXPECT_EQ(verworfen, 0);
  EXPECT_EQ(l.stau.wartend(), Ereignisstau::hoechstens);
  const auto z = l.stau.zaehler();
  EXPECT_EQ(z.verworfen, 0);
  EXPECT_EQ(z.zusammengefasst, static_cast<std::int64_t>(gesendet - Ereignisstau::hoechstens));
  // Each plain move went across the drag laid after it; each drag into the newest.
  EXPECT_EQ(z.gewendet, z.zusammengefasst / 2);
  l.eineAufgabe();
  ASSERT_EQ(l.gespieltePakete.size(), Ereignisstau::hoechstens);
  for (std::size_t i = 1; i < l.gespieltePakete.size(); ++i) {
    ASSERT_NE(l.gespieltePakete[i - 1].eventType, l.gespieltePakete[i].eventType);
  }
  EXPECT_EQ(summen(l.gespieltePakete), summen(alle));
}

// Paths streamed while the main thread is held, four times as many moves as
// the hard bound, some with the control connection's bytes between them:
// whatever way they go, the moves handed on add up, kind by kind, to what was
// sent, and those before each key to what was sent before it; only what
// carries no displacement is dropped; the buffer stays within its bound;
// the merges that may hide a stop at a screen edge are counted.
TEST(Ereignisstau, BeyondTheHardBoundNoDisplacementIsLost) {
  using B = Trelvani::MouseButton;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Fall {
    const char* name;
    std::function<Trelvani::EventPacket(std::size_t i, std::uint64_t zeit)> zug;
    std::size_t tasteAlle = 0;    // the control connection's bytes after every so many moves (0: none)
    std::size_t jeAbschnitt = 0;  // moves laid beyond the hard bound before the first place and after each
    bool voll = true;             // the buffer reaches its hard bound
    bool gewendet = false;        // some merges may hide an edge stop
    bool verworfen = false;       // some datagrams carry no displacement
  };
  const auto hinUndHer = [](std::size_t i, float weit) { return i % 2 ? -weit : weit; };
  const std::vector<Fall> faelle = {
      {.name = "straight", .zug = [](std::size_t, std::uint64_t t) { return bewegung(1, 0.5f, t); }, .voll = false},
      {.name = "straight, unevenly",
       .zug = [](std::size_t i, std::uint64_t t) { return bewegung(i % 3 ? 2.0f : 0.25f, -1, t); },
       .voll = false},
      {.name = "round a small square",
       .zug =
           [](std::size_t i, std::uint64_t t) {
             const float s[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
             return bewegung(s[i % 4][0], s[i % 4][1], t);
           },
       .gewendet = true},
      {.name = "back and forth",
       .zug = [&](std::size_t i, std::uint64_t t) { return bewegung(hinUndHer(i, 4), 0, t); },
       .gewendet = true},
      {.name = "back and forth on both axes, drifting",
       .zug =
           [&](std::size_t i, std::uint64_t t) {
             return i % 10 == 9 ? bewegung(1, 0, t) : bewegung(hinUndHer(i, 4), hinUndHer(i, -3), t);
           },
       .gewendet = true},
      {.name = "back and forth with keys between",
       .zug = [&](std::size_t i, std::uint64_t t) { return bewegung(hinUndHer(i, 4), 1, t); },
       .tasteAlle = 97,
       .jeAbschnitt = 1,
       .gewendet = true},
      {.name = "a drag back and forth",
       .zug = [&](std::size_t i, std::uint64_t t) { return ziehen(B::right, 0, i % 2 ? -5.0f : 6.0f, t); },
       .gewendet = true},
      {.name = "every kind in turn, with keys between",
       .zug =
           [](std::size_t i, std::uint64_t t) {
             return i % 6 == 5 ? bewegung(-1, 1, t) : ziehen(static_cast<B>(i % 6), 2, i % 4 ? 1.0f : -3.0f, t);
           },
       .tasteAlle = 301,
       .jeAbschnitt = Ereignisstau::arten,
       .gewendet = true},
      {.name = "moves that stand still or are not finite between",
       .zug =
           [&](std::size_t i, std::uint64_t t) {
             if (i % 3 == 1) return bewegung(0, 0, t);    // merges where it can, else dropped
             if (i % 3 == 2) return bewegung(nan, 1, t);  // never played: dropped
             return bewegung(2, -1, t);
           },
       .verworfen = true},
  };
  const std::size_t gesendet = 4 * Ereignisstau::hoechstens;
  for (const auto& f : faelle) {
    Lauf l;
    std::vector<Trelvani::EventPacket> alle;
    std::vector<std::size_t> vorTaste;  // how many sent moves came before each key
    std::size_t orte = 0;                // places handed out while the buffer was at its hard bound
    std::int64_t verworfen = 0;
    std::uint64_t neueste = 0;  // the timestamp of the newest move that was not dropped
    bool voll = false;
    for (std::size_t i = 0; i < gesendet; ++i) {
      alle.push_back(f.zug(i, i + 1));
      if (l.lege(alle.back()) == Ereignisstau::Gelegt::verworfen) {
        ++verworfen;
      } else {
        neueste = i + 1;
      }
      ASSERT_LE(l.stau.wartend(), Ereignisstau::hoechstens + f.jeAbschnitt * (1 + orte)) << f.name << " " << i;
      voll = voll || l.stau.wartend() >= Ereignisstau::hoechstens;
      if (f.tasteAlle && i % f.tasteAlle == f.tasteAlle - 1) {
        if (l.stau.wartend() >= Ereignisstau::hoechstens) ++orte;
        vorTaste.push_back(alle.size());
        l.taste(static_cast<int>(vorTaste.size()));
      }
    }
    EXPECT_EQ(l.batchAufgaben, 1) << f.name;
    EXPECT_EQ(voll, f.voll) << f.name;
    const auto z = l.stau.zaehler();
    EXPECT_EQ(z.verworfen, verworfen) << f.name;
    EXPECT_EQ(z.verworfen > 0, f.verworfen) << f.name;
    EXPECT_EQ(z.gewendet > 0, f.gewendet) << f.name;
    EXPECT_LE(z.gewendet, z.zusammengefasst) << f.name;
    while (!l.aufgaben.empty()) l.eineAufgabe();
    EXPECT_EQ(l.gespieltePakete.size() + static_cast<std::size_t>(z.zusammengefasst + z.verworfen), gesendet) << f.name;
    EXPECT_EQ(summen(l.gespieltePakete), summen(alle)) << f.name;
    std::uint64_t zuletzt = 0;
    for (const auto& p : l.gespieltePakete) zuletzt = std::max(zuletzt, p.timestamp);
    EXPECT_EQ(zuletzt, neueste) << f.name;
    ASSERT_EQ(l.vorTaste.size(), vorTaste.size()) << f.name;
    for (std::size_t k = 0; k < vorTaste.size(); ++k) {
      const std::vector<Trelvani::EventPacket> gespielt(l.gespieltePakete.begin(),
                                                        l.gespieltePakete.begin() + l.vorTaste[k]);
      const std::vector<Trelvani::EventPacket> vorher(alle.begin(), alle.begin() + vorTaste[k]);
      ASSERT_EQ(summen(gespielt), summen(vorher)) << f.name << ", before key " << k + 1;
    }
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

// Beyond the hard bound two moves of one kind add up whatever their way;
// what may hide a stop at a screen edge is told apart, and what the main
// thread would not play is not added.
TEST(Ereignisstau, WhichMovesAddUpWhateverTheirWay) {
  using B = Trelvani::MouseButton;
  using S = Ereignisstau::Summe;
  const float gross = std::numeric_limits<float>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto fremderKnopf = ziehen(B::left, 1, 1, 2);
  fremderKnopf.payload[0] = 9;  // played as the left button
  struct Fall {
    const char* name;
    Trelvani::EventPacket alt, neu;
    S art;
    Summe summe;
  };
  const std::vector<Fall> faelle = {
      {"the same way", bewegung(1, 2, 1), bewegung(3, 0, 2), S::gleichlaufend, {4, 2}},
      {"back on x", bewegung(4, 1, 1), bewegung(-4, 1, 2), S::gewendet, {0, 2}},
      {"back on y, a drag", ziehen(B::middle, 0, 3, 1), ziehen(B::middle, 1, -5, 2), S::gewendet, {1, -2}},
      {"a button the codec does not know", ziehen(B::left, 1, 1, 1), fremderKnopf, S::gleichlaufend, {2, 2}},
      {"a sum beyond float, held", bewegung(gross, -1, 1), bewegung(gross, -1, 2), S::gewendet, {gross, -2}},
      {"drags of two buttons", ziehen(B::left, 1, 1, 1), ziehen(B::right, 1, 1, 2), S::keine, {1, 1}},
      {"a move and a drag", bewegung(1, 1, 1), ziehen(B::left, 1, 1, 2), S::keine, {1, 1}},
      {"not finite", bewegung(1, 1, 1), bewegung(nan, 1, 2), S::keine, {1, 1}},
  };
  for (const auto& f : faelle) {
    auto alt = f.alt;
    EXPECT_EQ(Ereignisstau::addiereJedenfalls(alt, f.neu), f.art) << f.name;
    EXPECT_EQ(alt.timestamp, f.art == S::keine ? 1u : 2u) << f.name;
    EXPECT_EQ(summe({alt}), f.summe) << f.name;
  }
  EXPECT_FALSE(Ereignisstau::verschiebt(bewegung(0, 0, 1)));
  EXPECT_FALSE(Ereignisstau::verschiebt(bewegung(nan, 1, 1)));
  EXPECT_FALSE(Ereignisstau::verschiebt(Trelvani::toEventPacket(
      Trelvani::InputEvent{Trelvani::InputEvent::MouseDown{B::left, 1, 1, 2}})));
  EXPECT_TRUE(Ereignisstau::verschiebt(ziehen(B::right, 0, -1, 1)));
}

}  // namespace
