#pragma once
// Collects the events of the structured log for one test.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace {

struct Ereignisse {
  using Felder = TrelvaniLeitung::Protokoll::Felder;
  Ereignisse() {
    TrelvaniLeitung::Protokoll::setze([this](const std::string& name, const Felder& f) {
      std::lock_guard<std::mutex> g(m);
      liste.emplace_back(name, f);
    });
  }
  ~Ereignisse() { TrelvaniLeitung::Protokoll::setze({}); }
  // Every event of that name so far, in order.
  std::vector<Felder> alle(const std::string& name) {
    TrelvaniLeitung::Protokoll::leeren();
    std::lock_guard<std::mutex> g(m);
    std::vector<Felder> treffer;
    for (const auto& [n, f] : liste) {
      if (n == name) treffer.push_back(f);
    }
    return treffer;
  }
  std::optional<Felder> letztes(const std::string& name) {
    auto a = alle(name);
    if (a.empty()) return std::nullopt;
    return a.back();
  }
  std::mutex m;
  std::vector<std::pair<std::string, Felder>> liste;
};

}  // namespace
