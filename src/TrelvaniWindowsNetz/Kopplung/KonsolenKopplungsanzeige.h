#pragma once
// Pairing on the console: German lines on standard output, answers read one
// line at a time from standard input on a thread of its own
// ("trelvani.pair.console"). A line counts as an answer only while a
// question stands and at least `fruehestens` after it was printed. A line
// that does not count gets one line saying why (too early, not yes or no);
// typed while no question stands, one hint where commands go, once until
// the next question.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TrelvaniWindowsNetz/Kopplung/Kopplungsanzeige.h"

namespace TrelvaniWindowsNetz {

namespace Konsoleneingabe {
inline constexpr double fruehestens = 1.0;  // seconds
// `gelesen` and `gezeigtSeit` in seconds of one clock.
std::optional<Kopplungsantwort> urteile(const std::string& text, double gelesen, std::optional<double> gezeigtSeit);
// Nothing but white space.
bool leer(const std::string& text);
}  // namespace Konsoleneingabe

class KonsolenKopplungsanzeige final : public Kopplungsanzeige,
                                       public std::enable_shared_from_this<KonsolenKopplungsanzeige> {
 public:
  // One line without its line end; none at the end of input.
  using Leser = std::function<std::optional<std::string>()>;
  using Schreiber = std::function<void(const std::string&)>;
  using Uhr = std::function<double()>;

  // Starts the reader thread over standard input.
  static std::shared_ptr<KonsolenKopplungsanzeige> erzeuge(std::optional<std::string> befehlsweg);
  // For tests: another line source, output and clock; the reader thread runs
  // only when `leser` is set.
  static std::shared_ptr<KonsolenKopplungsanzeige> erzeuge(std::optional<std::string> befehlsweg, Leser leser,
                                                           Schreiber schreiber, Uhr uhr);

  // The command-file hint: a shell line that appends "ja" to the file, the
  // build's own: PowerShell's on Windows, a POSIX shell's elsewhere.
  static std::string befehlswegFuer(const std::string& befehlsPfad);
  static std::string powerShellZeile(const std::string& befehlsPfad);
  static std::string shellZeile(const std::string& befehlsPfad);
  // A text from the network as the window shows it: control, format
  // (direction marks, zero-width characters) and line or paragraph
  // separator characters left out.
  static std::string bereinigt(const std::string& text);
  // The lines for a pairing and for a removal that hold only until the
  // client ends, with the reason.
  static std::string gekoppeltUngesichert(const std::string& mit, TrelvaniLeitung::Ungesichert ungesichert);
  static std::string entferntUngesichert(const std::string& name, TrelvaniLeitung::Ungesichert ungesichert);

  void zeige(const Kopplungsfrage& frage, Antworte antworte) override;
  void nimmZurueck(Kopplungsende ende) override;
  void bereitschaft(bool offen, std::optional<double> bis) override;
  void gekoppelt(const std::string& mit, std::optional<TrelvaniLeitung::Ungesichert> ungesichert) override;

  // One read line, as the reader thread handles it.
  void zeile(const std::string& text, double gelesen);
  int verworfen() const;

 private:
  KonsolenKopplungsanzeige(std::optional<std::string> befehlsweg, Schreiber schreiber, Uhr uhr);
  static void lies(std::weak_ptr<KonsolenKopplungsanzeige> schwach, Leser leser);

  struct Stehend {
    Antworte antworte;
    double seit = 0;
  };
  mutable std::mutex schloss_;
  std::optional<Stehend> stehend_;
  int verworfen_ = 0;
  bool hinweisGegeben_ = false;
  const std::optional<std::string> befehlsweg_;
  const Schreiber schreiber_;
  const Uhr uhr_;
};

}  // namespace TrelvaniWindowsNetz
