#pragma once
// How a client connection ends, as the connection service, the client and
// the session hand it to one another: a session's end reason (the program's
// exit, the peer's close and a TLS failure are among its words), or the
// verdict on a second connection. `text()` makes the one word the log lines
// and the TLS connection's close take; nothing reads an end back from text.
#include <optional>
#include <string>
#include <variant>

#include "Trelvani/Network/BulkAdmissionRule.h"
#include "TrelvaniLeitung/Sitzung/Sitzungsende.h"

namespace TrelvaniLeitung {

class Leitungsende {
 public:
  using Urteil = Trelvani::BulkAdmissionRule::RejectReason;

  Leitungsende(Sitzungsende ende) : wert_(std::move(ende)) {}     // NOLINT: implicit on purpose
  Leitungsende(Endgrund grund) : wert_(Sitzungsende(grund)) {}  // NOLINT: implicit on purpose
  // A second connection closed with its verdict ("second-" + the verdict's code).
  static Leitungsende zweit(Urteil urteil) { return Leitungsende(urteil); }

  // The session's reason; none for a verdict.
  const Sitzungsende* sitzung() const { return std::get_if<Sitzungsende>(&wert_); }
  std::optional<Urteil> urteil() const;
  // The reason a session takes: a verdict, which no session ever receives,
  // is carried as its word.
  Sitzungsende alsSitzungsende() const;
  bool programmende() const;

  std::string text() const;

  bool operator==(const Leitungsende&) const = default;

 private:
  explicit Leitungsende(Urteil urteil) : wert_(urteil) {}

  std::variant<Sitzungsende, Urteil> wert_;
};

}  // namespace TrelvaniLeitung
