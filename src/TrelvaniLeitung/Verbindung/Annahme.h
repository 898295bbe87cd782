#pragma once
// The first decision on a newly ready TLS connection: the control connection,
// a second connection from the connected host, or a refusal.
#include <optional>

#include "Trelvani/Network/BulkAdmissionRule.h"

namespace TrelvaniLeitung {

struct Annahme {
  enum class Art { abweisen, kontrolle, zweitverbindung };
  using Grund = Trelvani::BulkAdmissionRule::RejectReason;

  Art art = Art::kontrolle;
  std::optional<Grund> grund;  // abweisen only

  static Annahme abweisen(Grund g) { return {Art::abweisen, g}; }
  static Annahme kontrolle() { return {Art::kontrolle, std::nullopt}; }
  static Annahme zweitverbindung() { return {Art::zweitverbindung, std::nullopt}; }

  // `stehtSchon`: a control connection stands; `pinBekannt`: the new
  // connection's peer pin is in the trusted-host list.
  static Annahme urteile(bool stehtSchon, bool pinBekannt) {
    if (!stehtSchon) return kontrolle();
    return pinBekannt ? zweitverbindung() : abweisen(Grund::gate);
  }

  bool operator==(const Annahme&) const = default;
};

}  // namespace TrelvaniLeitung
