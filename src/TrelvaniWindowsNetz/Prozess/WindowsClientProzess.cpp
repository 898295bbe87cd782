#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"

#include <Win32.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <sstream>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Domain/Device.h"
#include "Trelvani/Focus/ClientFocusManager.h"
#include "Trelvani/Network/UDPSourceAddress.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Runtime/ThreadName.h"
#include "Trelvani/Security/Hex.h"
#include "TrelvaniDraht/Befehle/Befehlsleser.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniFuehrung/Eingabefuehrung.h"
#include "TrelvaniLeitung/Senken/StummerEinspieler.h"
#include "TrelvaniLeitung/Transport/Lauscherregel.h"
#include "TrelvaniWindowsEingabe/Bildschirme/Win32Bildschirme.h"
#include "TrelvaniWindowsEingabe/Geraet/Win32Geraet.h"
#include "TrelvaniWindowsEingabe/Konsole/Win32Abbruchwache.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"
#include "TrelvaniWindowsNetz/Speicher/Schluesselablage.h"
#include "TrelvaniWindowsNetz/Speicher/WindowsListenAblage.h"
#include "TrelvaniWindowsRegeln/Identitaet/Identitaetsdatei.h"
#include "TrelvaniWindowsNetz/Prozess/Annahmeschleife.h"
#include "TrelvaniWindowsNetz/Kopplung/KonsolenKopplungsanzeige.h"
#include "TrelvaniWindowsNetz/Kopplung/Kopplungslauf.h"
#include "TrelvaniWindowsNetz/Kopplung/Sperrquelle.h"
#include "TrelvaniWindowsNetz/Transport/Transportwache.h"
#include "TrelvaniWindowsNetz/Aktualisierung/Aktualisierungspruefung.h"
#include "TrelvaniWindowsRegeln/Aktualisierung/Aktualisierung.h"

namespace TrelvaniWindowsNetz {

namespace P = TrelvaniDraht::Plattform;
namespace E = TrelvaniWindowsEingabe;
namespace Steckdose = TrelvaniDraht::Steckdose;
namespace Lauscherregel = TrelvaniLeitung::Lauscherregel;
using TrelvaniLeitung::ClientSitzung;
using TrelvaniLeitung::Protokoll::ereignis;

namespace {

std::string zahl(std::int64_t n) { return std::to_string(n); }
std::string bit(bool b) { return b ? "1" : "0"; }

std::string format(const char* muster, double a, double b) {
  char puffer[64];
  std::snprintf(puffer, sizeof puffer, muster, a, b);
  return puffer;
}

std::string zweiStellen(double wert) {
  char puffer[64];
  std::snprintf(puffer, sizeof puffer, "%.2f", wert);
  return puffer;
}

std::chrono::nanoseconds sekunden(double s) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

std::string phaseText(ClientSitzung::Phase phase) {
  switch (phase) {
    case ClientSitzung::Phase::hello: return "hello";
    case ClientSitzung::Phase::kopplung: return "kopplung";
    case ClientSitzung::Phase::betrieb: return "betrieb";
    case ClientSitzung::Phase::beendet: return "beendet";
  }
  return "beendet";
}

// Closes a socket so that a thread blocked on it wakes up.
void schliesseWach(P::Handle h) {
  P::beendeBeideRichtungen(h);
  P::schliesse(h);
}

std::string fehlertext(const std::exception_ptr& fehler) {
  try {
    std::rethrow_exception(fehler);
  } catch (const std::exception& f) {
    return f.what();
  } catch (...) {
  }
  return "unbekannter Fehler";
}

}  // namespace

const char* WindowsClientProzess::Startfehler::what() const noexcept {
  return "kein Bildschirm gefunden (EnumDisplayMonitors)";
}

WindowsClientProzess::Dienste WindowsClientProzess::Dienste::vorgabe() {
  Dienste d;
  d.vertrauensAblage = [](const std::string& ordner) -> std::shared_ptr<TrelvaniLeitung::VertrauensAblage> {
    return std::make_shared<WindowsListenAblage>(ordner);
  };
  d.prozessEnde = [] { std::_Exit(0); };
  d.windowsEingabe = []() -> std::optional<Eingabeteile> {
    Eingabeteile t;
    const auto geraet = std::make_shared<E::Win32Geraet>(TrelvaniWindowsRegeln::Ereignisrichter::standardMarke);
    t.meldeSkalierungsbewusst = E::Win32Bildschirme::meldeSkalierungsbewusst;
    t.bildschirme = E::Win32Bildschirme::lies;
    t.fuehrung = [geraet](const E::WindowsDesktop& desktop, TrelvaniWindowsRegeln::KommandoZiel kommando,
                          double kantenweg) {
      return std::make_shared<E::WindowsEingabefuehrung>(geraet, desktop, TrelvaniWindowsRegeln::TastaturBauart::iso,
                                                         kommando, kantenweg);
    };
    t.belegung = E::Win32Tastaturlayout::belegungVordergrund;
    t.mithoerer = [](std::shared_ptr<E::Handpuffer> puffer) {
      return std::make_shared<E::Win32Mithoerer>(
          std::move(puffer), TrelvaniWindowsRegeln::Ereignisrichter(TrelvaniWindowsRegeln::Ereignisrichter::standardMarke),
          E::Win32Mithoerer::systemuhr);
    };
    t.wache = std::make_shared<E::Win32Bildschirmwache>();
    t.zeigerSetzen = [](Zeigerbeleg::Pixel p) {
      return SetCursorPos(static_cast<int>(p.x), static_cast<int>(p.y)) != FALSE;
    };
    t.zeigerLesen = [geraet]() -> std::optional<TrelvaniFuehrung::Punkt> {
      try {
        const auto p = geraet->zeigerLesen();
        return TrelvaniFuehrung::Punkt{static_cast<double>(p.x), static_cast<double>(p.y)};
      } catch (const E::Geraetefehler&) {
        return std::nullopt;
      }
    };
    return t;
  };
  d.layoutKlid = E::Win32Tastaturlayout::klid;
  d.layoutName = E::Win32Tastaturlayout::name;
  return d;
}

WindowsClientProzess::WindowsClientProzess(Einstellung e, Trelvani::MainQueue& queue, Dienste dienste)
    : einstellung(std::move(e)), queue_(queue), dienste_(std::move(dienste)) {}

WindowsClientProzess::~WindowsClientProzess() {
  // The process allows one power watch; a client that never ran beende
  // leaves it to the next one.
  if (transport_) transport_->stoppe();
  if (aktualisierung_) aktualisierung_->stoppe();
  if (ablage_) ablage_->stoppe();  // the process allows one clipboard watch
  if (desktopanschluss_) desktopanschluss_->stoppe();  // and one desktop watch
  if (lauscher_) schliesseWach(*lauscher_);
  if (annahmeFaden_.joinable()) {
    if (annahmeFaden_.get_id() == std::this_thread::get_id()) {
      annahmeFaden_.detach();
    } else {
      annahmeFaden_.join();
    }
  }
  if (udpSteckdose_) udpSteckdose_->schliesse();
  for (const auto& fach : faecher_) fach->leitung->schliesse("exit");
}

std::int64_t WindowsClientProzess::imSchlafAbgewiesen() const {
  std::lock_guard<std::mutex> sperre(annahmeSchloss_);
  return imSchlafAbgewiesen_;
}

int WindowsClientProzess::laufendeHandschlaege() const {
  std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
  return handschlaege_->regel.laufend();
}

std::int64_t WindowsClientProzess::handschlagAbgewiesen() const {
  std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
  return handschlaege_->abgewiesen;
}

std::shared_ptr<ClientSitzung> WindowsClientProzess::sitzung() const { return aktiv_ ? aktiv_->sitzung : nullptr; }

void WindowsClientProzess::spaeter(double s, std::function<void(WindowsClientProzess&)> schritt) {
  queue_.postDelayed(sekunden(s), [schwach = weak_from_this(), schritt = std::move(schritt)] {
    if (auto selbst = schwach.lock()) schritt(*selbst);
  });
}

// ---------------------------------------------------------------------------
// Start-up

WindowsClientProzess::TastaturAngabe WindowsClientProzess::tastaturAngabe(const std::optional<std::string>& klid,
                                                                          const std::optional<std::string>& name,
                                                                          Eingabeweg eingabe) {
  TastaturAngabe t;
  t.layoutKennung = "win:unbekannt";
  if (klid) {
    if (const auto kennung = E::Layoutkennung::aus(*klid)) t.layoutKennung = *kennung;
  }
  t.layoutName = name && !name->empty() ? *name : "Windows";
  t.zeichenweg = eingabe == Eingabeweg::system;
  t.fertigeZeichen = true;
  t.sondertasten = eingabe == Eingabeweg::system;
  t.fingerabdruck.reset();
  t.plattform = std::string(Trelvani::KeyboardInfoMessage::platformWindows);
  return t;
}

void WindowsClientProzess::starte() {
  TrelvaniLeitung::Protokoll::setzeSpiegeln(einstellung.spiegeln);
  Trelvani::DiagLog::setHost(einstellung.name);
  Trelvani::DiagLog::setRole("client");

  // A write that a crash cut short leaves its temporary file beside the
  // target; nothing else would ever remove it.
  Ablagedatei::raeumeAuf(einstellung.datenOrdner, WindowsListenAblage::dateiname, false);
  Ablagedatei::raeumeAuf(einstellung.datenOrdner, TrelvaniWindowsRegeln::Identitaetsdatei::dateiname, true);

  // Creates the data folder when missing; a failure ends the start.
  const auto identitaet = Schluesselablage::lade(einstellung.datenOrdner, "Trelvani " + einstellung.name);
  kontext_ = identitaet.kontext;

  vertrauen_ = std::make_shared<TrelvaniLeitung::Vertrauensliste>(dienste_.vertrauensAblage(einstellung.datenOrdner));
  ereignis("trust.store", {{"place", "localappdata"},
                           {"entries", zahl(static_cast<std::int64_t>(vertrauen_->anzahl()))},
                           {"writable", bit(!vertrauen_->schreibenGesperrt())}});

  if (einstellung.oberflaeche) baueOberflaeche();
  starteKopplung();

  ablageAn_ = einstellung.zwischenablage;
  if (ablageAn_) ablage_ = WindowsZwischenablage::starte(queue_);

  if (dienste_.konsolenwache) {
    TrelvaniWindowsEingabe::Win32Abbruchwache::starte([schwach = weak_from_this(), q = &queue_](const std::string& wort) {
      q->post([schwach, wort] {
        if (auto selbst = schwach.lock()) selbst->beende("console-" + wort);
      });
    });
  }

  baueEingabe();

  auto udp = TrelvaniDraht::UDPSteckdose::erzeuge(einstellung.udpPort);
  Handle lauscher = P::ungueltig;
  try {
    lauscher = Steckdose::lausche(einstellung.tcpPort);
  } catch (...) {
    udp->schliesse();
    throw;
  }
  tcpPort_ = Steckdose::eigenerPort(lauscher);
  udpPort_ = udp->port;
  lauscher_ = lauscher;

  udp_.setzeBeiEreignis([schwach = weak_from_this(), q = &queue_](Trelvani::EventPacket&& paket) {
    q->post([schwach, paket = std::move(paket)] {
      auto selbst = schwach.lock();
      if (!selbst || !selbst->aktiv_ || !selbst->aktiv_->sitzung) return;
      selbst->aktiv_->sitzung->empfangeUDP(paket);
    });
  });
  starteUDP(udp);

  meldeStart(Schluesselablage::text(identitaet.herkunft));
  ereignis("listen.up",
           {{"tcp", zahl(tcpPort_)}, {"udp", zahl(udpPort_)}, {"if", "-"}, {"addrs", "-"}, {"waited", "0"}});
  starteAnnahme(lauscher);

  if (einstellung.befehlsPfad) {
    const bool ok = TrelvaniDraht::Befehlsleser::starte(
        *einstellung.befehlsPfad,
        [schwach = weak_from_this()](const std::string& zeile) {
          if (auto selbst = schwach.lock()) selbst->befehl(zeile);
        },
        [q = &queue_](std::function<void()> aufgabe) { q->post(std::move(aufgabe)); });
    if (!ok) ereignis("cmd.fail", {{"err", "Befehlsdatei lässt sich nicht anlegen"}});
    befehlsdateiEigen_ = ok;
  }

  gesundheit_ = queue_.repeat(sekunden(gesundheitAbstand), [schwach = weak_from_this()] {
    if (auto selbst = schwach.lock()) selbst->meldeGesundheit();
  });
  starteWerbung();
  if (oberflaeche_) {
    const bool zeigen = einstellung.fensterBeimStart || (einstellung.fensterWennUngekoppelt && gekoppelteRechner().empty());
    oberflaeche_->starte(zeigen);
  }
  starteTransportwache();
  if (fuehrung_) {
    bildschirmabfrage_ = queue_.repeat(sekunden(bildschirmabfrageAbstand), [schwach = weak_from_this()] {
      if (auto selbst = schwach.lock()) selbst->bildschirmeGeaendert("poll");
    });
  }
  starteAktualisierung();
}

void WindowsClientProzess::starteKopplung() {
  std::shared_ptr<Kopplungsanzeige> anzeige = einstellung.kopplungsanzeige;
  if (!anzeige && dienste_.kopplungsanzeige) anzeige = dienste_.kopplungsanzeige();
  if (!anzeige) anzeige = oberflaeche_;
  if (!anzeige) {
    std::optional<std::string> befehlsweg;
    if (einstellung.befehlsPfad) befehlsweg = KonsolenKopplungsanzeige::befehlswegFuer(*einstellung.befehlsPfad);
    anzeige = KonsolenKopplungsanzeige::erzeuge(befehlsweg);
  }
  Kopplungslauf::Wache::Fristen fristen{600.0, 120.0, 3600.0};
  Kopplungslauf::Sperrquelle sperrquelle = dienste_.sperrquelle ? dienste_.sperrquelle : &Sperrquelle::system;
  // The measurement switches admit unknown hosts on a locked screen: they
  // are off by default and say so loudly when on.
  std::optional<std::string> angenommen;
  if (einstellung.kopplungOffen) {
    fristen = {600.0, 604800.0, 604800.0};
    angenommen = "test-open";
  } else if (einstellung.sperreAlsFreiAnnehmen) {
    angenommen = "flag";
  }
  if (angenommen) {
    sperrquelle = [] { return TrelvaniEinrichtungRegeln::Sperrzustand::frei; };
    ereignis("pair.lock.assumed", {{"state", "free"}, {"why", *angenommen}});
    const std::string warnung =
        "WARNUNG: Messlauf – der Sperrzustand wird nicht gelesen; neue Hosts werden auch bei gesperrtem "
        "Bildschirm angenommen.\n";
    std::fwrite(warnung.data(), 1, warnung.size(), stderr);
    std::fflush(stderr);
  }
  kopplung_ = Kopplungslauf::erzeuge(queue_, anzeige, fristen, sperrquelle, einstellung.zahlencodeInsProtokoll,
                                     einstellung.kopplungOffen);
  vertrauen_->beiAenderung = [schwach = weak_from_this()](bool neu) {
    auto selbst = schwach.lock();
    if (!neu || !selbst) return;
    const auto eintraege = selbst->vertrauen_->eintraege();
    selbst->kopplung_->gekoppelt(eintraege.empty() ? std::string("-") : eintraege.back().name);
  };
  if (einstellung.kopplungOffen) {
    kopplung_->oeffne("test-open", std::nullopt);
  } else if (einstellung.kopplungBeimStart) {
    if (const auto abgelehnt = kopplung_->oeffne("start", einstellung.kopplungBeimStart)) {
      const std::string zeile =
          std::string("Kopplung nicht geöffnet: ") +
          (*abgelehnt == "locked" ? "der Bildschirm ist gesperrt"
                                  : "der Sperrzustand lässt sich nicht feststellen (kein sichtbarer Desktop, z. B. "
                                    "über ssh gestartet)") +
          ". Es wird kein neuer Host angenommen.\n";
      std::fwrite(zeile.data(), 1, zeile.size(), stderr);
      std::fflush(stderr);
    }
  }
}

std::vector<WindowsClientProzess::GekoppelterRechner> WindowsClientProzess::gekoppelteRechner() const {
  std::vector<GekoppelterRechner> liste;
  if (!vertrauen_) return liste;
  for (const auto& e : vertrauen_->eintraege()) liste.push_back({e.name, e.pin.substr(0, 16), e.seit});
  return liste;
}

bool WindowsClientProzess::entkopple(const std::string& schluessel) {
  if (!vertrauen_) return false;
  std::string klein = schluessel;
  for (auto& c : klein) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<TrelvaniLeitung::Vertrauensliste::Eintrag> treffer;
  for (const auto& e : vertrauen_->eintraege()) {
    std::string pin = e.pin;
    for (auto& c : pin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (pin.rfind(klein, 0) == 0) treffer.push_back(e);
  }
  if (klein.size() < 16 || treffer.size() != 1) return false;
  const auto pin = Trelvani::dataFromHexString(treffer[0].pin);
  if (!pin) return false;
  const bool ok = vertrauen_->vergiss(*pin);
  ereignis("trust.remove", {{"dev", treffer[0].name}, {"pin", Trelvani::shortHex(*pin)}, {"result", ok ? "ok" : "none"}});
  if (!ok) return false;
  if (aktiv_ && aktiv_->sitzung && aktiv_->leitung->gegenPin == *pin) aktiv_->sitzung->trenne("unpaired");
  return true;
}

void WindowsClientProzess::starteTransportwache() {
  Transportwache::Haken haken;
  const std::weak_ptr<WindowsClientProzess> schwach = weak_from_this();
  haken.verbindung = [schwach]() -> std::optional<Transportwache::Verbindung> {
    auto selbst = schwach.lock();
    if (!selbst || !selbst->aktiv_ || !selbst->aktiv_->sitzung) return std::nullopt;
    const auto& s = *selbst->aktiv_->sitzung;
    return Transportwache::Verbindung{s.gegenName(), s.hatFokus()};
  };
  haken.trenne = [schwach](const std::string& grund) {
    auto selbst = schwach.lock();
    if (selbst && selbst->aktiv_ && selbst->aktiv_->sitzung) selbst->aktiv_->sitzung->trenne(grund);
  };
  haken.offeneLeitungen = [schwach]() -> std::int64_t {
    auto selbst = schwach.lock();
    return selbst ? selbst->offeneLeitungen_ : 0;
  };
  haken.wirbNeu = [schwach](const std::string& grund) {
    if (auto selbst = schwach.lock()) selbst->wirbNeu(grund);
  };
  haken.beworben = [schwach]() -> std::string {
    auto selbst = schwach.lock();
    return selbst ? selbst->beworben() : "-";
  };
  haken.ruheWerbung = [schwach](const std::string& grund) {
    if (auto selbst = schwach.lock()) selbst->ruheWerbung(grund);
  };
  haken.annahme = [schwach](bool offen) {
    if (auto selbst = schwach.lock()) selbst->setzeAnnahme(offen);
  };
  transport_ = Transportwache::erzeuge(queue_, std::move(haken));
  transport_->starte();
}

void WindowsClientProzess::starteAktualisierung() {
  if (!einstellung.aktualisierung) {
    ereignis("update.watch", {{"state", "off"}, {"why", "flag"}});
    return;
  }
  // Only a plain https address: no user information, no other scheme.
  if (!TrelvaniWindowsRegeln::Aktualisierung::leseHttps(einstellung.aktualisierungFeed)) {
    ereignis("update.watch", {{"state", "off"}, {"why", "feed-url"}});
    return;
  }
  auto pruefung = Aktualisierungspruefung::erzeuge(
      queue_, einstellung.aktualisierungFeed, Aktualisierungspruefung::eigeneVersion(),
      Aktualisierungspruefung::systemVersion(),
      [schwach = weak_from_this()](const std::optional<Aktualisierungspruefung::NeueVersion>& neu) {
        auto selbst = schwach.lock();
        if (selbst && selbst->versionsMelder_) selbst->versionsMelder_(neu);
      },
      dienste_.zertifikate);
  pruefung->starte();
  aktualisierung_ = std::move(pruefung);
}

void WindowsClientProzess::baueEingabe() {
  // The keyboard facts for hosts, in both input modes.
  std::optional<std::string> klid, layoutName;
  if (dienste_.layoutKlid) klid = dienste_.layoutKlid();
  if (klid && dienste_.layoutName) layoutName = dienste_.layoutName(*klid);
  tastatur_ = tastaturAngabe(klid, layoutName, einstellung.eingabe);
  if (einstellung.eingabe == Eingabeweg::system) {
    // Without a Windows input back end no monitor can be read.
    std::optional<Eingabeteile> teile;
    if (dienste_.windowsEingabe) teile = dienste_.windowsEingabe();
    if (!teile || !teile->bildschirme || !teile->fuehrung) throw Startfehler(Startfehler::Fall::keinBildschirm);
    dpi_ = teile->meldeSkalierungsbewusst && teile->meldeSkalierungsbewusst() ? "pmv2" : "refused";
    const auto desktop = teile->bildschirme();
    if (desktop.bildschirme.empty()) throw Startfehler(Startfehler::Fall::keinBildschirm);
    bildschirme_ = teile->bildschirme;
    fuehrung_ = teile->fuehrung(desktop, einstellung.kommando, einstellung.kantenweg);
    fuehrung_->beiSchuld = [schwach = weak_from_this()](const E::WindowsEingabefuehrung::Schuldmeldung& m) {
      if (auto selbst = schwach.lock()) selbst->schuldGemeldet(m);
    };
    if (teile->belegung) {
      belegung_ = teile->belegung();
      if (belegung_) fuehrung_->tasten().belegung = belegung_->alsBelegung();
    }
    fuehrung_->hand().setzeWecker(
        [q = &queue_, f = std::weak_ptr<E::WindowsEingabefuehrung>(fuehrung_)] {
          q->post([f] {
            if (auto fuehrung = f.lock()) fuehrung->verarbeiteHand();
          });
        });
    zeiger_ = fuehrung_;
    zeigerLesen_ = teile->zeigerLesen;
    if (teile->mithoerer) mithoerer_ = teile->mithoerer(fuehrung_->handpuffer());
    if (mithoerer_) {
      try {
        mithoerer_->starte();
      } catch (const E::Startfehler& f) {
        ereignis("input.fail", {{"what", "hooks"}, {"err", f.description()}});
        mithoerer_.reset();
        throw;
      }
    }
    wache_ = teile->wache;
    if (wache_) {
      wache_->beiAenderung = [schwach = weak_from_this(), q = &queue_](const std::string& grund) {
        q->post([schwach, grund] {
          if (auto selbst = schwach.lock()) selbst->bildschirmeGeaendert(grund);
        });
      };
      try {
        wache_->starte();
      } catch (const E::Startfehler& f) {
        ereignis("display.watch", {{"state", "failed"}, {"err", f.description()}});
      }
    }
    baueDesktopanschluss(*teile);
    std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter = desktopanschluss_->riegel();
    if (beleg_) weiter = beleg_;
    senke_ = std::make_shared<TrelvaniLeitung::ProtokollSenke>(weiter, fuehrung_, "sendinput");
    return;
  }
  // The logging mode: the shared steering over a silent injector on one screen.
  namespace F = TrelvaniFuehrung;
  auto fuehrung = std::make_shared<F::Eingabefuehrung>(
      std::make_shared<TrelvaniLeitung::StummerEinspieler>(),
      F::Arbeitsbereich::einer(einstellung.bildschirm.breite, einstellung.bildschirm.hoehe), F::TastaturBauart::iso,
      F::KommandoZuordnung::strg, 1.0, einstellung.kantenweg, F::Beschleunigungsgrenzen{0.14, 0.3, 1.0, 2.0}, true);
  zeiger_ = fuehrung;
  senke_ = std::make_shared<TrelvaniLeitung::ProtokollSenke>(fuehrung, fuehrung, "log");
  // The window hears when the host takes or loses the focus. The reporter
  // stands in front of the log stage, which reads the steering's counts
  // from the stage right behind it.
  sitzungsSenke_ = std::make_shared<Fokusmelder>(senke_, [schwach = weak_from_this()](bool hatFokus) {
    auto selbst = schwach.lock();
    if (selbst && selbst->oberflaeche_) selbst->oberflaeche_->fokus(hatFokus);
  });
}

void WindowsClientProzess::baueOberflaeche() {
  Oberflaechenanschluss::Angaben angaben;
  angaben.name = einstellung.name;
  angaben.datenOrdner = einstellung.datenOrdner;
  angaben.einstellungen = TrelvaniWindowsOberflaeche::Clienteinstellungen{einstellung.zwischenablage, einstellung.kommando};
  angaben.autostartSchluessel = einstellung.autostartSchluessel;
  angaben.autostartVomInstaller = einstellung.produkt;
  angaben.sprache = einstellung.sprache;
  auto o = Oberflaechenanschluss::erzeuge(queue_, std::move(angaben));
  const auto schwach = weak_from_this();
  o->beiKommando = [schwach](TrelvaniWindowsRegeln::KommandoZiel ziel) {
    auto selbst = schwach.lock();
    if (selbst && selbst->fuehrung_) selbst->fuehrung_->tasten().kommando = ziel;
  };
  o->beiZwischenablage = [schwach](bool an) {
    auto selbst = schwach.lock();
    return selbst ? selbst->zwischenablageGewaehlt(an) : false;
  };
  o->beiBeenden = [schwach] {
    if (auto selbst = schwach.lock()) selbst->beende("menu");
  };
  o->beiAnnahme = [schwach](bool offen) -> std::optional<std::string> {
    auto selbst = schwach.lock();
    if (!selbst || !selbst->kopplung_) return std::string("not-ready");
    if (offen) return selbst->kopplung_->oeffne("window-open", std::nullopt);
    selbst->kopplung_->schliesse("window-closed");
    return std::nullopt;
  };
  o->beiEntkopple = [schwach](const std::string& schluessel) {
    auto selbst = schwach.lock();
    return selbst ? selbst->entkopple(schluessel) : false;
  };
  o->gekoppelte = [schwach] {
    std::vector<TrelvaniWindowsOberflaeche::GekoppelterRechner> liste;
    if (auto selbst = schwach.lock()) {
      for (const auto& r : selbst->gekoppelteRechner()) liste.push_back({r.name, r.schluessel});
    }
    return liste;
  };
  setzeVerbundenMelder([schwach](const std::optional<std::string>& host) {
    auto selbst = schwach.lock();
    if (selbst && selbst->oberflaeche_) selbst->oberflaeche_->verbunden(host);
  });
  setzeVersionsMelder([schwach](const std::optional<Aktualisierungspruefung::NeueVersion>& neu) {
    auto selbst = schwach.lock();
    if (!selbst || !selbst->oberflaeche_) return;
    std::optional<TrelvaniWindowsOberflaeche::NeueVersion> version;
    if (neu) version = TrelvaniWindowsOberflaeche::NeueVersion{neu->version, neu->adresse};
    selbst->oberflaeche_->neueVersion(version);
  });
  oberflaeche_ = std::move(o);
}

bool WindowsClientProzess::zwischenablageGewaehlt(bool an) {
  ablageAn_ = an;
  if (an) {
    if (!ablage_) ablage_ = WindowsZwischenablage::starte(queue_);
    const bool wartet = aktiv_ && aktiv_->sitzung;
    ereignis("clip.setting", {{"on", "1"}, {"effective", wartet ? "next-connection" : "now"}, {"by", "user"}});
    return wartet;
  }
  if (aktiv_ && aktiv_->sitzung && ablage_ && ablage_->rolle()) ablage_->rolle()->meldeAb(aktiv_->sitzung.get());
  if (ablage_) ablage_->stoppe();
  ablage_.reset();
  ereignis("clip.setting", {{"on", "0"}, {"effective", "now"}, {"by", "user"}});
  return false;
}

// The desktop bolt in front of the steering, its watch, and the pointer
// proof in front of the bolt when asked for.
void WindowsClientProzess::baueDesktopanschluss(const Eingabeteile& teile) {
  desktopanschluss_ = Desktopanschluss::make(queue_, fuehrung_, fuehrung_);
  desktopanschluss_->gibAb = [schwach = weak_from_this()](Desktopanschluss::Abschirmgrund grund) -> std::string {
    auto selbst = schwach.lock();
    return selbst ? selbst->gibAb(Desktopanschluss::name(grund)) : "no-session";
  };
  desktopanschluss_->neuerAnlass = [schwach = weak_from_this()] {
    if (auto selbst = schwach.lock()) selbst->neuerAnlass();
  };
  // The window shows the shield and whether the host holds the focus.
  if (oberflaeche_) {
    const auto& riegel = desktopanschluss_->riegel();
    riegel->beiLage = [schwach = weak_from_this()](std::optional<Desktopanschluss::Abschirmgrund> grund) {
      auto selbst = schwach.lock();
      if (selbst && selbst->oberflaeche_) selbst->oberflaeche_->abschirmung(grund);
    };
    riegel->beiFokus = [schwach = weak_from_this()](bool hatFokus) {
      auto selbst = schwach.lock();
      if (selbst && selbst->oberflaeche_) selbst->oberflaeche_->fokus(hatFokus);
    };
  }
  desktopanschluss_->starte();

  if (!einstellung.zeigerbeleg) return;
  const std::weak_ptr<E::WindowsEingabefuehrung> f = fuehrung_;
  Zeigerbeleg::Zugriff z;
  z.verarbeiteHand = [f] {
    if (auto fuehrung = f.lock()) fuehrung->verarbeiteHand();
  };
  z.position = [f] {
    auto fuehrung = f.lock();
    return fuehrung ? fuehrung->position() : TrelvaniFuehrung::Punkt{};
  };
  z.zeigerGeschrieben = [f] {
    auto fuehrung = f.lock();
    return fuehrung ? fuehrung->zaehler().zeigerGeschrieben : 0;
  };
  z.handZeiger = [f] {
    auto fuehrung = f.lock();
    return fuehrung ? fuehrung->zaehler().handZeiger : 0;
  };
  z.pixel = [f](TrelvaniFuehrung::Punkt p) -> std::optional<Zeigerbeleg::Pixel> {
    auto fuehrung = f.lock();
    return fuehrung ? fuehrung->raum().pixel(p) : std::nullopt;
  };
  if (teile.zeigerLesen) {
    z.zeigerLesen = [lesen = teile.zeigerLesen]() -> std::optional<Zeigerbeleg::Pixel> {
      const auto p = lesen();
      if (!p) return std::nullopt;
      return Zeigerbeleg::Pixel{std::llround(p->x), std::llround(p->y)};
    };
  }
  z.zeigerSetzen = teile.zeigerSetzen;
  beleg_ = std::make_shared<Zeigerbeleg>(queue_, desktopanschluss_->riegel(), std::move(z));
}

void WindowsClientProzess::meldeStart(const std::string& herkunft) {
  const auto umriss = zeiger_->arbeitsbereich().umriss();
  const bool system = einstellung.eingabe == Eingabeweg::system;
  ereignis("app.start",
           {{"what", "trelvani-windows"},
            {"mode", einstellung.produkt ? "product" : "test"},
            {"name", einstellung.name},
            {"nameSrc", einstellung.namensquelle},
            {"id", Trelvani::Device::generateDeviceUUID(einstellung.name).text()},
            {"tls", TrelvaniDraht::TLSKontext::bibliothek()},
            {"pin", Trelvani::shortHex(kontext_->pin)},
            {"identity", herkunft},
            {"trusted", zahl(static_cast<std::int64_t>(vertrauen_->anzahl()))},
            {"pairWindow", kopplung_->stand().offen ? "open" : "closed"},
            {"sink", system ? "sendinput" : "log"},
            {"input", system ? "ready" : "none"},
            {"screen", zahl(static_cast<std::int64_t>(umriss.breite)) + "x" +
                           zahl(static_cast<std::int64_t>(umriss.hoehe))},
            {"geometry", system ? "monitors" : "fixed"},
            {"displays", zahl(static_cast<std::int64_t>(zeiger_->arbeitsbereich().bildschirme.size()))},
            {"scale", fuehrung_ ? zweiStellen(fuehrung_->raum().bezug) : "-"},
            {"rects", fuehrung_ ? bildschirmText(fuehrung_->raum().desktop) : "-"},
            {"dpi", dpi_},
            {"hooks", bit(mithoerer_ != nullptr)},
            {"layout", tastatur_.layoutKennung},
            {"charKeys", bit(tastatur_.zeichenweg)},
            {"cmd", einstellung.kommando == TrelvaniWindowsRegeln::KommandoZiel::strg ? "ctrl" : "win"},
            {"edgeGap", zahl(static_cast<std::int64_t>(einstellung.kantenweg))},
            {"build", einstellung.build}});
}

// ---------------------------------------------------------------------------
// Listening, UDP socket and the accept loop

void WindowsClientProzess::starteUDP(std::shared_ptr<TrelvaniDraht::UDPSteckdose> steckdose) {
  steckdose->beiDatagramm = [this, halt = weak_from_this()](std::span<const std::uint8_t> bytes,
                                                             const sockaddr_storage& absender,
                                                             std::uint64_t us) -> std::optional<Trelvani::Crypto::Bytes> {
    const auto selbst = halt.lock();
    if (!selbst) return std::nullopt;
    return udp_.verarbeite(bytes, absender, us);
  };
  steckdose->beiEnde = [schwach = weak_from_this(), q = &queue_,
                        dose = std::weak_ptr<TrelvaniDraht::UDPSteckdose>(steckdose)](std::int32_t code) {
    q->post([schwach, dose, code] {
      auto selbst = schwach.lock();
      auto s = dose.lock();
      if (selbst && s) selbst->udpTot(s, code);
    });
  };
  steckdose->starte();
  udpSteckdose_ = std::move(steckdose);
}

void WindowsClientProzess::starteAnnahme(Handle lauscher) {
  if (annahmeFaden_.joinable()) annahmeFaden_.join();  // the earlier loop has already ended
  annahmeFaden_ = std::thread([schwach = weak_from_this(), q = &queue_, lauscher] {
    Trelvani::ThreadName::set("trelvani.accept");
    if (schwach.expired()) return;
    const std::int32_t code = Annahmeschleife::lauf(
        lauscher,
        [&](const P::Angenommen& angenommen) {
          if (auto selbst = schwach.lock()) {
            selbst->starteVerbindung(angenommen);
          } else {
            P::schliesse(angenommen.fd);
          }
        },
        Annahmeschleife::Werkzeug::system());
    q->post([schwach, lauscher, code] {
      if (auto selbst = schwach.lock()) selbst->lauscherTot(lauscher, code);
    });
  });
}

void WindowsClientProzess::lauscherTot(Handle lauscher, std::int32_t code) {
  if (endet_ || !lauscher_ || *lauscher_ != lauscher) return;
  if (vomBefehlGeschlossen_.erase(lauscher) == 0 && Lauscherregel::darfSchliessen(code, P::handleUngueltig())) {
    P::schliesse(lauscher);
  }
  lauscher_.reset();
  spaeter(Lauscherregel::abstand(0), [code](WindowsClientProzess& c) { c.versucheLauscher(0, code); });
}

void WindowsClientProzess::versucheLauscher(int versuch, std::int32_t fehler) {
  if (endet_ || lauscher_) return;
  Handle neu = P::ungueltig;
  try {
    neu = Steckdose::lausche(tcpPort_);
  } catch (...) {
    if (versuch < 5 || versuch % 10 == 0) {
      ereignis("listen.retry",
               {{"tcp", zahl(tcpPort_)}, {"attempt", zahl(versuch)}, {"err", fehlertext(std::current_exception())}});
    }
    spaeter(Lauscherregel::abstand(versuch + 1),
            [versuch, fehler](WindowsClientProzess& c) { c.versucheLauscher(versuch + 1, fehler); });
    return;
  }
  lauscher_ = neu;
  ++lauscherNeu_;
  ereignis("listen.up", {{"tcp", zahl(Steckdose::eigenerPort(neu))},
                         {"udp", zahl(udpPort_)},
                         {"if", "-"},
                         {"addrs", "-"},
                         {"waited", "0"},
                         {"why", "relisten"},
                         {"attempt", zahl(versuch)},
                         {"was", zahl(fehler)},
                         {"n", zahl(lauscherNeu_)}});
  starteAnnahme(neu);
}

void WindowsClientProzess::udpTot(const std::shared_ptr<TrelvaniDraht::UDPSteckdose>& steckdose, std::int32_t code) {
  if (endet_ || udpSteckdose_ != steckdose) return;
  vomBefehlGeschlossen_.erase(steckdose->fd);
  // Joins the receive thread, then closes the handle once, unless the handle
  // is no longer a socket.
  steckdose->schliesse(Lauscherregel::darfSchliessen(code, P::handleUngueltig()));
  udpSteckdose_.reset();
  spaeter(Lauscherregel::abstand(0), [code](WindowsClientProzess& c) { c.versucheUDP(0, code); });
}

void WindowsClientProzess::versucheUDP(int versuch, std::int32_t fehler) {
  if (endet_ || udpSteckdose_) return;
  std::shared_ptr<TrelvaniDraht::UDPSteckdose> neu;
  try {
    neu = TrelvaniDraht::UDPSteckdose::erzeuge(udpPort_);
  } catch (...) {
    if (versuch < 5 || versuch % 10 == 0) {
      ereignis("udp.rx.retry",
               {{"port", zahl(udpPort_)}, {"attempt", zahl(versuch)}, {"err", fehlertext(std::current_exception())}});
    }
    spaeter(Lauscherregel::abstand(versuch + 1),
            [versuch, fehler](WindowsClientProzess& c) { c.versucheUDP(versuch + 1, fehler); });
    return;
  }
  ++udpNeu_;
  const auto port = neu->port;
  starteUDP(std::move(neu));
  ereignis("udp.rx.up", {{"port", zahl(port)},
                         {"why", "reopen"},
                         {"attempt", zahl(versuch)},
                         {"was", zahl(fehler)},
                         {"n", zahl(udpNeu_)}});
}

void WindowsClientProzess::setzeAnnahme(bool offen) {
  {
    std::lock_guard<std::mutex> sperre(annahmeSchloss_);
    annahmeOffen_ = offen;
  }
  ereignis("listen.gate",
           {{"accept", bit(offen)}, {"why", offen ? "wake" : "sleep"}, {"rejected", zahl(imSchlafAbgewiesen())}});
}

// ---------------------------------------------------------------------------
// Connection set-up

TrelvaniLeitung::SitzungsRechner WindowsClientProzess::rechner() const {
  return {einstellung.name, einstellung.build, Trelvani::Crypto::Bytes(kontext_->punkt.begin(), kontext_->punkt.end())};
}

TrelvaniLeitung::SitzungsKanal WindowsClientProzess::kanal(const Fach& fach) const {
  const auto& l = *fach.leitung;
  return {l.exporterHello, Trelvani::Crypto::Bytes(kontext_->pin.begin(), kontext_->pin.end()), l.gegenPin, l.version,
          fach.adresse};
}

// On the accept thread.
void WindowsClientProzess::starteVerbindung(const P::Angenommen& angenommen) {
  const std::string addr = Steckdose::text(angenommen.adresse);
  {
    std::unique_lock<std::mutex> sperre(annahmeSchloss_);
    if (!annahmeOffen_) {
      ++imSchlafAbgewiesen_;
      sperre.unlock();
      P::schliesse(angenommen.fd);
      ereignis("conn.reject", {{"why", "sleeping"}, {"addr", addr}});
      return;
    }
  }
  // Excess handshakes are refused here, on the accept thread, before a TLS
  // thread or any buffer exists for them.
  const std::string quelle = Steckdose::rechner(angenommen.adresse);
  const auto handschlaege = handschlaege_;
  TrelvaniLeitung::Handschlagregel::Urteil urteil;
  {
    std::lock_guard<std::mutex> sperre(handschlaege->schloss);
    urteil = handschlaege->regel.beginne(quelle);
    if (urteil != TrelvaniLeitung::Handschlagregel::Urteil::ja) ++handschlaege->abgewiesen;
  }
  if (urteil != TrelvaniLeitung::Handschlagregel::Urteil::ja) {
    P::schliesse(angenommen.fd);
    ereignis("conn.reject", {{"why", TrelvaniLeitung::Handschlagregel::text(urteil)}, {"addr", addr}});
    return;
  }
  // Released once, when the handshake is done or the connection ends first.
  auto imHandschlag = std::make_shared<std::atomic<bool>>(true);
  const auto handschlagVorbei = [handschlaege, quelle, imHandschlag] {
    if (!imHandschlag->exchange(false)) return;
    std::lock_guard<std::mutex> sperre(handschlaege->schloss);
    handschlaege->regel.ende(quelle);
  };

  // Set before the accept thread runs; never replaced afterwards.
  auto entscheider = [vertrauen = vertrauen_, kopplung = kopplung_, addr](std::span<const std::uint8_t> pin) {
    if (vertrauen->name(pin)) return true;
    if (kopplung->nimmtUnbekannteAn()) {
      ereignis("pair.window.use", {{"pin", Trelvani::shortHex(pin)}, {"addr", addr}, {"why", "window-open"}});
      return true;
    }
    ereignis("tls.reject", {{"pin", Trelvani::shortHex(pin)}, {"addr", addr}, {"why", "unknown-pin-window-closed"}});
    return false;
  };
  auto fach = std::make_shared<Fach>();
  fach->adresse = addr;
  fach->leitung = TrelvaniDraht::TLSVerbindung::erzeuge(kontext_, angenommen.fd, angenommen.adresse, entscheider);
  const std::weak_ptr<Fach> schwachesFach = fach;
  // The connection's callbacks run on its thread and may outlive the client.
  const auto poste = [schwach = weak_from_this(), q = &queue_](std::function<void(WindowsClientProzess&)> schritt) {
    q->post([schwach, schritt = std::move(schritt)] {
      if (auto selbst = schwach.lock()) schritt(*selbst);
    });
  };
  auto& leitung = *fach->leitung;
  leitung.beiBereit = [poste, schwachesFach, handschlagVorbei] {
    handschlagVorbei();
    if (auto f = schwachesFach.lock()) poste([f](WindowsClientProzess& c) { c.verbindungBereit(f); });
  };
  leitung.beiDaten = [poste, schwachesFach](Trelvani::Crypto::Bytes bytes) {
    auto f = schwachesFach.lock();
    if (!f) return;
    poste([f, bytes = std::move(bytes)](WindowsClientProzess&) {
      if (f->zweit) {
        f->zweit->empfange(bytes);
      } else if (f->sitzung) {
        f->sitzung->empfange(bytes);
      }
    });
  };
  poste([fach](WindowsClientProzess& c) {
    c.faecher_.insert(fach);
    ++c.offeneLeitungen_;
    if (c.bekanntmachung_) c.bekanntmachung_->leitungen(c.offeneLeitungen_ > 0);
  });
  leitung.beiEnde = [poste, schwachesFach, handschlagVorbei](const std::string& grund, bool abgelehnt) {
    handschlagVorbei();
    if (auto f = schwachesFach.lock()) {
      poste([f, grund, abgelehnt](WindowsClientProzess& c) { c.verbindungEndet(f, grund, abgelehnt); });
    }
  };
  leitung.starte();
}

void WindowsClientProzess::verbindungBereit(const std::shared_ptr<Fach>& fach) {
  ++angenommen_;
  auto& leitung = *fach->leitung;
  if (endet_) {
    leitung.schliesse("exit");
    return;
  }
  const auto name = vertrauen_->name(leitung.gegenPin);
  if (name && aktiv_) {
    ++abgewiesen_;
    fach->zweit = std::make_unique<TrelvaniLeitung::Zweitverbindung>(
        queue_, rechner(), kanal(*fach),
        [l = std::weak_ptr<TrelvaniDraht::TLSVerbindung>(fach->leitung)](const std::string& grund) {
          if (auto v = l.lock()) v->schliesse(grund);
        },
        zweitFrist, aktiv_->leitung->gegenPin, Trelvani::HelloV2Handshake::randomNonce());
    fach->zweit->starte();
    return;
  }
  if (aktiv_) {
    ++abgewiesen_;
    ereignis("bulk.reject", {{"why", "gate"},
                             {"detail", "unknown-pin-while-connected"},
                             {"pin", Trelvani::shortHex(leitung.gegenPin)},
                             {"dev", fach->adresse}});
    leitung.schliesse("second-gate");
    return;
  }

  ClientSitzung::Umgebung umgebung;
  umgebung.queue = &queue_;
  umgebung.fokusFabrik = [q = &queue_](const TrelvaniLeitung::FokusAuftrag& a) -> std::shared_ptr<TrelvaniLeitung::SitzungsFokus> {
    Trelvani::ClientFocusManager::Environment umfeld{*q};
    return std::make_shared<TrelvaniLeitung::FokusHuelle<Trelvani::ClientFocusManager>>(
        Trelvani::ClientFocusManager::create(a.deviceId, a.masterDeviceId, a.localHostname,
                                             Trelvani::ScreenLayout(a.masterDeviceId.text()),
                                             umfeld, a.tokenTimeout, a.idleNetPacing));
  };
  const std::weak_ptr<TrelvaniDraht::TLSVerbindung> schwacheLeitung = fach->leitung;
  auto sitzung = ClientSitzung::make(
      rechner(), kanal(*fach), *vertrauen_, sitzungsSenke_ ? sitzungsSenke_ : senke_, zeiger_,
      [schwacheLeitung](const ClientSitzung::Bytes& bytes) {
        if (auto l = schwacheLeitung.lock()) l->sende(bytes);
      },
      [schwacheLeitung](const std::string& grund) {
        if (auto l = schwacheLeitung.lock()) l->schliesse(grund);
      },
      [schwach = weak_from_this()] {
        auto selbst = schwach.lock();
        return selbst ? selbst->tastatur_ : TastaturAngabe{};
      },
      ablageAn_ && ablage_ ? ablage_->rolle() : nullptr, std::move(umgebung),
      Trelvani::HelloV2Handshake::randomNonce(), sperrdauer);
  fach->sitzung = sitzung;
  aktiv_ = fach;
  if (transport_) transport_->verbindungSteht(leitung.eigeneAdresse);
  ereignis("conn.handshake.done", {{"result", "ok"},
                                   {"phase", "tls"},
                                   {"ms", zahl(leitung.handschlagMs)},
                                   {"cipher", leitung.chiffre},
                                   {"n", zahl(angenommen_)}});
  std::vector<Trelvani::UDPSourceAddress> startadressen;
  if (const auto quelle = Trelvani::UDPSourceAddress::from(leitung.gegenAdresse)) startadressen.push_back(*quelle);
  fach->udpSerie = udp_.setze(leitung.exporterUDP.view(), std::move(startadressen), fach->adresse);

  const std::weak_ptr<ClientSitzung> schwacheSitzung = sitzung;
  sitzung->beiZahlencode = [schwach = weak_from_this(), schwacheSitzung, pin = Trelvani::shortHex(leitung.gegenPin)](
                               const std::string& geraet, const std::string& code) {
    auto selbst = schwach.lock();
    auto s = schwacheSitzung.lock();
    if (!selbst || !s) return;
    selbst->kopplung_->anfrage(s.get(), geraet, code, pin, [schwacheSitzung](bool ja) {
      auto s = schwacheSitzung.lock();
      if (!s) return;
      if (ja) {
        s->bestaetigeKopplung(true);
      } else if (s->phase() == ClientSitzung::Phase::kopplung) {
        s->bestaetigeKopplung(false);
      } else {
        s->trenne("pairing-withdrawn");
      }
    });
  };
  sitzung->beiEnde = [schwach = weak_from_this(), schwachesFach = std::weak_ptr<Fach>(fach)](const std::string& grund) {
    auto selbst = schwach.lock();
    auto f = schwachesFach.lock();
    if (selbst && f) selbst->sitzungEndet(f, grund);
  };
  if (einstellung.zahlencodeInsProtokoll) {
    sitzung->beiHello = [](const std::string& gegen, const std::string& code) {
      ereignis("hello2.sas", {{"peer", gegen}, {"code", code}, {"side", "client"}});
    };
  }
  if (verbundenMelder_) {
    auto zeitgeber = std::make_shared<Trelvani::MainQueue::TimerId>(0);
    *zeitgeber = queue_.repeat(std::chrono::milliseconds(100),
                               [schwach = weak_from_this(), schwachesFach = std::weak_ptr<Fach>(fach), zeitgeber] {
                                 auto selbst = schwach.lock();
                                 auto f = schwachesFach.lock();
                                 if (!selbst || !f || !selbst->beobachteBindung(*f)) {
                                   if (selbst) selbst->queue_.cancel(*zeitgeber);
                                 }
                               });
  }
  sitzung->starte();
}

bool WindowsClientProzess::beobachteBindung(const Fach& fach) {
  if (aktiv_.get() != &fach || !fach.sitzung || fach.sitzung->phase() == ClientSitzung::Phase::beendet) return false;
  if (fach.sitzung->phase() != ClientSitzung::Phase::betrieb) return true;
  if (!vertrauen_->name(fach.leitung->gegenPin)) return true;  // the pairing is still being stored
  if (verbundenMelder_) verbundenMelder_(fach.sitzung->gegenName());
  return false;
}

void WindowsClientProzess::verbindungEndet(const std::shared_ptr<Fach>& fach, const std::string& grund,
                                           bool abgelehnt) {
  if (faecher_.erase(fach) > 0) --offeneLeitungen_;
  if (bekanntmachung_) bekanntmachung_->leitungen(offeneLeitungen_ > 0);
  if (fach->zweit) {
    fach->zweit->leitungBeendet(grund);
  } else if (fach->sitzung) {
    fach->sitzung->leitungBeendet(grund);
  } else if (grund.rfind("second-", 0) != 0 && grund != "exit") {
    ereignis("conn.fail", {{"dev", fach->adresse},
                           {"type", "lan"},
                           {"phase", "tls"},
                           {"err", grund},
                           {"pinRejected", bit(abgelehnt)}});
  }
}

void WindowsClientProzess::sitzungEndet(const std::shared_ptr<Fach>& fach, const std::string& grund) {
  if (fach->sitzung) kopplung_->sitzungBeendet(fach->sitzung.get(), grund);
  if (aktiv_ != fach) return;
  if (fach->udpSerie) udp_.widerrufe(*fach->udpSerie);
  aktiv_.reset();
  if (transport_) transport_->verbindungWeg();
  if (verbundenMelder_) verbundenMelder_(std::nullopt);
}

// ---------------------------------------------------------------------------
// Commands

void WindowsClientProzess::befehl(const std::string& zeile) {
  std::vector<std::string> worte;
  {
    std::istringstream leser(zeile);
    for (std::string wort; leser >> wort;) worte.push_back(wort);
  }
  if (worte.empty()) return;
  ereignis("cmd.rx", {{"cmd", zeile}});
  const std::string& erstes = worte[0];
  const std::string zweites = worte.size() > 1 ? worte[1] : std::string();
  const auto s = sitzung();

  if (erstes == "ja" || erstes == "nein") {
    if (const auto abgelehnt = kopplung_->antworte(erstes == "ja")) {
      ereignis("cmd.refused", {{"cmd", erstes}, {"why", *abgelehnt}});
    }
  } else if (erstes == "fenster") {
    if (zweites == "auf") {
      if (const auto abgelehnt = kopplung_->oeffne("command", std::nullopt)) {
        ereignis("cmd.refused", {{"cmd", zeile}, {"why", *abgelehnt}});
      }
    } else {
      kopplung_->schliesse("command");
    }
  } else if (erstes == "abgeben") {
    if (s) s->gibAb(zweites == "rechts" ? TrelvaniFuehrung::Kante::rechts : TrelvaniFuehrung::Kante::links);
  } else if (erstes == "zurueckgeben") {
    if (s) s->gibFokusZurueck("command");
  } else if (erstes == "trennen") {
    if (s) s->trenne("command");
  } else if (erstes == "status") {
    meldeGesundheit();
  } else if (erstes == "bildschirm") {
    ereignis("display.watch", {{"state", wache_ && wache_->stelleNach() ? "posted" : "unavailable"}});
  } else if (erstes == "ende") {
    beende("command");
  } else if (erstes == "update") {
    if (aktualisierung_) {
      aktualisierung_->jetzt();
    } else {
      ereignis("cmd.refused", {{"cmd", zeile}, {"why", "update-off"}});
    }
  } else if (erstes == "lauscher-zu") {
    if (lauscher_ && vomBefehlGeschlossen_.insert(*lauscher_).second) schliesseWach(*lauscher_);
    ereignis("listen.test", {{"what", "closed"}, {"had", bit(lauscher_.has_value())}});
  } else if (erstes == "udp-zu") {
    // The receive thread is woken and fails; the socket is closed once that
    // thread has let go of it, never under it.
    if (udpSteckdose_ && vomBefehlGeschlossen_.insert(udpSteckdose_->fd).second) udpSteckdose_->brichAb();
    ereignis("udp.rx.test", {{"what", "closed"}, {"had", bit(udpSteckdose_ != nullptr)}});
  } else if (!transport_ || !transport_->befehl(worte)) {
    ereignis("cmd.unknown", {{"cmd", zeile}});
  }
}

// ---------------------------------------------------------------------------
// Health line

void WindowsClientProzess::meldeGesundheit() {
  const auto u = udp_.zahlen();
  const auto s = sitzung();
  const auto zaehler = senke_ ? senke_->zaehler() : std::map<std::string, int>{};
  const auto anzahl = [&](const char* art) {
    const auto it = zaehler.find(art);
    return zahl(it == zaehler.end() ? 0 : it->second);
  };
  const auto pos = zeiger_ ? zeiger_->position() : TrelvaniFuehrung::Punkt{};
  Felder f{{"state", s ? phaseText(s->phase()) : "idle"},
           {"peer", s ? s->gegenName() : "-"},
           {"focus", bit(s && s->hatFokus())},
           {"udpOpened", zahl(u.geoeffnet)},
           {"echoRx", zahl(u.echoAnfragen)},
           {"udpEvents", zahl(u.ereignisse)},
           {"udpDrops", zahl(u.verworfen)},
           {"udpBadType", zahl(u.falscherTyp)},
           {"moves", anzahl("move")},
           {"keys", anzahl("key")},
           {"buttons", anzahl("button")},
           {"accepted", zahl(angenommen_)},
           {"rejected", zahl(abgewiesen_)},
           {"hb", zahl(s ? s->lebenszeichenGesendet() : 0)},
           {"pos", format("%.0f,%.0f", pos.x, pos.y)},
           {"input", einstellung.eingabe == Eingabeweg::system ? "ready" : "none"},
           {"advertised", beworben()},
           {"relisten", zahl(lauscherNeu_)},
           {"udpReopen", zahl(udpNeu_)},
           {"sleeps", zahl(transport_ ? transport_->zaehler().schlaf : 0)},
           {"wakes", zahl(transport_ ? transport_->zaehler().wach : 0)},
           {"netChanges", zahl(transport_ ? transport_->zaehler().netz : 0)},
           {"transportDrops", zahl(transport_ ? transport_->zaehler().verworfen : 0)},
           {"mainStalls", zahl(transport_ ? transport_->zaehler().haenger : 0)}};
  for (const auto& quelle : {eingabeStand(), werbeStand()}) f.insert(quelle.begin(), quelle.end());
  ereignis("client.health", f);
}

// Empty without the Windows steering (logging input mode).
WindowsClientProzess::Felder WindowsClientProzess::eingabeStand() const {
  if (!fuehrung_) return {};
  const auto z = fuehrung_->zaehler();
  Felder f{{"ptrWritten", zahl(z.zeigerGeschrieben)},
           {"ptrSame", zahl(z.zeigerUnveraendert)},
           {"ptrRead", zahl(z.zeigerGelesen)},
           {"handPtr", zahl(z.handZeiger)},
           {"handKbd", zahl(z.handTastatur)},
           {"droppedForHand", zahl(z.wegenHandVerworfen)},
           {"displayChanges", zahl(desktopWechsel_)},
           {"relFailed", zahl(z.loslassenGescheitert)},
           {"relLate", zahl(z.loslassenNachgeholt)},
           {"relDropped", zahl(z.loslassenVerfallen)},
           {"relOpen", zahl(fuehrung_->offeneSchuld())},
           {"deskShield", desktopanschluss_ ? bit(desktopanschluss_->abgeschirmt()) : "-"},
           {"deskDropped", zahl(desktopanschluss_ ? desktopanschluss_->verworfen() : 0)}};
  if (mithoerer_) {
    const auto h = mithoerer_->zaehler();
    f["hookOwn"] = zahl(h.eigen);
    f["hookHand"] = zahl(h.hand);
    f["hookForeign"] = zahl(h.fremd);
  }
  if (zeigerLesen_) {
    if (const auto p = zeigerLesen_()) {
      f["cursor"] = zahl(static_cast<std::int64_t>(p->x)) + "," + zahl(static_cast<std::int64_t>(p->y));
    }
  }
  return f;
}


// ---------------------------------------------------------------------------
// Shut-down

void WindowsClientProzess::beende(const std::string& grund) {
  if (endet_) return;
  endet_ = true;
  if (bildschirmabfrage_ != 0) queue_.cancel(bildschirmabfrage_);
  bildschirmabfrage_ = 0;
  meldeGesundheit();
  if (kopplung_) kopplung_->beende();
  if (aktiv_ && aktiv_->sitzung) aktiv_->sitzung->trenne("exit");
  nachversuche_.erledigt();
  if (fuehrung_ && fuehrung_->offeneSchuld() > 0) {
    const auto vorher = fuehrung_->offeneSchuld();
    std::int64_t offen = 0;
    try {
      offen = fuehrung_->begleicheSchuld();
    } catch (...) {
      offen = fuehrung_->offeneSchuld();
    }
    ereignis("input.release",
             {{"state", offen == 0 ? "settled" : "left"}, {"open", zahl(offen)}, {"was", zahl(vorher)}, {"why", "exit"}});
  }
  if (beleg_) beleg_->stelleZurueck();
  if (mithoerer_ && !mithoerer_->stoppe()) ereignis("input.hooks", {{"state", "stuck"}});
  if (wache_ && grund != "window-endsession") wache_->stoppe();
  if (oberflaeche_ && oberflaeche_->fensterDa() && grund != "window-endsession") oberflaeche_->stoppe();
  if (transport_) transport_->stoppe();
  if (aktualisierung_) aktualisierung_->stoppe();
  if (desktopanschluss_ && grund != "window-endsession") desktopanschluss_->stoppe();
  if (bekanntmachung_) bekanntmachung_->beende();
  if (ablage_) ablage_->stoppe();
  // Only a file the start made or accepted: a refused path (a link, another
  // user's file) is left as it was.
  if (einstellung.befehlsPfad && befehlsdateiEigen_) TrelvaniDraht::Befehlsleser::entferne(*einstellung.befehlsPfad);
  pruefe(queue_.clock().now(), grund);
}

void WindowsClientProzess::pruefe(std::chrono::nanoseconds beginn, const std::string& grund) {
  const bool ruht = !bekanntmachung_ || bekanntmachung_->ruht();
  if ((offeneLeitungen_ != 0 || !ruht) && queue_.clock().now() - beginn < std::chrono::seconds(1)) {
    queue_.postDelayed(std::chrono::milliseconds(10), [schwach = weak_from_this(), beginn, grund] {
      if (auto selbst = schwach.lock()) selbst->pruefe(beginn, grund);
    });
    return;
  }
  schlussstufe(beginn, grund, ruht);
}

void WindowsClientProzess::schlussstufe(std::chrono::nanoseconds beginn, const std::string& grund, bool ruht) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(queue_.clock().now() - beginn).count();
  ereignis("app.exit", {{"why", grund},
                        {"open", zahl(offeneLeitungen_)},
                        {"goodbye", bekanntmachung_ ? bit(ruht) : "-"},
                        {"ms", zahl(ms)}});
  auto geschrieben = std::make_shared<std::promise<void>>();
  auto fertig = geschrieben->get_future();
  std::thread([geschrieben] {
    TrelvaniLeitung::Protokoll::leeren();
    geschrieben->set_value();
  }).detach();
  if (fertig.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    std::fputs("app.exit.flush result=timeout ms=1000\n", stderr);
  }
  std::fflush(stdout);
  // The console handler's wait is not released here: a handler that returns
  // lets Windows end the process with the console event's own status before
  // this exit with 0 takes effect. The process ends it with everything else.
  E::Win32Bildschirmwache::gibEndeFrei();
  dienste_.prozessEnde();
}

// ---------------------------------------------------------------------------
// Release debts of the Windows steering

void WindowsClientProzess::schuldGemeldet(const E::WindowsEingabefuehrung::Schuldmeldung& meldung) {
  using F = E::WindowsEingabefuehrung;
  if (const auto* o = std::get_if<F::Offen>(&meldung)) {
    ereignis("input.release", {{"state", "debt"}, {"open", zahl(o->n)}});
    if (const auto termin = nachversuche_.neueSchuld()) stelleNachversuch(*termin);
  } else if (const auto* v = std::get_if<F::Verfallen>(&meldung)) {
    std::int64_t offen = fuehrung_ ? fuehrung_->offeneSchuld() : 0;
    if (offen == 0) {
      nachversuche_.erledigt();
      offen = 0;
    }
    ereignis("input.release", {{"state", "dropped"}, {"n", zahl(v->n)}, {"open", zahl(offen)}, {"why", "local-hand"}});
  } else {
    nachversuche_.erledigt();
    ereignis("input.release", {{"state", "settled"}, {"open", "0"}, {"why", "grant"}});
  }
}

void WindowsClientProzess::stelleNachversuch(const E::Nachversuche::Termin& termin) {
  spaeter(termin.nach, [marke = termin.marke, versuch = termin.versuch](WindowsClientProzess& c) {
    c.nachversuch(marke, versuch);
  });
}

void WindowsClientProzess::nachversuch(std::int64_t marke, std::int64_t versuch) {
  const auto gilt = [&] { return !endet_ && nachversuche_.gilt(marke) && fuehrung_; };
  if (!gilt()) return;
  fuehrung_->verarbeiteHand();  // may drop the debt and cancel the series
  if (!gilt()) return;
  const bool kann = fuehrung_->kannBegleichen();
  std::int64_t offen = 0;
  try {
    offen = fuehrung_->begleicheSchuld();
  } catch (...) {
    offen = fuehrung_->offeneSchuld();
  }
  if (offen == 0) {
    nachversuche_.erledigt();
    ereignis("input.release", {{"state", "settled"}, {"open", "0"}, {"try", zahl(versuch)}});
    return;
  }
  ereignis("input.release", {{"state", kann ? "retry" : "held"}, {"open", zahl(offen)}, {"try", zahl(versuch)}});
  if (const auto termin = nachversuche_.gelaufen(marke, kann, offen)) stelleNachversuch(*termin);
}

// ---------------------------------------------------------------------------
// Display changes and hand-back

std::string WindowsClientProzess::bildschirmText(const E::WindowsDesktop& desktop) {
  std::string text;
  for (const auto& m : desktop.bildschirme) {
    if (!text.empty()) text += ";";
    const auto& f = m.flaeche;
    text += zahl(f.x) + "," + zahl(f.y) + "," + zahl(f.breite) + "x" + zahl(f.hoehe) + "@" + zahl(m.dpi);
  }
  return text;
}

void WindowsClientProzess::bildschirmeGeaendert(const std::string& grund) {
  if (grund == "endsession" || grund == "close") {
    beende("window-" + grund);
    return;
  }
  if (grund == "endsession-app") {
    ereignis("app.closeapp", {{"by", "restart-manager"}});
    beende("window-endsession");
    return;
  }
  if (!fuehrung_ || !bildschirme_) return;
  const bool nurBeiAenderung = grund == "poll" || grund == "settingchange";
  const auto desktop = bildschirme_();
  if (desktop.bildschirme.empty()) {
    if (!nurBeiAenderung) ereignis("display.change", {{"why", grund}, {"changed", "0"}, {"err", "no-display"}});
    return;
  }
  const bool gleich = desktop == fuehrung_->raum().desktop;
  if (!gleich) {
    fuehrung_->neuerDesktop(desktop);
    ++desktopWechsel_;
  }
  if (nurBeiAenderung && gleich) return;
  const auto umriss = fuehrung_->arbeitsbereich().umriss();
  ereignis("display.change", {{"why", grund},
                              {"changed", bit(!gleich)},
                              {"n", zahl(static_cast<std::int64_t>(desktop.bildschirme.size()))},
                              {"screen", zahl(static_cast<std::int64_t>(umriss.breite)) + "x" +
                                             zahl(static_cast<std::int64_t>(umriss.hoehe))},
                              {"scale", zweiStellen(fuehrung_->raum().bezug)},
                              {"rects", bildschirmText(desktop)}});
}

std::string WindowsClientProzess::gibAb(const std::string& wort) {
  if (!aktiv_ || !aktiv_->sitzung) return "no-session";
  return aktiv_->sitzung->gibFokusZurueck(wort);
}

void WindowsClientProzess::neuerAnlass() {
  if (aktiv_ && aktiv_->sitzung) aktiv_->sitzung->abgabeNeuErlauben();
}

}  // namespace TrelvaniWindowsNetz
