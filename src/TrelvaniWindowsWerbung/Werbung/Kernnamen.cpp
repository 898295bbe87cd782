/*
 * Tracks the current and the previous registered name and writes both to the core whenever the
 * pair changes. A previous name is held just while a connection stands; losing the connection or
 * ending clears it.
 */
#include "TrelvaniWindowsWerbung/Werbung/Kernnamen.h"

#include <utility>
#include <vector>

namespace TrelvaniWindowsWerbung {

Kernnamen::Kernnamen(bool weitergeben, Setze setze) : weitergeben_(weitergeben), setze_(std::move(setze)) {}

void Kernnamen::registriert(const std::optional<std::string>& name) {
  faden_.expect("Kernnamen::registriert");
  std::optional<std::string> neu = name && !name->empty() ? name : std::nullopt;
  if (neu == aktuell_) return;
  // One step back is remembered: A, B, C leaves B. Going from A to none to B keeps A, since an
  // empty current name replaces nothing.
  if (aktuell_ && leitungSteht_) vorher_ = aktuell_;
  aktuell_ = std::move(neu);
  // Returning to the previous name would otherwise list it under both sources.
  if (vorher_ == aktuell_) vorher_.reset();
  schreibe();
}

void Kernnamen::leitungen(bool steht) {
  faden_.expect("Kernnamen::leitungen");
  leitungSteht_ = steht;
  if (!steht && vorher_) {
    vorher_.reset();
    schreibe();
  }
}

void Kernnamen::ende() {
  faden_.expect("Kernnamen::ende");
  if (!aktuell_ && !vorher_) return;
  aktuell_.reset();
  vorher_.reset();
  schreibe();
}

void Kernnamen::schreibe() {
  // The state above is updated even when nothing is passed on.
  if (!weitergeben_ || !setze_) return;
  // A new value is in place before an old one is removed.
  const std::vector<std::pair<const char*, const std::optional<std::string>*>> quellen = {{quelle, &aktuell_},
                                                                                           {quelleVorher, &vorher_}};
  for (const auto& [q, wert] : quellen) {
    if (*wert) setze_(*wert, q);
  }
  for (const auto& [q, wert] : quellen) {
    if (!*wert) setze_(std::nullopt, q);
  }
}

}  // namespace TrelvaniWindowsWerbung
