#pragma once
// What shows pairing to the local user: the question, the user's answer, how
// a question ended, and the interface the pairing driver calls (on the main
// thread). Implementations are shared; one that reads input on another
// thread guards its own state.
#include <functional>
#include <optional>
#include <string>

#include "TrelvaniLeitung/Vertrauen/Ungesichert.h"

namespace TrelvaniWindowsNetz {

// The question shown to the user. `bis` is the answer deadline in
// wall-clock seconds.
struct Kopplungsfrage {
  std::string name;
  std::string zahl;
  std::string fingerabdruck;
  double bis = 0;
  // A six-character code as two groups of three; anything else unchanged.
  std::string zahlGegliedert() const;
  bool operator==(const Kopplungsfrage&) const = default;
};

enum class Kopplungsantwort { bestaetigt, abgebrochen };

enum class Kopplungsende { bestaetigt, abgelehnt, verfallen, gesperrt, geschlossen, gegenstelleWeg };
std::string text(Kopplungsende e);
std::optional<Kopplungsende> kopplungsende(const std::string& text);
// Why a change of the paired hosts was not saved, in German for the console.
std::string grund(TrelvaniLeitung::Ungesichert ungesichert);

class Kopplungsanzeige {
 public:
  // May be called from any thread, at most once per question.
  using Antworte = std::function<void(Kopplungsantwort)>;

  virtual ~Kopplungsanzeige() = default;
  // Shows the question; a newer one replaces it and its callback.
  virtual void zeige(const Kopplungsfrage& frage, Antworte antworte) = 0;
  // The question (if any) is over; also called without a shown question
  // when a pairing confirmed here ends before the host confirmed it.
  virtual void nimmZurueck(Kopplungsende ende) = 0;
  // The pairing window opened (with its deadline, none without one) or closed.
  virtual void bereitschaft(bool offen, std::optional<double> bis) = 0;
  // Pairing with that host is complete; with `ungesichert` it holds only
  // until the client ends, since the list of paired hosts was not saved.
  virtual void gekoppelt(const std::string& mit, std::optional<TrelvaniLeitung::Ungesichert> ungesichert) = 0;
};

}  // namespace TrelvaniWindowsNetz
