/*
 * Turns the command-line choice for advertising into a mode, and the mode into what to start and
 * under which service type. The real type needs a separate confirmation, which is checked when the
 * options are read and again in start.
 */
#include "TrelvaniWindowsWerbung/Werbung/Werbewahl.h"

namespace TrelvaniWindowsWerbung {

std::string Werbewahl::Fehler::description() const {
  switch (fall) {
    case Fall::unbekannt: return "--werbung=" + wert + ": erwartet wird aus, mess oder echt";
    case Fall::echtUnbestaetigt:
      return "--werbung=echt wirbt unter dem echten Diensttyp _trelvani._tcp und verlangt zusätzlich "
             "--werbung-echt-bestaetigt (nur in einem Netz ohne die produktive Flotte oder mit Freigabe)";
    case Fall::bestaetigungOhneEcht: return "--werbung-echt-bestaetigt gilt nur zusammen mit --werbung=echt";
    case Fall::messNamenOhneMess: return "--werbung-mess-namen-an-kern gilt nur zusammen mit --werbung=mess";
  }
  return {};
}

// A missing value means aus. The word is checked first, so an unknown one is reported as such even
// when the confirmation is given. Case matters: Echt is unknown.
std::variant<Werbewahl, Werbewahl::Fehler> Werbewahl::lies(const std::optional<std::string>& wert, bool echtBestaetigt) {
  using Fall = Fehler::Fall;
  if (wert && *wert != "aus" && *wert != "mess" && *wert != "echt") return Fehler{Fall::unbekannt, *wert};
  if (wert && *wert == "echt") {
    if (!echtBestaetigt) return Fehler{Fall::echtUnbestaetigt, {}};
    return echt(true);
  }
  if (echtBestaetigt) return Fehler{Fall::bestaetigungOhneEcht, {}};
  return wert && *wert == "mess" ? mess() : aus();
}

std::optional<Werbewahl::Fehler> Werbewahl::pruefe(bool messNamenAnKern) const {
  if (messNamenAnKern && art_ != Art::mess) return Fehler{Fehler::Fall::messNamenOhneMess, {}};
  return std::nullopt;
}

// Under echt the switch has no effect and the confirmation decides; under mess it is the other way
// round.
bool Werbewahl::namenAnKern(bool messSchalter) const {
  switch (art_) {
    case Art::aus: return false;
    case Art::mess: return messSchalter;
    case Art::echt: return bestaetigt_;
  }
  return false;
}

std::string Werbewahl::name() const {
  switch (art_) {
    case Art::echt: return "echt";
    case Art::aus: return "aus";
    case Art::mess: return "mess";
  }
  return "aus";
}

Werbewahl::Start Werbewahl::start() const {
  switch (art_) {
    case Art::aus: return Nichts{};
    case Art::mess: return Wirb{messtyp, false};
    case Art::echt:
      // lies yields echt only when confirmed; an unconfirmed value made another way is refused
      // here.
      if (bestaetigt_) return Wirb{echterTyp, true};
      return Verweigert{"real-type-unconfirmed"};
  }
  return Nichts{};
}

}  // namespace TrelvaniWindowsWerbung
