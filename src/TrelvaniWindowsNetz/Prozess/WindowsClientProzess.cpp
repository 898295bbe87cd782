// The client process's construction, start-up and start report; the
// other concerns live beside it (see WindowsClientProzess.h).
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"

#include <Win32.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Domain/Device.h"
#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Security/Hex.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniDraht/TLS/Identitaet.h"
#include "TrelvaniWindowsNetz/Prozess/Endfolge.h"
#include "TrelvaniWindowsNetz/Prozess/Gesundheitszeile.h"
#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"
#include "TrelvaniWindowsEingabe/Bildschirme/Win32Bildschirme.h"
#include "TrelvaniWindowsEingabe/Geraet/Win32Geraet.h"
#include "TrelvaniWindowsEingabe/Konsole/Win32Abbruchwache.h"
#include "TrelvaniWindowsNetz/Prozess/Neuaufbau.h"
#include "TrelvaniWindowsNetz/Prozess/Prozesshilfen.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"
#include "TrelvaniWindowsNetz/Speicher/Schluesselablage.h"
#include "TrelvaniWindowsNetz/Speicher/WindowsListenAblage.h"
#include "TrelvaniWindowsNetz/Transport/Transportwache.h"
#include "TrelvaniWindowsRegeln/Identitaet/Identitaetsdatei.h"
#include "TrelvaniWindowsWerbung/Werbung/WerbungRegel.h"

namespace TrelvaniWindowsNetz {

namespace P = TrelvaniDraht::Plattform;
namespace E = TrelvaniWindowsEingabe;
namespace Steckdose = TrelvaniDraht::Steckdose;
using namespace Prozesshilfen;
using TrelvaniLeitung::ClientSitzung;
using TrelvaniLeitung::Protokoll::ereignis;
using Trelvani::ifAlive;
using Trelvani::postIfAlive;

// Members not set here keep their own defaults: the lock source, pairing prompt, update roots,
// advertising readers and starteFaden stay empty, and konsolenwache stays true. A test can call
// this and replace just the members it needs.
WindowsClientProzess::Dienste WindowsClientProzess::Dienste::vorgabe() {
  Dienste d;
  d.vertrauensAblage = [](const std::string& ordner) -> std::shared_ptr<TrelvaniLeitung::VertrauensAblage> {
    return std::make_shared<WindowsListenAblage>(ordner);
  };
  // std::_Exit runs no destructors or atexit handlers and need not flush stdio buffers. Whatever
  // must reach the log or the console has to be written out before this call, as schlussstufe
  // does.
  d.prozessEnde = [] { std::_Exit(0); };
  // Nothing of the back end is built until this function is called. Each call makes a fresh device
  // and a fresh screen watch.
  d.windowsEingabe = []() -> std::optional<Eingabeteile> {
    Eingabeteile t;
    // One device serves both fuehrung and zeigerLesen below, and their captures keep it alive. It
    // gets the same standardMarke as the listener's Ereignisrichter; a change to one mark has to
    // be made to the other.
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
    // A Geraetefehler becomes "no position", so callers test the optional. Any other exception
    // passes through to them.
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
  // Line and newline go out in one write, so output from another thread cannot fall between them.
  // The flush matters when standard output is a pipe or a file, where lines would otherwise sit in
  // the buffer.
  d.konsole = [](const std::string& zeile) {
    const std::string text = zeile + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  d.layoutKlid = E::Win32Tastaturlayout::klid;
  d.layoutName = E::Win32Tastaturlayout::name;
  return d;
}

// Members are initialised in the order the header declares them, so einstellung, queue_ and
// dienste_ are ready when eingabe_ and dienst_ read them. The parameters e and dienste have been
// moved from by then: use the members. Nothing is started here, because weak_from_this gives an
// empty pointer until a shared_ptr owns the client.
WindowsClientProzess::WindowsClientProzess(Einstellung e, Trelvani::MainQueue& queue, Dienste dienste)
    : einstellung(std::move(e)),
      queue_(queue),
      dienste_(std::move(dienste)),
      eingabe_(Eingabedienst::erzeuge(queue_, {einstellung.eingabe, einstellung.bildschirm, einstellung.kantenweg,
                                               einstellung.kommando, einstellung.zeigerbeleg, sperrdauer,
                                               bildschirmabfrageAbstand, dienste_.windowsEingabe,
                                               dienste_.layoutKlid, dienste_.layoutName})),
      dienst_(Verbindungsdienst::erzeuge(queue_, dienste_.starteFaden)) {}

WindowsClientProzess::~WindowsClientProzess() {
  // Stops what beende left running (all of it, without beende) in reverse
  // start order, the connection service among them: the process allows one
  // power watch, one clipboard watch and one desktop watch, which a client
  // gone without beende must leave to the next one.
  haltekette_.halteAlle();
}

void WindowsClientProzess::setzeAnnahme(bool offen) {
  queue_.expectMainThread("WindowsClientProzess::setzeAnnahme");
  dienst_->setzeAnnahme(offen);
}

// Null while no connection is active. The caller gets a share of its own, so the session object
// stays alive even if aktiv_ is cleared meanwhile.
std::shared_ptr<ClientSitzung> WindowsClientProzess::sitzung() const { return aktiv_ ? aktiv_->sitzung : nullptr; }

// ---------------------------------------------------------------------------
// Start-up

void WindowsClientProzess::starte() {
  // The client must already be owned by a shared_ptr, or the weak pointers taken below are empty
  // and their callbacks do nothing. Exceptions are not caught here: if a later step throws, the
  // stops already in haltekette_ are run by the destructor.
  queue_.expectMainThread("WindowsClientProzess::starte");
  TrelvaniLeitung::Protokoll::setzeSpiegeln(einstellung.spiegeln);
  Trelvani::DiagLog::setHost(einstellung.name);
  Trelvani::DiagLog::setRole("client");

  // An existing data folder that other accounts may change is closed to
  // them before anything in it is read.
  const auto rechte = Ablagedatei::sichereOrdnerrechte(einstellung.datenOrdner);
  // A missing folder is no finding, since the key store creates it below. Every case but these two
  // is logged, whether or not the user also gets a console line.
  if (rechte.fall != Ablagedatei::Ordnerrechte::Fall::eigen && rechte.fall != Ablagedatei::Ordnerrechte::Fall::fehlt) {
    ereignis("data.folder", {{"result", Ablagedatei::text(rechte.fall)}, {"mode", Ablagedatei::modusText(rechte.modus)}});
  }
  if (const auto zeile = Konsolenzeilen::ordnerrechte(einstellung.datenOrdner, rechte)) {
    sage(*zeile);
    ablagehinweise_.push_back(TrelvaniWindowsOberflaeche::Ablagehinweis::ordnerOffen);
  }

  // A write that a crash cut short leaves its temporary file beside the
  // target; nothing else would ever remove it.
  Ablagedatei::raeumeAuf(einstellung.datenOrdner, WindowsListenAblage::dateiname, false);
  // Both sweeps come before the stores open these files, so they cannot take away a temporary file
  // that this run is still writing.
  Ablagedatei::raeumeAuf(einstellung.datenOrdner, TrelvaniWindowsRegeln::Identitaetsdatei::dateiname, true);

  // Creates the data folder when missing; a failure ends the start.
  const auto identitaet = Schluesselablage::lade(einstellung.datenOrdner, identitaetsname(einstellung.name));
  // meldeStart reads the pin through this pointer without a check, so it has to be set before the
  // start report.
  kontext_ = identitaet.kontext;
  if (identitaet.herkunft == Schluesselablage::Herkunft::ersetzt) {
    sage(Konsolenzeilen::identitaetErsetzt(identitaet.sicherung, identitaet.grund));
    ablagehinweise_.push_back(TrelvaniWindowsOberflaeche::Ablagehinweis::identitaetErsetzt);
  }

  auto vertrauensAblage = dienste_.vertrauensAblage(einstellung.datenOrdner);
  // Has to be asked before the move in the next line, which leaves the pointer null. Without a
  // store the proven addresses are not kept in the data folder either: ladeBewaehrte then gets no
  // folder.
  const bool adressenAblegen = vertrauensAblage != nullptr;
  vertrauen_ = std::make_shared<TrelvaniLeitung::Vertrauensliste>(std::move(vertrauensAblage));
  ereignis("trust.store", {{"place", "localappdata"},
                           {"entries", zahl(static_cast<std::int64_t>(vertrauen_->anzahl()))},
                           {"writable", bit(!vertrauen_->schreibenGesperrt())}});
  // The value is nested. No outer value: the lock state is asked instead. An outer value with
  // nothing inside: no message, and the lock state is not asked. Otherwise the innermost value
  // picks the note, vertrauenBeiseite when it is set and vertrauenGesperrt when it is empty.
  if (const auto unlesbar = vertrauen_->unlesbarGefunden()) {
    if (*unlesbar) {
      sage(Konsolenzeilen::vertrauenUnlesbar(**unlesbar));
      ablagehinweise_.push_back(**unlesbar ? TrelvaniWindowsOberflaeche::Ablagehinweis::vertrauenBeiseite
                                           : TrelvaniWindowsOberflaeche::Ablagehinweis::vertrauenGesperrt);
    }
  } else if (vertrauen_->sperre() == TrelvaniLeitung::Ungesichert::unlesbarBehalten) {
    sage(Konsolenzeilen::vertrauenGesperrt());
    ablagehinweise_.push_back(TrelvaniWindowsOberflaeche::Ablagehinweis::vertrauenGesperrt);
  }
  // Goes straight to standard error and not through sage, so it appears even when dienste_.konsole
  // is empty.
  if (const auto neuer = vertrauen_->neuereVersion()) {
    const std::string zeile = "Die Liste der gekoppelten Rechner (vertrauen.json) hat Version " +
                              std::to_string(*neuer) + ", dieses Programm kennt " +
                              std::to_string(TrelvaniLeitung::Vertrauensliste::version) + ": sie bleibt unberührt; " +
                              std::to_string(vertrauen_->anzahl()) +
                              " Rechner daraus gelten, neue Kopplungen und Entfernungen nur bis zum Ende dieses Laufs.\n";
    std::fwrite(zeile.data(), 1, zeile.size(), stderr);
    std::fflush(stderr);
  }
  const auto adressen =
      dienst_->ladeBewaehrte(adressenAblegen ? std::optional<std::string>(einstellung.datenOrdner) : std::nullopt);
  if (adressen.zustand == "set-aside" || adressen.zustand == "kept") {
    sage(Konsolenzeilen::adressenUnlesbar(adressen.beiseite));
  }

  // Each service's stop goes into the chain as it starts; Endfolge.h
  // names them and gives the order in which shut-down runs them.
  if (einstellung.oberflaeche) baueOberflaeche();
  // A service that did not start gives an empty Halt. Shut-down then finds no stop for its step
  // and lists the step in fehlendeHalte_.
  haltekette_.nimm(starteKopplung());
  haltekette_.nimm(starteZwischenablage());

  if (dienste_.konsolenwache) haltekette_.nimm(starteKonsolenwache());

  // This step and starteVerbindungen put their stops into the chain themselves. The input service
  // comes first because the connection service's datagram hook leads into it.
  baueEingabe();

  // Binds the sockets but accepts nobody yet, so tcpPort and udpPort can be reported before the
  // first connection.
  starteVerbindungen();
  oeffneKopplungBeimStart();

  // Needs kontext_, vertrauen_ and kopplung_, all set by now. It runs before starteAnnahme so that
  // app.start and listen.up stand in the log ahead of any accepted connection.
  meldeStart(Schluesselablage::text(identitaet.herkunft));
  ereignis("listen.up",
           {{"tcp", zahl(tcpPort())}, {"udp", zahl(udpPort())}, {"if", "-"}, {"addrs", "-"}, {"waited", "0"}});
  dienst_->starteAnnahme();

  if (einstellung.befehlsPfad) haltekette_.nimm(starteBefehlsdatei(*einstellung.befehlsPfad));
  haltekette_.nimm(starteGesundheit());
  // Has to precede sageStart, which reads bekanntmachung_ to name the advertised service.
  haltekette_.nimm(starteWerbung());
  haltekette_.nimm(starteFenster());
  haltekette_.nimm(starteTransportwache());
  haltekette_.nimm(eingabe_->starteBildschirmabfrage());
  haltekette_.nimm(starteAktualisierung());
  sageStart();
}

// Windows calls console handlers on a thread of its own, while beende insists on the main thread;
// hence the post to the queue.
Halt WindowsClientProzess::starteKonsolenwache() {
  // The report holds the client weakly. Shut-down leaves the stop to the
  // destructor (Endfolge.h): the handler holds Windows back until the
  // process has ended.
  const auto start = E::Win32Abbruchwache::starte(
      postIfAlive(queue_, weak_from_this(),
                  [](WindowsClientProzess& c, const std::string& wort) { c.beende(Endanlass::konsole(wort)); }));
  if (!start) return {};
  return Halt(Endfolge::konsolenwache, [start = *start] { E::Win32Abbruchwache::stoppe(start); });
}

// The prefix is added before gemeinerName cuts, so its nine characters count against the limit.
std::string WindowsClientProzess::identitaetsname(const std::string& name) {
  return TrelvaniDraht::Identitaet::gemeinerName("Trelvani " + name);
}

void WindowsClientProzess::sage(const std::string& zeile) const {
  if (dienste_.konsole) dienste_.konsole(zeile);
}

void WindowsClientProzess::sageStart() {
  Konsolenzeilen::Start s;
  s.name = Konsolenzeilen::gesehenerName(einstellung.name);
  s.tcpPort = tcpPort();
  s.udpPort = udpPort();
  s.eingabe = einstellung.eingabe;
  s.protokoll = Trelvani::DiagLog::shared().currentPath();
  // The registered name comes first. While there is none, the name the advertising rule makes from
  // the setting is shown, and if the rule gives none, the setting itself. Without advertising both
  // fields keep their defaults.
  if (bekanntmachung_) {
    s.beworben = bekanntmachung_->registriert().value_or(
        TrelvaniWindowsWerbung::WerbungRegel::dienstname(einstellung.name).value_or(einstellung.name));
    s.werbeart = einstellung.werbung.name();
  }
  if (const auto gekuerzt = Konsolenzeilen::namensKuerzung(einstellung.name)) sage(*gekuerzt);
  sage(Konsolenzeilen::start(s));
}

void WindowsClientProzess::meldeStart(const std::string& herkunft) {
  auto felder = eingabe_->startfelder();
  // merge does not overwrite: a key that startfelder already set keeps its value, and the one
  // given here is dropped. "id" is made from the name as hosts see it, while "name" logs the full
  // setting, so the two can rest on different texts. "edgeGap" loses any fraction: 2.5 is logged
  // as 2.
  felder.merge(Felder{{"what", "trelvani-windows"},
            {"mode", einstellung.produkt ? "product" : "test"},
            {"name", einstellung.name},
            {"nameSrc", einstellung.namensquelle},
            {"id", Trelvani::Device::generateDeviceUUID(Konsolenzeilen::gesehenerName(einstellung.name)).text()},
            {"tls", TrelvaniDraht::TLSKontext::bibliothek()},
            {"pin", Trelvani::shortHex(kontext_->pin)},
            {"identity", herkunft},
            {"trusted", zahl(static_cast<std::int64_t>(vertrauen_->anzahl()))},
            {"pairWindow", kopplung_->stand().offen ? "open" : "closed"},
            {"cmd", einstellung.kommando == TrelvaniWindowsRegeln::KommandoZiel::strg ? "ctrl" : "win"},
            {"edgeGap", zahl(static_cast<std::int64_t>(einstellung.kantenweg))},
            {"build", einstellung.build}});
  ereignis("app.start", felder);
}

}  // namespace TrelvaniWindowsNetz
