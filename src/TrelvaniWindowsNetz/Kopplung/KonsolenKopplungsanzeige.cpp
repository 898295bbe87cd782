/*
 * Prints pairing questions and results as German console lines and turns typed lines into answers.
 * `zeige` records a standing question, the reader thread hands each line to `zeile`, and a line
 * that `Konsoleneingabe::urteile` accepts consumes the question and runs its callback.
 * `nimmZurueck` drops the question without calling it back. The question, the hint flag and the
 * discard count are shared between threads under `schloss_`. Printing and callbacks happen after
 * that lock is released, so `schreiber_` can be called from two threads at once.
 */
#include "TrelvaniWindowsNetz/Kopplung/KonsolenKopplungsanzeige.h"

#include <Win32.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "Trelvani/Runtime/ThreadName.h"
#include "Trelvani/Text/Unicode.h"
#include "TrelvaniWindowsNetz/Kopplung/Kopplungslauf.h"
#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"

namespace TrelvaniWindowsNetz {

namespace {

// Carriage return and line feed are not in this set; `leer` accepts them on its own.
bool istLeer(char32_t z) {
  // Tab and the space separators (Zs).
  return z == U'\t' || z == U' ' || z == 0xA0 || z == 0x1680 || (z >= 0x2000 && z <= 0x200A) || z == 0x202F ||
         z == 0x205F || z == 0x3000;
}

// Flushed each time, because a redirected stdout is buffered and a question could otherwise stay
// unseen while the answer is awaited.
void schreibeStandard(const std::string& text) {
  const std::string zeile = text + "\n";
  std::fwrite(zeile.data(), 1, zeile.size(), stdout);
  std::fflush(stdout);
}

// `fgets` delivers at most 511 characters a call, so a longer line is joined from pieces until its
// line feed turns up. Both LF and CRLF ends are removed.
std::optional<std::string> liesStandard() {
  std::string zeile;
  char puffer[512];
  while (std::fgets(puffer, sizeof puffer, stdin) != nullptr) {
    zeile += puffer;
    if (!zeile.empty() && zeile.back() == '\n') {
      zeile.pop_back();
      if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
      return zeile;
    }
  }
  // Input that stops without a line feed still yields its last line; the next call finds nothing
  // and reports the end.
  if (!zeile.empty()) return zeile;
  return std::nullopt;
}

// A steady clock, so that setting the system time cannot shorten or stretch the wait before an
// answer counts.
double monoton() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// None covers three cases: no question stands, the line came too early, or the word is unknown.
// With a question shown at 10.0, a line read at 10.6 is refused and one read at 11.0 is judged. "
// JA " is trimmed and lowercased to "ja" and confirms.
std::optional<Kopplungsantwort> Konsoleneingabe::urteile(const std::string& text, double gelesen,
                                                         std::optional<double> gezeigtSeit) {
  if (!gezeigtSeit || gelesen - *gezeigtSeit < fruehestens) return std::nullopt;
  auto z = Trelvani::Text::scalars(text);
  // The range from `a` to `e` is what remains after trimming. For a blank line both meet, the word
  // is empty and matches no answer.
  std::size_t a = 0, e = z.size();
  while (a < e && istLeer(z[a])) ++a;
  while (e > a && istLeer(z[e - 1])) --e;
  const std::string wort = Trelvani::Text::lowercased(Trelvani::Text::utf8({z.begin() + a, z.begin() + e}));
  if (wort == "j" || wort == "ja" || wort == "y" || wort == "yes") return Kopplungsantwort::bestaetigt;
  if (wort == "n" || wort == "nein" || wort == "no") return Kopplungsantwort::abgebrochen;
  return std::nullopt;
}

bool Konsoleneingabe::leer(const std::string& text) {
  for (const char32_t z : Trelvani::Text::scalars(text)) {
    if (!istLeer(z) && z != U'\r' && z != U'\n') return false;
  }
  return true;
}

std::shared_ptr<KonsolenKopplungsanzeige> KonsolenKopplungsanzeige::erzeuge(std::optional<std::string> befehlsweg) {
  SetConsoleOutputCP(CP_UTF8);  // the texts are UTF-8
  return erzeuge(std::move(befehlsweg), liesStandard, schreibeStandard, monoton);
}

std::shared_ptr<KonsolenKopplungsanzeige> KonsolenKopplungsanzeige::erzeuge(std::optional<std::string> befehlsweg,
                                                                           Leser leser, Schreiber schreiber, Uhr uhr) {
  // The object needs an owner before the thread starts, since the thread's weak pointer is made
  // from it.
  auto selbst = std::shared_ptr<KonsolenKopplungsanzeige>(
      new KonsolenKopplungsanzeige(std::move(befehlsweg), std::move(schreiber), std::move(uhr)));
  if (leser) {
    // Not joined: a console read cannot be interrupted, so the thread may
    // outlive the prompt. It holds the prompt weakly and ends at the next
    // line once the prompt is gone (or with the process).
    std::thread(lies, std::weak_ptr<KonsolenKopplungsanzeige>(selbst), std::move(leser)).detach();
  }
  return selbst;
}

KonsolenKopplungsanzeige::KonsolenKopplungsanzeige(std::optional<std::string> befehlsweg, Schreiber schreiber, Uhr uhr)
    : befehlsweg_(std::move(befehlsweg)), schreiber_(std::move(schreiber)), uhr_(std::move(uhr)) {}

// The strong pointer lives only for one pass of the loop, so a blocked read does not keep the
// prompt alive. The time is taken after the read returns, from the same clock that stamped the
// question in `zeige`; the two are subtracted.
void KonsolenKopplungsanzeige::lies(std::weak_ptr<KonsolenKopplungsanzeige> schwach, Leser leser) {
  Trelvani::ThreadName::set("trelvani.pair.console");
  while (const auto zeile = leser()) {
    auto selbst = schwach.lock();
    if (!selbst) return;
    selbst->zeile(*zeile, selbst->uhr_());
  }
}

std::string KonsolenKopplungsanzeige::befehlswegFuer(const std::string& befehlsPfad) {
#if defined(_WIN32)
  return powerShellZeile(befehlsPfad);
#else
  return shellZeile(befehlsPfad);
#endif
}

// For example, the path a'b is written as 'a''b'.
std::string KonsolenKopplungsanzeige::powerShellZeile(const std::string& befehlsPfad) {
  // A PowerShell literal: single quotes, each quote inside doubled.
  std::string zitiert = "'";
  for (const char c : befehlsPfad) {
    zitiert += c;
    if (c == '\'') zitiert += '\'';
  }
  zitiert += "'";
  return "Add-Content -Encoding ascii " + zitiert + " ja";
}

// For example, the path a'b is written as 'a'\''b'.
std::string KonsolenKopplungsanzeige::shellZeile(const std::string& befehlsPfad) {
  // A POSIX shell literal: single quotes, each quote inside closed, escaped
  // and opened again.
  std::string zitiert = "'";
  for (const char c : befehlsPfad) zitiert += c == '\'' ? std::string("'\\''") : std::string(1, c);
  zitiert += "'";
  return "echo ja >> " + zitiert;
}

std::string KonsolenKopplungsanzeige::bereinigt(const std::string& text) {
  return Trelvani::Text::withoutControlOrFormat(text);
}

void KonsolenKopplungsanzeige::zeige(const Kopplungsfrage& frage, Antworte antworte) {
  {
    std::lock_guard<std::mutex> g(schloss_);
    // Stored before the text is printed, so an answer cannot arrive while nothing stands. A
    // question still standing is replaced and its callback is never run.
    stehend_ = Stehend{std::move(antworte), uhr_()};
    hinweisGegeben_ = false;
  }
  std::string text = "Kopplung mit „" + bereinigt(frage.name) + "“ (Schlüssel " + bereinigt(frage.fingerabdruck) +
                     ").\n  Zahlencode: " + bereinigt(frage.zahlGegliedert()) +
                     "\nSteht am anderen Rechner dieselbe Zahl? Dann „j“ und Eingabe, sonst „n“.";
  if (befehlsweg_) text += " Oder: " + *befehlsweg_;
  schreiber_(text);
}

void KonsolenKopplungsanzeige::nimmZurueck(Kopplungsende ende) {
  {
    // Does nothing when `zeile` has already taken the question for an answer.
    std::lock_guard<std::mutex> g(schloss_);
    stehend_.reset();
  }
  switch (ende) {
    case Kopplungsende::bestaetigt: schreiber_("Bestätigt. Warte auf die Bestätigung am anderen Rechner …"); break;
    case Kopplungsende::abgelehnt: schreiber_("Abgelehnt. Nichts wurde gespeichert."); break;
    case Kopplungsende::verfallen:
      schreiber_("Keine Antwort: die Kopplung ist verfallen. Nichts wurde gespeichert.");
      break;
    case Kopplungsende::gesperrt:
      schreiber_("Der Bildschirm ist gesperrt: die Kopplung ist abgebrochen. Nichts wurde gespeichert.");
      break;
    case Kopplungsende::geschlossen: schreiber_("Die Kopplung wurde geschlossen. Nichts wurde gespeichert."); break;
    case Kopplungsende::gegenstelleWeg: schreiber_("Der andere Rechner hat die Kopplung beendet."); break;
  }
}

void KonsolenKopplungsanzeige::bereitschaft(bool offen, std::optional<double> bis) {
  if (!offen) {
    schreiber_("Dieser Rechner nimmt keinen neuen Host an.");
    return;
  }
  std::string text = "Bereit zum Koppeln";
  if (bis) {
    // `bis` is measured on the clock of `Kopplungslauf`, not on `uhr_`. 42.4 seconds left are
    // shown as 42, and a moment already past as 0.
    const double rest = std::max(0.0, std::round(*bis - Kopplungslauf::jetzt()));
    text += " (noch " + std::to_string(static_cast<long long>(rest)) + " s)";
  }
  schreiber_(text + ": am Mac „Einrichtung“ öffnen und diesen Rechner koppeln.");
}

void KonsolenKopplungsanzeige::gekoppelt(const std::string& mit,
                                         std::optional<TrelvaniLeitung::Ungesichert> ungesichert) {
  if (!ungesichert) {
    schreiber_("Gekoppelt mit „" + bereinigt(mit) + "“.");
    return;
  }
  schreiber_(gekoppeltUngesichert(mit, *ungesichert));
}

std::string KonsolenKopplungsanzeige::gekoppeltUngesichert(const std::string& mit,
                                                           TrelvaniLeitung::Ungesichert ungesichert) {
  return "Nicht gespeichert: gekoppelt mit „" + bereinigt(mit) + "“ nur, bis dieses Programm endet: " +
         grund(ungesichert) + ". Nach einem Neustart muss neu gekoppelt werden.";
}

std::string KonsolenKopplungsanzeige::entferntUngesichert(const std::string& name,
                                                          TrelvaniLeitung::Ungesichert ungesichert) {
  return "Nicht gespeichert: „" + bereinigt(name) + "“ ist nur entfernt, bis dieses Programm endet: " +
         grund(ungesichert) + ". Nach einem Neustart ist dieser Rechner wieder gekoppelt.";
}

// The verdict is reached under the lock, but the message and the callback wait until it is
// released: a callback that led back into `zeige` or `nimmZurueck` would otherwise lock the same
// mutex twice.
void KonsolenKopplungsanzeige::zeile(const std::string& text, double gelesen) {
  Antworte antworte;
  std::optional<Kopplungsantwort> antwort;
  std::optional<Konsolenzeilen::Eingabe> sage;
  {
    std::lock_guard<std::mutex> g(schloss_);
    if (stehend_) antwort = Konsoleneingabe::urteile(text, gelesen, stehend_->seit);
    if (!antwort) {
      // Blank lines are counted too, though they get no reply.
      ++verworfen_;
      // An empty line is nothing typed; anything else is told why it did
      // not count, the hint where commands go once until the next question.
      if (!Konsoleneingabe::leer(text)) {
        if (!stehend_) {
          if (!hinweisGegeben_) sage = Konsolenzeilen::Eingabe::keineFrage;
          hinweisGegeben_ = true;
        } else if (Konsoleneingabe::urteile(text, gelesen, gelesen - Konsoleneingabe::fruehestens)) {
          // The second verdict pretends the question had stood for just `fruehestens`, so a word
          // that passes now failed only on time. "ja" after 0.4 seconds ends here, "vielleicht" in
          // the branch below.
          sage = Konsolenzeilen::Eingabe::zuFrueh;
        } else {
          sage = Konsolenzeilen::Eingabe::keineAntwort;
        }
      }
    } else {
      // Callback and question leave together under the lock, so a question is answered at most
      // once; a second "ja" finds none standing.
      antworte = std::move(stehend_->antworte);
      stehend_.reset();
    }
  }
  if (sage) schreiber_(Konsolenzeilen::eingabe(*sage, befehlsweg_));
  if (antwort && antworte) antworte(*antwort);
}

// Takes the lock because the reader thread may be counting at the same moment.
int KonsolenKopplungsanzeige::verworfen() const {
  std::lock_guard<std::mutex> g(schloss_);
  return verworfen_;
}

}  // namespace TrelvaniWindowsNetz
