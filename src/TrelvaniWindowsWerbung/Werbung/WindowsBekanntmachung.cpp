/*
 * Turns the decisions of the advertising run into effects and feeds the results back to it. Each
 * event (start, address reading, retry, responder report, pause, end) goes into lauf_, which
 * returns a list of actions, and fuehreAus carries them out. A start action creates a responder
 * whose outcome goes straight into lauf_ again, so fuehreAus can be entered while an outer list is
 * still being worked through. Callbacks hold weak references and come back through the queue,
 * which keeps the state on one thread without a lock.
 */
#include "TrelvaniWindowsWerbung/Werbung/WindowsBekanntmachung.h"

#include <Win32.h>

#include <chrono>

#include "Trelvani/Runtime/Overloaded.h"
#include "TrelvaniWindowsWerbung/Werbung/WerbungRegel.h"

namespace TrelvaniWindowsWerbung {
namespace {

Trelvani::MainQueue::Duration sekunden(double s) {
  return std::chrono::duration_cast<Trelvani::MainQueue::Duration>(std::chrono::duration<double>(s));
}

std::vector<MdnsAntworter::Paar> txtClient() {
  return {WerbungRegel::txtClient.begin(), WerbungRegel::txtClient.end()};
}

Werbelauf::Schritt schritt(WindowsMdns::Schritt s) {
  switch (s) {
    case WindowsMdns::Schritt::steht: return Werbelauf::Schritt::steht;
    case WindowsMdns::Schritt::umbenannt: return Werbelauf::Schritt::umbenannt;
    case WindowsMdns::Schritt::fehler: return Werbelauf::Schritt::fehler;
    case WindowsMdns::Schritt::ende: return Werbelauf::Schritt::ende;
  }
  return Werbelauf::Schritt::ende;
}

// Runs on a system thread; kontext is the heap function that systemAdresswache created and that
// must outlive the registration.
void NETIOAPI_API_ adressenGeaendert(PVOID kontext, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE) {
  (*static_cast<std::function<void()>*>(kontext))();
}

}  // namespace

WindowsBekanntmachung::Adresswache WindowsBekanntmachung::systemAdresswache() {
  return [](std::function<void()> beiAenderung) -> std::variant<Abmeldung, std::uint32_t> {
    auto* kontext = new std::function<void()>(std::move(beiAenderung));
    HANDLE griff = nullptr;
    const DWORD r = NotifyUnicastIpAddressChange(AF_INET, adressenGeaendert, kontext, FALSE, &griff);
    // No registration exists after a failure, so nothing else will free the context.
    if (r != NO_ERROR) {
      delete kontext;
      return static_cast<std::uint32_t>(r);
    }
    return Abmeldung([griff, kontext] {
      // The cancel call waits for a running notice, so the context can be deleted only after it.
      // For the same reason this function must not be called from inside the notice, and it must
      // run just once.
      CancelMibChangeNotify2(griff);
      delete kontext;
    });
  };
}

std::shared_ptr<WindowsBekanntmachung> WindowsBekanntmachung::erzeuge(const std::string& name, const std::string& rechner,
                                                                      const std::string& typ, std::uint16_t port,
                                                                      std::shared_ptr<Kernnamen> kernnamen,
                                                                      Adressen adressen, Protokoll protokoll,
                                                                      Trelvani::MainQueue& queue,
                                                                      Adresswache adresswache) {
  // A trial build whose result is thrown away: bad values are refused here, before a coordinator
  // exists. starteMdns builds its own template for each start because the responder takes it over.
  if (!MdnsAntworter::erzeuge(name, typ, rechner, port, txtClient())) return nullptr;
  return std::shared_ptr<WindowsBekanntmachung>(new WindowsBekanntmachung(rechner, Werbelauf(name, typ, port),
                                                                          std::move(kernnamen), std::move(adressen),
                                                                          std::move(protokoll), queue,
                                                                          std::move(adresswache)));
}

WindowsBekanntmachung::WindowsBekanntmachung(std::string rechner, Werbelauf lauf, std::shared_ptr<Kernnamen> kernnamen,
                                             Adressen adressen, Protokoll protokoll, Trelvani::MainQueue& queue,
                                             Adresswache adresswache)
    : rechner_(std::move(rechner)),
      liesAdressen_(std::move(adressen)),
      protokoll_(std::move(protokoll)),
      queue_(queue),
      adresswache_(std::move(adresswache)),
      lauf_(std::move(lauf)),
      kernnamen_(std::move(kernnamen)) {}

WindowsBekanntmachung::~WindowsBekanntmachung() {
  // The watch is cancelled first, so no notice is still using the queue pointer when the members
  // go. The responder is only asked to end; its thread holds its own reference and can still send
  // the goodbye.
  if (meldung_) meldung_();
  if (zeitgeber_ != 0) queue_.cancel(zeitgeber_);
  if (mdns_) mdns_->verlangeEnde();
  if (kernnamen_) kernnamen_->ende();
}

void WindowsBekanntmachung::starte() {
  // The flag is never reset, so a coordinator starts once; after beende() a further call does
  // nothing.
  if (gestartet_) return;
  gestartet_ = true;
  fuehreAus(lauf_.beginne(liesAdressen_()));
  if (adresswache_) {
    auto ergebnis = adresswache_([schwach = weak_from_this(), q = &queue_] {
      // A system thread: only post; the posted work keeps the coordinator alive.
      if (auto selbst = schwach.lock()) q->post([selbst] { selbst->planeLesen(); });
    });
    if (auto* fehler = std::get_if<std::uint32_t>(&ergebnis)) {
      if (protokoll_) protokoll_("disco.watch", {{"state", "failed"}, {"err", std::to_string(*fehler)}});
    } else {
      meldung_ = std::get<Abmeldung>(std::move(ergebnis));
    }
  }
  // This timer is set whether or not the address watch could be registered, so a failed watch
  // still leaves a reading every 60 seconds. It also sets the pace of the disco.drop lines.
  zeitgeber_ = queue_.repeat(sekunden(takt), [schwach = weak_from_this()] {
    auto selbst = schwach.lock();
    if (!selbst) return;
    selbst->fuehreAus(selbst->lauf_.adressenGelesen(selbst->liesAdressen_()));
    selbst->meldeVerworfenes();
  });
}

void WindowsBekanntmachung::planeLesen() {
  // One network change tends to bring several notices. Those that arrive while a reading is
  // planned are absorbed by it: notices at 0, 0.2 and 0.7 s lead to one reading at about 1 s.
  if (lesenGeplant_) return;
  lesenGeplant_ = true;
  queue_.postDelayed(sekunden(lesenNach), [schwach = weak_from_this()] {
    auto selbst = schwach.lock();
    if (!selbst) return;
    selbst->lesenGeplant_ = false;
    selbst->fuehreAus(selbst->lauf_.adressenGelesen(selbst->liesAdressen_()));
  });
}

void WindowsBekanntmachung::beende() {
  if (meldung_) {
    meldung_();
    // Cleared so that the destructor does not cancel the same registration again and delete its
    // context twice.
    meldung_ = nullptr;
  }
  if (zeitgeber_ != 0) queue_.cancel(zeitgeber_);
  zeitgeber_ = 0;
  fuehreAus(lauf_.ende());
  kernnamen_->ende();
}

void WindowsBekanntmachung::pausiere(const std::string& warum) {
  if (gestartet_) fuehreAus(lauf_.pausiere(warum));
}

void WindowsBekanntmachung::erneuere(const std::string& warum) {
  if (gestartet_) fuehreAus(lauf_.erneuere(warum, liesAdressen_()));
}

void WindowsBekanntmachung::leitungen(bool steht) { kernnamen_->leitungen(steht); }

void WindowsBekanntmachung::raeumeAuf() {
  // A responder is dropped only when its thread has ended and its counts are final. They move into
  // summe_ first, so the totals of zaehler() do not fall when it goes.
  std::erase_if(auslaufend_, [this](const std::shared_ptr<WindowsMdns>& m) {
    if (m->laeuft()) return false;
    summe_ = summe_ + m->zaehler();
    return true;
  });
}

WindowsMdns::Zaehler WindowsBekanntmachung::zaehler() {
  raeumeAuf();
  auto z = summe_;
  for (const auto& m : auslaufend_) z = z + m->zaehler();
  if (mdns_) z = z + mdns_->zaehler();
  return z;
}

// Looks at the ending responders only; the current one may still be running when this returns
// true.
bool WindowsBekanntmachung::ruht() {
  raeumeAuf();
  return auslaufend_.empty();
}

void WindowsBekanntmachung::meldeVerworfenes() {
  // What was refused or held back since the last line; at most one a minute.
  const auto z = zaehler();
  const auto neu = [&](std::int64_t WindowsMdns::Zaehler::*feld) { return z.*feld - gemeldet_.*feld; };
  if (neu(&WindowsMdns::Zaehler::rxNichtLokal) + neu(&WindowsMdns::Zaehler::rxAbgeschnitten) +
          neu(&WindowsMdns::Zaehler::rxKopf) + neu(&WindowsMdns::Zaehler::rxKlasse) +
          neu(&WindowsMdns::Zaehler::rxUnlesbar) + neu(&WindowsMdns::Zaehler::gedrosselt) + neu(&WindowsMdns::Zaehler::verworfenRegel) ==
      0) {
    return;
  }
  // The new totals become the reference for the next comparison. The line carries running totals,
  // not differences: if throttled goes from 5 to 7, it says 7.
  gemeldet_ = z;
  if (protokoll_) {
    protokoll_("disco.drop", {{"offlink", std::to_string(z.rxNichtLokal)},
                              {"trunc", std::to_string(z.rxAbgeschnitten)},
                              {"header", std::to_string(z.rxKopf)},
                              {"class", std::to_string(z.rxKlasse)},
                              {"unreadable", std::to_string(z.rxUnlesbar)},
                              {"throttled", std::to_string(z.gedrosselt)},
                              {"ownFault", std::to_string(z.verworfenRegel)}});
  }
}

void WindowsBekanntmachung::starteMdns(const std::vector<std::string>& adressen) {
  // The number identifies this start. A report is posted with it and ignored if nummer_ has moved
  // on by the time it runs, so a late report of an older responder cannot change the state of a
  // newer one.
  const int n = ++nummer_;
  auto vorlage = MdnsAntworter::erzeuge(lauf_.gewollt(), lauf_.typ(), rechner_, lauf_.port(), txtClient());
  if (!vorlage) {
    fuehreAus(lauf_.gestartet(ERROR_INVALID_PARAMETER, "angaben"));
    return;
  }
  auto mdns = WindowsMdns::erzeuge(std::move(*vorlage), adressen, false);
  mdns->zufall = zufall;
  // Set before starte(), because the responder's thread may report as soon as it exists.
  mdns->beiMeldung = [schwach = weak_from_this(), q = &queue_, n](const WindowsMdns::Meldung& m) {
    q->post([schwach, n, m] {
      auto selbst = schwach.lock();
      if (!selbst || selbst->nummer_ != n) return;
      selbst->fuehreAus(selbst->lauf_.meldung(schritt(m.schritt), m.name, m.fehler));
    });
  };
  ++starts_;
  const std::int32_t ergebnis = mdns->starte();
  if (ergebnis == 0) {
    mdns_ = mdns;
  } else {
    // A responder that failed to start is not kept, so its counts are added here or they would be
    // lost.
    summe_ = summe_ + mdns->zaehler();
  }
  // Reports from the new thread are posted to the queue, so the run learns the result of the start
  // before it sees any of them.
  fuehreAus(lauf_.gestartet(ergebnis, mdns->aufbau().schritt));
}

void WindowsBekanntmachung::fuehreAus(const Werbelauf::Aktionen& aktionen) {
  for (const auto& aktion : aktionen) {
    std::visit(Trelvani::Overloaded{
                   [&](const Werbelauf::Starte& a) { starteMdns(a.adressen); },
                   [&](const Werbelauf::WiederholeIn& a) {
                     // No timer id is kept, so this can fire after the run has moved on; the mark
                     // goes back to the run with it.
                     queue_.postDelayed(sekunden(a.sekunden), [schwach = weak_from_this(), marke = a.marke] {
                       if (auto selbst = schwach.lock()) selbst->fuehreAus(selbst->lauf_.wiederhole(marke));
                     });
                   },
                   [&](const Werbelauf::Namen& a) {
                     kernnamen_->registriert(a.registriert);
                     if (beiNamen) beiNamen(a.namen, a.registriert);
                   },
                   [&](const Werbelauf::Protokoll& a) {
                     if (protokoll_) protokoll_(a.name, a.felder);
                   },
                   [&](const Werbelauf::Beende&) {
                     // Makes reports already waiting in the queue stale before the responder is
                     // asked to end, including the end report it will still send.
                     ++nummer_;
                     if (mdns_) {
                       mdns_->verlangeEnde();
                       // Kept until its thread has ended, so that ruht() can tell when the goodbye
                       // is over and its last counts are not lost.
                       auslaufend_.push_back(std::move(mdns_));
                       mdns_.reset();
                     }
                     raeumeAuf();
                   },
               },
               aktion);
  }
}

}  // namespace TrelvaniWindowsWerbung
