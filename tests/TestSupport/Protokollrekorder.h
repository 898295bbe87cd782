#pragma once
// Records log events with their fields for one test, whichever way the code
// under test logs:
//  - the process's event log: construct with `Protokollrekorder::prozessprotokoll`;
//    every event is recorded while the recorder lives;
//  - a log callback handed to the type under test: `senke()`;
//  - a diagnostic log with its own folder: construct with the log; each query
//    first flushes it and reads the lines written since ("log.open", the
//    file's own first line, is left out).
// Feeding is safe from any thread, also after the recorder is gone (a late
// event is then dropped); the queries see what was recorded so far.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TestSupport {

class Protokollrekorder {
 public:
  using Felder = Trelvani::Fields;
  using Senke = std::function<void(const std::string& name, const Felder& felder)>;

  struct Eintrag {
    std::string name;
    Felder felder;
    bool operator==(const Eintrag&) const = default;
    friend void PrintTo(const Eintrag& e, std::ostream* aus) {
      *aus << e.name;
      for (const auto& [k, v] : e.felder) *aus << " " << k << "=" << v;
    }
  };

  struct Prozessprotokoll {};
  static constexpr Prozessprotokoll prozessprotokoll{};

  // Records only what reaches senke() or nimm().
  Protokollrekorder() = default;
  // Listens to the process's event log until destroyed (one listener at a time).
  explicit Protokollrekorder(Prozessprotokoll) {
    TrelvaniLeitung::Protokoll::setze(senke());
    abhaengen_ = [] { TrelvaniLeitung::Protokoll::setze(nullptr); };
  }
  // Reads the lines of `log`'s files; `log` must outlive the recorder.
  explicit Protokollrekorder(Trelvani::DiagLog& log) {
    nachlesen_ = [this, &log] { liesDatei(log); };
  }
  ~Protokollrekorder() {
    if (abhaengen_) abhaengen_();
  }
  Protokollrekorder(const Protokollrekorder&) = delete;
  Protokollrekorder& operator=(const Protokollrekorder&) = delete;

  void nimm(const std::string& name, const Felder& felder = {}) { speicher_->nimm(name, felder); }
  // A log callback for types that take one.
  Senke senke() {
    return [speicher = speicher_](const std::string& name, const Felder& felder) { speicher->nimm(name, felder); };
  }

  // Every event, in order.
  std::vector<Eintrag> alle() const {
    nachlesen();
    std::lock_guard<std::mutex> sperre(speicher_->schloss);
    return speicher_->eintraege;
  }
  // The names of every event, in order; with `nur`, of those events only.
  std::vector<std::string> namen(std::initializer_list<std::string> nur = {}) const {
    const std::set<std::string> auswahl(nur);
    std::vector<std::string> treffer;
    for (const auto& e : alle()) {
      if (auswahl.empty() || auswahl.count(e.name)) treffer.push_back(e.name);
    }
    return treffer;
  }
  // Every event whose name starts with `praefix`, in order.
  std::vector<Eintrag> mitPraefix(const std::string& praefix) const {
    std::vector<Eintrag> treffer;
    for (auto& e : alle()) {
      if (e.name.rfind(praefix, 0) == 0) treffer.push_back(std::move(e));
    }
    return treffer;
  }
  // The fields of each event `name`, in order.
  std::vector<Felder> zeilen(const std::string& name) const {
    std::vector<Felder> treffer;
    for (const auto& e : alle()) {
      if (e.name == name) treffer.push_back(e.felder);
    }
    return treffer;
  }
  std::size_t anzahl(const std::string& name) const { return zeilen(name).size(); }
  std::optional<Felder> letztes(const std::string& name) const {
    auto z = zeilen(name);
    if (z.empty()) return std::nullopt;
    return z.back();
  }
  // Field `feld` of the last event `name`; nothing when there is no such
  // event or it lacks the field.
  std::optional<std::string> feld(const std::string& name, const std::string& feld) const {
    const auto l = letztes(name);
    if (!l) return std::nullopt;
    const auto it = l->find(feld);
    if (it == l->end()) return std::nullopt;
    return it->second;
  }

  // Waits until `anzahl` events `name` were recorded, at most `frist`.
  bool warte(const std::string& name, std::size_t anzahl = 1,
             std::chrono::milliseconds frist = std::chrono::seconds(10)) const {
    const auto ende = std::chrono::steady_clock::now() + frist;
    const auto genug = [&] {
      std::size_t n = 0;
      for (const auto& e : speicher_->eintraege) n += e.name == name;
      return n >= anzahl;
    };
    for (;;) {
      nachlesen();
      std::unique_lock<std::mutex> sperre(speicher_->schloss);
      if (genug()) return true;
      if (std::chrono::steady_clock::now() >= ende) return false;
      // A diagnostic log's file is polled; the other sources wake the wait.
      speicher_->neu.wait_until(sperre,
                                std::min(ende, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
    }
  }

  // Every event so far, in order; they are forgotten in the same step.
  std::vector<Eintrag> entnimm() {
    nachlesen();
    std::lock_guard<std::mutex> sperre(speicher_->schloss);
    return std::exchange(speicher_->eintraege, {});
  }

  void vergiss() {
    nachlesen();
    std::lock_guard<std::mutex> sperre(speicher_->schloss);
    speicher_->eintraege.clear();
  }

  // One line per event, "name key=value ...", for failure messages.
  std::string text() const {
    std::string t;
    for (const auto& e : alle()) {
      t += e.name;
      for (const auto& [k, v] : e.felder) t += " " + k + "=" + v;
      t += "\n";
    }
    return t;
  }

 private:
  void nachlesen() const {
    if (nachlesen_) nachlesen_();
  }
  // Records the lines of the log's current file beyond those read before.
  void liesDatei(Trelvani::DiagLog& log) {
    log.flush();
    const auto pfad = log.currentPath();
    if (!pfad) return;
    std::lock_guard<std::mutex> lesen(leseschloss_);
    if (*pfad != dateipfad_) {
      dateipfad_ = *pfad;
      gelesen_ = 0;
    }
    std::ifstream in(dateipfad_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(gelesen_));
    for (std::string zeile; std::getline(in, zeile);) {
      if (in.eof()) break;  // a line still being written
      gelesen_ += zeile.size() + 1;
      Eintrag e;
      bool inFeldern = false;
      std::size_t anfang = 0;
      while (anfang <= zeile.size()) {
        auto ende = zeile.find('\t', anfang);
        if (ende == std::string::npos) ende = zeile.size();
        const std::string teil = zeile.substr(anfang, ende - anfang);
        anfang = ende + 1;
        const auto gleich = teil.find('=');
        if (gleich == std::string::npos) continue;
        const std::string schluessel = teil.substr(0, gleich), wert = teil.substr(gleich + 1);
        if (inFeldern) {
          e.felder[schluessel] = wert;
        } else if (schluessel == "EVT") {
          e.name = wert;
          inFeldern = true;
        }
      }
      if (inFeldern && e.name != "log.open") nimm(e.name, e.felder);
    }
  }

  // Shared with the sinks handed out, which may outlive the recorder.
  struct Speicher {
    std::mutex schloss;
    std::condition_variable neu;
    std::vector<Eintrag> eintraege;
    void nimm(const std::string& name, const Felder& felder) {
      {
        std::lock_guard<std::mutex> sperre(schloss);
        eintraege.push_back({name, felder});
      }
      neu.notify_all();
    }
  };

  const std::shared_ptr<Speicher> speicher_ = std::make_shared<Speicher>();
  std::function<void()> abhaengen_;
  std::function<void()> nachlesen_;
  std::mutex leseschloss_;
  std::string dateipfad_;
  std::size_t gelesen_ = 0;
};

}  // namespace TestSupport
