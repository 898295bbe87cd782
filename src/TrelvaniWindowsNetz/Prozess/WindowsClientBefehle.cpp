// The command file (its reader's start and stop), its commands and the
// health line (its timer's start and stop).
//
// A command line is split into words; the first word picks a handler from
// one table, which reads the further word where it has one; a word the
// table does not know is logged as "cmd.unknown". The table also gives the
// README its list of commands (a test compares the two). What is not done,
// or not as written (an unknown or refused command, a further word the
// command does not know, words beyond those it takes, a command that needs
// a host with none connected), gets one line on the console besides.
#include <algorithm>
#include <sstream>
#include <utility>

#include "Trelvani/Runtime/IfAlive.h"
#include "TrelvaniDraht/Befehle/Befehlsleser.h"
#include "TrelvaniWindowsNetz/Prozess/Endfolge.h"
#include "TrelvaniWindowsNetz/Prozess/Gesundheitszeile.h"
#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"
#include "TrelvaniWindowsNetz/Prozess/Prozesshilfen.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Transport/Transportwache.h"

namespace TrelvaniWindowsNetz {

using namespace Prozesshilfen;
using Trelvani::ifAlive;
using TrelvaniLeitung::Protokoll::ereignis;

std::span<const WindowsClientProzess::Befehlseintrag> WindowsClientProzess::befehlstafel() {
  // Handlers that need the control session do nothing without one; the
  // transport watch's words are logged as unknown without a watch.
  static const Befehlseintrag tafel[] = {
      {"ja", "", [](WindowsClientProzess& c, const Befehlszeile& z) { c.beantworteKopplung(z, true); }},
      {"nein", "", [](WindowsClientProzess& c, const Befehlszeile& z) { c.beantworteKopplung(z, false); }},
      {"fenster", "auf|zu",
       [](WindowsClientProzess& c, const Befehlszeile& z) {
         if (z.weiter != "auf") {
           // Any other further word closes, as no word does; the console
           // says so, and says when the window was closed already.
           const auto vorher = c.kopplung_->stand();
           if (const auto zeile = Konsolenzeilen::fensterZu(z.zeile, z.weiter, vorher.fensterOffen, vorher.offen)) {
             c.sageZuBefehl(*zeile);
           }
           c.kopplung_->schliesse("command");
         } else if (const auto abgelehnt = c.kopplung_->oeffne("command", std::nullopt)) {
           ereignis("cmd.refused", {{"cmd", z.zeile}, {"why", *abgelehnt}});
           c.sageZuBefehl(Konsolenzeilen::befehlAbgelehnt(z.zeile, *abgelehnt));
         }
       }},
      {"abgeben", "links|rechts",
       [](WindowsClientProzess& c, const Befehlszeile& z) {
         // Any other further word hands off at the left edge, as no word
         // does; the console says so.
         if (!z.weiter.empty() && z.weiter != "links" && z.weiter != "rechts") {
           c.sageZuBefehl(Konsolenzeilen::befehlAngabe(z.zeile, z.weiter, "links|rechts",
                                               "abgegeben wird an der linken Kante, wie ohne Angabe"));
         }
         if (const auto s = c.sitzung()) {
           s->gibAb(z.weiter == "rechts" ? TrelvaniFuehrung::Kante::rechts : TrelvaniFuehrung::Kante::links);
         } else {
           c.sageZuBefehl(Konsolenzeilen::befehlOhneSitzung(z.zeile));
         }
       }},
      {"zurueckgeben", "",
       [](WindowsClientProzess& c, const Befehlszeile& z) {
         if (const auto s = c.sitzung()) {
           s->gibFokusZurueck("command");
         } else {
           c.sageZuBefehl(Konsolenzeilen::befehlOhneSitzung(z.zeile));
         }
       }},
      {"trennen", "",
       [](WindowsClientProzess& c, const Befehlszeile& z) {
         if (const auto s = c.sitzung()) {
           s->trenne(TrelvaniLeitung::Endgrund::befehl);
         } else {
           c.sageZuBefehl(Konsolenzeilen::befehlOhneSitzung(z.zeile));
         }
       }},
      {"status", "",
       [](WindowsClientProzess& c, const Befehlszeile&) { c.sage(Konsolenzeilen::zustand(c.meldeGesundheit())); }},
      {"bildschirm", "",
       [](WindowsClientProzess& c, const Befehlszeile&) {
         ereignis("display.watch", {{"state", c.eingabe_->stelleBildschirmeNach() ? "posted" : "unavailable"}});
       }},
      {"ende", "", [](WindowsClientProzess& c, const Befehlszeile&) { c.beende(Endanlass::befehl()); }},
      {"update", "",
       [](WindowsClientProzess& c, const Befehlszeile& z) {
         if (c.aktualisierung_) {
           c.aktualisierung_->jetzt();
         } else {
           ereignis("cmd.refused", {{"cmd", z.zeile}, {"why", "update-off"}});
           c.sageZuBefehl(Konsolenzeilen::befehlAbgelehnt(z.zeile, "update-off"));
         }
       }},
      {"lauscher-zu", "",
       [](WindowsClientProzess& c, const Befehlszeile&) {
         ereignis("listen.test", {{"what", "closed"}, {"had", bit(c.dienst_->schliesseLauscher())}});
       }},
      {"udp-zu", "",
       [](WindowsClientProzess& c, const Befehlszeile&) {
         ereignis("udp.rx.test", {{"what", "closed"}, {"had", bit(c.dienst_->schliesseUDP())}});
       }},
      {"schlafen", "", &WindowsClientProzess::anTransport},
      {"aufwachen", "[s]", &WindowsClientProzess::anTransport},
      {"netz", "", &WindowsClientProzess::anTransport},
  };
  return tafel;
}

std::vector<std::string> WindowsClientProzess::befehlsformen() {
  std::vector<std::string> formen;
  for (const auto& e : befehlstafel()) {
    formen.push_back(std::string(e.wort) + (e.zusatz.empty() ? "" : " ") + std::string(e.zusatz));
  }
  return formen;
}

void WindowsClientProzess::anTransport(WindowsClientProzess& c, const Befehlszeile& z) {
  if (!c.transport_ || !c.transport_->befehl(z.worte)) {
    ereignis("cmd.unknown", {{"cmd", z.zeile}});
    c.sageZuBefehl(Konsolenzeilen::befehlUnbekannt(z.zeile, befehlsformen()));
    return;
  }
  // Handled: what the watch read otherwise than written, or passed over.
  const bool mitSekunden = z.worte[0] == "aufwachen";
  if (mitSekunden && !z.weiter.empty() && !Transportwache::sekundenAus(z.weiter)) {
    c.sageZuBefehl(Konsolenzeilen::aufwachenOhneZahl(z.zeile, z.weiter));
  }
  const std::size_t genommen = mitSekunden ? 2 : 1;
  if (z.worte.size() > genommen) {
    c.sageZuBefehl(Konsolenzeilen::befehlRest(z.zeile, z.worte, genommen, mitSekunden ? "eine Zahl von Sekunden" : ""));
  }
}

void WindowsClientProzess::beantworteKopplung(const Befehlszeile& z, bool ja) {
  if (const auto abgelehnt = kopplung_->antworte(ja)) {
    ereignis("cmd.refused", {{"cmd", z.worte[0]}, {"why", *abgelehnt}});
    sageZuBefehl(Konsolenzeilen::befehlAbgelehnt(z.zeile, *abgelehnt));
  }
}

void WindowsClientProzess::befehl(const std::string& zeile) {
  queue_.expectMainThread("WindowsClientProzess::befehl");
  Befehlszeile z{zeile, {}, {}};
  {
    std::istringstream leser(zeile);
    for (std::string wort; leser >> wort;) z.worte.push_back(wort);
  }
  if (z.worte.empty()) return;
  ereignis("cmd.rx", {{"cmd", zeile}});
  if (z.worte.size() > 1) z.weiter = z.worte[1];
  const auto tafel = befehlstafel();
  const auto it = std::find_if(tafel.begin(), tafel.end(), [&](const Befehlseintrag& e) { return e.wort == z.worte[0]; });
  if (it == tafel.end()) {
    ereignis("cmd.unknown", {{"cmd", zeile}});
    sageZuBefehl(Konsolenzeilen::befehlUnbekannt(zeile, befehlsformen()));
    return;
  }
  // Words beyond those the command takes are passed over, and the console
  // says so; for the transport watch's words once it has taken them.
  const std::size_t genommen = it->zusatz.empty() ? 1 : 2;
  if (it->tun != &WindowsClientProzess::anTransport && z.worte.size() > genommen) {
    sageZuBefehl(Konsolenzeilen::befehlRest(zeile, z.worte, genommen, std::string(it->zusatz)));
  }
  it->tun(*this, z);
}

Halt WindowsClientProzess::starteBefehlsdatei(const std::string& pfad) {
  const bool ok = TrelvaniDraht::Befehlsleser::starte(
      pfad, ifAlive(weak_from_this(), [](WindowsClientProzess& c, const std::string& zeile) { c.befehl(zeile); }),
      [q = &queue_](std::function<void()> aufgabe) { q->post(std::move(aufgabe)); });
  if (!ok) {
    ereignis("cmd.fail", {{"err", "Befehlsdatei lässt sich nicht anlegen"}});
    // A refused path (a link, a folder) is left as it was; another user's
    // file is not refused here but waited out by the reader.
    return {};
  }
  return Halt(Endfolge::befehlsdatei, [pfad] { TrelvaniDraht::Befehlsleser::entferne(pfad); });
}

Halt WindowsClientProzess::starteGesundheit() {
  gesundheit_ =
      queue_.repeat(sekunden(gesundheitAbstand), ifAlive(weak_from_this(), [](WindowsClientProzess& c) { c.meldeGesundheit(); }));
  return Halt(Endfolge::gesundheit, [this] {
    if (const auto id = std::exchange(gesundheit_, 0)) queue_.cancel(id);
  });
}

void WindowsClientProzess::sageZuBefehl(std::string zeile) {
  const double jetzt = std::chrono::duration<double>(queue_.clock().now()).count();
  for (const auto& z : befehlsbremse_.sage(std::move(zeile), jetzt)) sage(z);
}

void WindowsClientProzess::sageZuVerbindung(std::string zeile) {
  const double jetzt = std::chrono::duration<double>(queue_.clock().now()).count();
  for (const auto& z : verbindungsbremse_.sage(std::move(zeile), jetzt)) sage(z);
}

WindowsClientProzess::Felder WindowsClientProzess::meldeGesundheit() {
  queue_.expectMainThread("WindowsClientProzess::meldeGesundheit");
  Gesundheitszeile::Stand stand;
  if (const auto s = sitzung()) {
    stand.sitzung = Gesundheitszeile::Sitzung{s->phase(), s->gegenName(), s->hatFokus(), s->lebenszeichenGesendet()};
  }
  eingabe_->fuelle(stand);
  stand.angenommen = dienst_->angenommen();
  stand.abgewiesen = dienst_->abgewiesen();
  stand.pinAbgewiesen = dienst_->pinAbgewiesen();
  stand.beworben = beworben();
  stand.lauscherNeu = dienst_->lauscherNeu();
  stand.udpNeu = dienst_->udpNeu();
  stand.udpEmpfangVerworfen = dienst_->udpVerworfen();
  stand.udpIcmp = dienst_->udpIcmp();
  if (transport_) stand.transport = transport_->zaehler();
  auto f = Gesundheitszeile::felder(stand);
  for (const auto& quelle : {eingabeStand(), werbeStand()}) f.insert(quelle.begin(), quelle.end());
  ereignis("client.health", f);
  eingabe_->gesundheitGemeldet();
  return f;
}

}  // namespace TrelvaniWindowsNetz
