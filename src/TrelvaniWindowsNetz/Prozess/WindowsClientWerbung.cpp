// The client's service advertising: building and starting the coordinator,
// its name callback, the advertised addresses and the transport watch's
// advertising hooks.
#include <algorithm>

#include "Trelvani/Focus/OwnServiceNames.h"
#include "Trelvani/Focus/PeerIdentity.h"
#include "Trelvani/Runtime/IfAlive.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsNetz/Prozess/Endfolge.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Start/Systemname.h"
#include "TrelvaniWindowsRegeln/Namen/Rechnername.h"

namespace TrelvaniWindowsNetz {

using TrelvaniLeitung::Protokoll::ereignis;
using TrelvaniWindowsWerbung::Kernnamen;
using TrelvaniWindowsWerbung::Werbewahl;
using TrelvaniWindowsWerbung::WindowsBekanntmachung;

// Keeps the addresses that have a dot and no colon. The colon test is needed because an
// IPv4-mapped IPv6 address also contains dots. The list may come out empty.
std::vector<std::string> WindowsClientProzess::werbeAdressen() {
  std::vector<std::string> v4;
  for (const auto& a : Trelvani::PeerIdentity::localAddresses()) {
    if (a.find('.') != std::string::npos && a.find(':') == std::string::npos) v4.push_back(a);
  }
  return v4;
}

// Starts advertising if the settings allow it and hands back the handle that ends it. When
// advertising is refused, switched off or fails for want of a usable name, the result is an empty
// Halt, bekanntmachung_ stays unset, and the other advertising methods here treat that as not
// advertising.
Halt WindowsClientProzess::starteWerbung() {
  const auto start = einstellung.werbung.start();
  if (const auto* nein = std::get_if<Werbewahl::Verweigert>(&start)) {
    ereignis("disco.advertise", {{"result", "refused"}, {"why", nein->grund}, {"mode", einstellung.werbung.name()}});
    return {};
  }
  if (std::holds_alternative<Werbewahl::Nichts>(start)) {
    ereignis("disco.advertise", {{"result", "off"}, {"why", "switch"}});
    return {};
  }
  const auto& wirb = std::get<Werbewahl::Wirb>(start);
  if (wirb.echterTyp) ereignis("disco.warn", {{"what", "real-service-type"}, {"type", wirb.typ}, {"confirmed", "1"}});
  // A supplied source for the computer name takes precedence over the system's DNS host name; the
  // address list below is chosen the same way. Without a name nothing is started.
  const auto rechner = dienste_.werbeRechner ? dienste_.werbeRechner() : Systemname::dnsHostname();
  if (!rechner) {
    ereignis("disco.advertise", {{"result", "failed"}, {"why", "name"}, {"type", wirb.typ}});
    return {};
  }
  // The settings decide whether the coordinator's names are passed on to the shared
  // OwnServiceNames; the lambda below is the path they take.
  const bool weitergeben = einstellung.werbung.namenAnKern(einstellung.werbungMessNamenAnKern);
  auto kern = std::make_shared<Kernnamen>(weitergeben, [](const std::optional<std::string>& name, const std::string& quelle) {
    Trelvani::OwnServiceNames::shared().set(name, quelle);
  });
  // The function itself is handed over, not a list read once at this point.
  auto adressen = dienste_.werbeAdressen ? dienste_.werbeAdressen : &WindowsClientProzess::werbeAdressen;
  auto koordinator = WindowsBekanntmachung::erzeuge(
      einstellung.name, *rechner, wirb.typ, tcpPort(), std::move(kern), std::move(adressen),
      [](const std::string& name, const WindowsBekanntmachung::Felder& felder) { ereignis(name, felder); }, queue_);
  if (!koordinator) {
    ereignis("disco.advertise", {{"result", "failed"}, {"why", "name"}, {"type", wirb.typ}});
    return {};
  }
  // Attached before starte(), so that names reported during the start are not lost.
  koordinator->beiNamen = Trelvani::ifAlive(
      weak_from_this(), [](WindowsClientProzess& c, const std::vector<std::string>& namen,
                           const std::optional<std::string>& registriert) { c.eigeneNamenGeaendert(namen, registriert); });
  bekanntmachung_ = koordinator;
  // Connections may have opened before the coordinator existed, when the hook from
  // starteVerbindungen had nobody to tell. The current state is therefore passed on before the
  // start.
  bekanntmachung_->leitungen(offeneLeitungen() > 0);
  bekanntmachung_->starte();
  // The handle captures the client by plain pointer, so it has to run while the client still
  // exists and bekanntmachung_ is set.
  return Halt(Endfolge::werbung, [this] { bekanntmachung_->beende(); });
}

// Logs only the number of names and flags, not the names themselves. "renamed" is 1 as soon as a
// registered name is given; with no coordinator, "kernel" and "held" are both 0.
void WindowsClientProzess::eigeneNamenGeaendert(const std::vector<std::string>& namen,
                                                const std::optional<std::string>& registriert) {
  queue_.expectMainThread("WindowsClientProzess::eigeneNamenGeaendert");
  const Kernnamen* kern = bekanntmachung_ ? &bekanntmachung_->kernnamen() : nullptr;
  ereignis("disco.names", {{"n", std::to_string(namen.size())},
                           {"renamed", registriert ? "1" : "0"},
                           {"kernel", kern && kern->imKern() ? "1" : "0"},
                           {"held", kern && kern->vorher() ? "1" : "0"}});
}

// Without a coordinator there is no registered name to take into account, so the names are derived
// from the configured one alone.
std::vector<std::string> WindowsClientProzess::eigeneNamen() const {
  if (bekanntmachung_) return bekanntmachung_->eigeneNamen();
  return TrelvaniWindowsRegeln::Rechnername::eigeneNamen(einstellung.name, std::nullopt, {});
}

// Does nothing while there is no coordinator, as does ruheWerbung, so callers need not know
// whether advertising is on.
void WindowsClientProzess::wirbNeu(const std::string& grund) {
  queue_.expectMainThread("WindowsClientProzess::wirbNeu");
  if (bekanntmachung_) bekanntmachung_->erneuere(grund);
}

// Three answers: "-" without a coordinator, "1" when the advertisement stands, and "0" when there
// is a coordinator but the advertisement does not stand.
std::string WindowsClientProzess::beworben() const {
  if (!bekanntmachung_) return "-";
  return bekanntmachung_->steht() ? "1" : "0";
}

void WindowsClientProzess::ruheWerbung(const std::string& grund) {
  queue_.expectMainThread("WindowsClientProzess::ruheWerbung");
  if (bekanntmachung_) bekanntmachung_->pausiere(grund);
}

// An empty map means no advertising, which a reader can tell apart from counters that are all
// zero. The counters are fetched once, so they come from a single reading.
WindowsClientProzess::Felder WindowsClientProzess::werbeStand() const {
  if (!bekanntmachung_) return {};
  const auto z = bekanntmachung_->zaehler();
  return {{"mdnsStarts", std::to_string(bekanntmachung_->starts())},
          {"mdnsRx", std::to_string(z.rx)},
          {"mdnsRxQ", std::to_string(z.rxFragen)},
          {"mdnsRxOther", std::to_string(z.rxFremd)},
          {"mdnsTx", std::to_string(z.tx)},
          {"mdnsTxErr", std::to_string(z.txFehler)},
          {"mdnsAnswers", std::to_string(z.antworten)},
          {"mdnsConflicts", std::to_string(z.streit)}};
}

}  // namespace TrelvaniWindowsNetz
