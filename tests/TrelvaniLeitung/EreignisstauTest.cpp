#include "TrelvaniLeitung/UDP/Ereignisstau.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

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

  void spiele() {
    stau.nimm(stapel);
    for (const auto& e : stapel) gespielt += "m" + std::to_string(e.paket.timestamp) + " ";
  }
  void zug(int n) {
    Trelvani::EventPacket p;
    p.timestamp = static_cast<std::uint64_t>(n);
    stau.lege(std::move(p), 0, [&] {
      ++batchAufgaben;
      aufgaben.emplace_back([this] { spiele(); });
    });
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

}  // namespace
