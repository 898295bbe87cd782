#pragma once
// Hands the names under which the instance is registered to the core's
// registry of this machine's own service names: the current one under
// "werbung" and, while a host connection stands, the previous one under
// "werbung-vorher". Main thread only (the thread of the first call, checked in
// debug builds).
#include <functional>
#include <optional>
#include <string>

#include "Trelvani/Runtime/ThreadAffinity.h"

namespace TrelvaniWindowsWerbung {

class Kernnamen {
 public:
  using Setze = std::function<void(const std::optional<std::string>& name, const std::string& quelle)>;
  static constexpr const char* quelle = "werbung";
  static constexpr const char* quelleVorher = "werbung-vorher";

  Kernnamen(bool weitergeben, Setze setze);

  // A new registered name (or none; an empty text counts as none).
  void registriert(const std::optional<std::string>& name);
  void leitungen(bool steht);
  void ende();

  bool weitergeben() const { return weitergeben_; }
  const std::optional<std::string>& aktuell() const { return aktuell_; }
  const std::optional<std::string>& vorher() const { return vorher_; }
  bool leitungSteht() const { return leitungSteht_; }
  bool imKern() const { return weitergeben_ && (aktuell_ || vorher_); }

 private:
  void schreibe();

  const bool weitergeben_;
  const Setze setze_;
  std::optional<std::string> aktuell_;
  std::optional<std::string> vorher_;
  bool leitungSteht_ = false;
  Trelvani::ThreadAffinity faden_;
};

}  // namespace TrelvaniWindowsWerbung
