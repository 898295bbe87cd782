#pragma once
// Why a client session ended: one word from a fixed set, plus a detail where
// the word alone does not say it (the hello's abort word, the TLS layer's
// error text). `text()` is the one way to the log and close-reason text;
// `ausText` reads such a text back.
#include <string>
#include <string_view>

namespace TrelvaniLeitung {

enum class Endgrund {
  // The session's own.
  helloStart,         // "hello-start": the hello would not start
  helloFrist,         // "hello-timeout": no hello within the deadline, or the hello timed out
  helloAbbruch,       // "hello-" + detail: the hello refused or aborted, detail = its word
  bulkOhneSteuerung,  // "bulk-nocontrol": the host opened a bulk channel as control connection
  kopplungAbgelehnt,  // "pairing-declined"
  kopplungsFrist,     // "pairing-timeout": the pairing question stayed unanswered
  masterVerloren,     // "master-timeout": the host's heartbeats stopped
  senkeGescheitert,   // "sink-failed": the sink chain threw while playing or landing
  // The client process's.
  programmende,            // "exit"
  befehl,                  // "command"
  entkoppelt,              // "unpaired": the host's trust entry was removed
  kopplungZurueckgezogen,  // "pairing-withdrawn"
  schlaf,                  // "sleep"
  wachAlt,                 // "wake-stale"
  adresseWeg,              // "addr-gone"
  // The TLS connection's.
  leitungZu,  // "closed": the peer closed the connection
  tls,        // "tls: " + detail, detail = the TLS layer's error text
  // A text none of the above names, carried as it came (detail).
  fremd,
};

struct Sitzungsende {
  Endgrund grund = Endgrund::fremd;
  std::string detail;  // only for helloAbbruch, tls and fremd

  Sitzungsende(Endgrund g, std::string d = {}) : grund(g), detail(std::move(d)) {}  // NOLINT: implicit on purpose

  std::string text() const;
  // The reason a text names; ausText(e.text()) == e for every reason.
  static Sitzungsende ausText(std::string_view text);

  bool operator==(const Sitzungsende&) const = default;
};

}  // namespace TrelvaniLeitung
