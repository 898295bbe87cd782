#pragma once
// What the client process asks of its pairing driver: whether unknown peers
// are taken, a session's pairing request and its end, the local answer, and
// opening and closing the pairing window. The driver guards its own state;
// `nimmtUnbekannteAn` is asked on TLS threads, everything else runs on the
// main thread.
#include <functional>
#include <optional>
#include <string>

#include "TrelvaniLeitung/Sitzung/Sitzungsende.h"
#include "TrelvaniWindowsNetz/Kopplung/Kopplungsanzeige.h"

namespace TrelvaniWindowsNetz {

class Kopplungsdienst {
 public:
  // Called on the main thread with the user's answer.
  using Antwort = std::function<void(bool ja)>;
  // A snapshot for status displays; `bis` in wall-clock seconds.
  struct Stand {
    bool offen = false;        // unknown hosts are taken now
    bool fensterOffen = false; // the window is open, whether or not the screen is locked
    std::optional<double> bis;
    std::optional<std::string> warumZu;
    std::optional<Kopplungsfrage> frage;
    std::optional<std::string> wartetAufHost;
    bool operator==(const Stand&) const = default;
  };

  virtual ~Kopplungsdienst() = default;

  virtual bool nimmtUnbekannteAn() = 0;
  // `von` identifies the asking session (never dereferenced).
  virtual void anfrage(const void* von, const std::string& name, const std::string& zahl,
                       const std::string& fingerabdruck, Antwort antworte) = 0;
  virtual void sitzungBeendet(const void* von, const TrelvaniLeitung::Sitzungsende& grund) = 0;
  // The local answer to the shown question with the typed code: a refusal
  // code, or nothing when the answer was taken.
  virtual std::optional<std::string> antworte(bool ja, const std::optional<std::string>& zahl) = 0;
  // Answers the question shown now with its own code.
  virtual std::optional<std::string> antworte(bool ja) = 0;
  // The code of the question shown now.
  virtual std::optional<std::string> frageZahl() const = 0;
  // Nothing when opened, else a refusal reason. No `frist`: the default length.
  virtual std::optional<std::string> oeffne(const std::string& warum, std::optional<double> frist) = 0;
  virtual void schliesse(const std::string& warum) = 0;
  // Closes the window with "exit" and takes nothing any more.
  virtual void beende() = 0;
  // A host was added to the trusted-host list.
  virtual void gekoppelt(const std::string& name, std::optional<TrelvaniLeitung::Ungesichert> ungesichert) = 0;
  virtual Stand stand() const = 0;
};

}  // namespace TrelvaniWindowsNetz
