/*
 * Picks the edge for handing focus back from three pieces of state: the arrival edge, the grant's
 * token and the edges already sent. A new grant replaces them all, and urteile only reads them.
 */
#include "TrelvaniLeitung/Sitzung/Abgaberegel.h"

#include <array>

namespace TrelvaniLeitung {

using Trelvani::Edge;

bool Abgaberegel::erworben(Edge kante, const std::optional<Trelvani::UUID>& neuesToken) {
  // Two missing tokens do not count as equal, so a grant without a token starts a fresh period and
  // forgets the tried edges.
  if (neuesToken && token && *neuesToken == *token) return false;
  herkunft = kante;
  token = neuesToken;
  versucht.clear();
  return true;
}

std::optional<Edge> Abgaberegel::rueckweg(std::optional<Edge> von) {
  if (von == Edge::left) return Edge::right;
  if (von == Edge::right) return Edge::left;
  return std::nullopt;
}

Abgaberegel::Urteil Abgaberegel::urteile(bool hatFokus, bool kernAktiv, const std::set<Edge>& waende) const {
  if (!hatFokus) return OhneFokus{};
  if (!kernAktiv) return Beschaeftigt{};
  std::array<Edge, 2> folge{Edge::left, Edge::right};
  bool geraten = true;
  if (herkunft == Edge::left) {
    folge = {Edge::right, Edge::left};
    geraten = false;
  } else if (herkunft == Edge::right) {
    geraten = false;
  }
  for (std::size_t i = 0; i < folge.size(); ++i) {
    const Edge k = folge[i];
    if (versucht.contains(k) || waende.contains(k)) continue;
    std::optional<std::string> ausweicht;
    // Focus in from the left with a wall learned on the right gives left with "wall"; a right edge
    // merely tried before gives "denied".
    if (i > 0) ausweicht = waende.contains(folge[0]) ? "wall" : "denied";
    return Abgeben{k, geraten, ausweicht};
  }
  return Erschoepft{waende.contains(Edge::left) && waende.contains(Edge::right)};
}

}  // namespace TrelvaniLeitung
