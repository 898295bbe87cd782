#pragma once
// Holds back drag moves of a button whose press has not arrived yet, and
// hands them out right after the press, or as plain moves once too old.
// The user injects each button event first and then replays what `knopf`
// returns; before any other host event it replays `verfallene`.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace TrelvaniFuehrung {

struct Zug {
  double dx = 0;
  double dy = 0;
  bool operator==(const Zug&) const = default;
};

class Ziehriegel {
 public:
  int hoechstens = 200;
  std::uint64_t hoechstalterMs = 120;

  std::vector<Zug> ziehen(std::uint8_t knopf, double dx, double dy, std::uint64_t zeitMs);
  std::vector<Zug> knopf(std::uint8_t k, bool gedrueckt, std::uint64_t zeitMs);
  std::vector<Zug> verfallene(std::uint64_t jetzt);
  // Drops held moves and button state; the statistic stays.
  void vergiss();

  int wartet() const { return static_cast<int>(wartend_.size()); }
  int zurueckgehalten() const { return zurueckgehalten_; }

 private:
  struct Wartend {
    std::uint8_t knopf;
    double dx, dy;
    std::uint64_t zeitMs;
  };
  void gibAus(std::vector<Zug>& out);

  std::set<std::uint8_t> unten_;
  std::map<std::uint8_t, std::uint64_t> zuletztLos_;
  std::vector<Wartend> wartend_;
  std::set<std::uint8_t> durchlass_;
  int zurueckgehalten_ = 0;
};

}  // namespace TrelvaniFuehrung
