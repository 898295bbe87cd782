/*
 * Plays the host side towards one client: dials its TCP port, runs TLS and a UDP socket beside it,
 * feeds the bytes to a session and judges how that went. A round runs from waehle over bereit and
 * clientBereit to verbindungZuEnde; then the mode decides between another dial and the end of the
 * process. The callbacks of the TLS link and the UDP socket post to the main queue before they
 * touch this object, so its fields are used without a lock. Across the rounds gescheitert_ and
 * gelungen_ gather the outcome, and beendeProzess turns both into the exit result.
 */
#include "TrelvaniDraht/ProbeHost/ProbeHostProzess.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Diagnostics/LogText.h"
#include "Trelvani/Security/Hex.h"
#include "TrelvaniDraht/Befehle/Befehlsleser.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniDraht/TLS/Identitaet.h"
#include "TrelvaniLeitung/Protokoll/Adresse.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Vertrauen/VertrauensAblage.h"
#include "TrelvaniProbeHost/Eingabebefehl.h"

namespace TrelvaniDraht {

namespace Protokoll = TrelvaniLeitung::Protokoll;
using Trelvani::MainQueue;
using TrelvaniProbeHost::ProbeHostSitzung;

namespace {

using Protokoll::zahl;

// The separator goes before each part but the first, so an empty list gives an empty string and a
// single part stands alone.
std::string verbinde(const std::vector<std::string>& teile, const std::string& trenner) {
  std::string out;
  for (std::size_t i = 0; i < teile.size(); ++i) out += (i ? trenner : "") + teile[i];
  return out;
}

// Turns the numbers into text first and leaves the joining to verbinde: 300 and 1200 with a comma
// become "300,1200".
template <typename T>
std::string verbindeZahlen(const std::vector<T>& teile, const std::string& trenner) {
  std::vector<std::string> texte;
  for (const auto& t : teile) texte.push_back(std::to_string(t));
  return verbinde(texte, trenner);
}

// With start position 0, rfind can match at the very beginning and nowhere else, so a long text is
// not searched through.
bool beginntMit(const std::string& text, const std::string& anfang) { return text.rfind(anfang, 0) == 0; }
// The size check has to come first: for a text shorter than the ending the subtraction would wrap
// around and compare would throw.
bool endetMit(const std::string& text, const std::string& ende) {
  return text.size() >= ende.size() && text.compare(text.size() - ende.size(), ende.size(), ende) == 0;
}

MainQueue::Duration dauer(double sekunden) {
  // Written as a negated comparison so that NaN ends here too, together with zero and negative
  // values, and yields no delay.
  if (!(sekunden > 0)) return MainQueue::Duration(0);
  // The cap keeps a huge or infinite value from being cast out of range: 1.0e9 s are 1e18 ns,
  // which a 64-bit count still holds.
  return std::chrono::duration_cast<MainQueue::Duration>(std::chrono::duration<double>(std::min(sekunden, 1.0e9)));
}

// A whole number of a command argument; nothing for anything else.
std::optional<std::int64_t> ganzeZahl(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  // stoll alone would skip leading blanks and stop quietly at the first foreign character, so
  // "12x" would read as 12. This loop refuses such text.
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  // Nothing but digits and one sign is left here, so stoll can fail through overflow alone:
  // 99999999999999999999 ends in the catch and gives nothing.
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Saturates instead of wrapping: 40000 becomes 32767, where the bare cast would give -25536.
std::int16_t klemme16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// The end of the process when the caller passes no Schluss of its own. _Exit runs no destructors
// and no atexit handlers and need not flush streams, hence the flush of stdout before it.
void standardSchluss(bool erfolg) {
  std::fflush(stdout);
  std::_Exit(erfolg ? 0 : 1);
}

}  // namespace

// The mode with its numbers for the start event. std::visit needs a matching overload for each
// alternative, so a new mode does not compile until it has a text here.
std::string ProbeHostProzess::Modus::text() const {
  struct Sicht {
    std::string operator()(const Anmelden& a) const { return "anmelden(anzahl: " + zahl(a.anzahl) + ")"; }
    std::string operator()(const Lauf& l) const {
      return "lauf(wechsel: " + zahl(l.wechsel) + ", dauer: " + Steckdose::dezimal(l.dauer) +
             ", danachAlle: " + Steckdose::dezimal(l.danachAlle) + ", ruheZuerst: " + Steckdose::dezimal(l.ruheZuerst) +
             ")";
    }
    std::string operator()(const Halten& h) const { return "halten(dauer: " + Steckdose::dezimal(h.dauer) + ")"; }
    std::string operator()(const Koppeln&) const { return "koppeln"; }
  };
  return std::visit(Sicht{}, wert);
}

std::string ProbeHostProzess::stelle(double q, const std::vector<std::int64_t>& sortiert) {
  if (sortiert.empty()) return "-";
  const auto n = sortiert.size();
  const auto at = std::min<std::size_t>(n - 1, static_cast<std::size_t>(std::floor(double(n) * q)));
  return std::to_string(sortiert[at]);
}

// Puts the object under a shared_ptr from the start. Without such an owner weak_from_this would be
// empty, and the timers and callbacks would find nothing to lock and do nothing.
std::shared_ptr<ProbeHostProzess> ProbeHostProzess::erzeuge(Einstellung einstellung, MainQueue& queue, Schluss schluss) {
  return std::shared_ptr<ProbeHostProzess>(new ProbeHostProzess(std::move(einstellung), queue, std::move(schluss)));
}

// An empty schluss is replaced by standardSchluss, so beendeProzess can call schluss_ without a
// check. Both time marks get a value here, so that no difference is taken against an unset one.
ProbeHostProzess::ProbeHostProzess(Einstellung einstellung, MainQueue& queue, Schluss schluss)
    : einstellung(std::move(einstellung)), queue_(queue), schluss_(schluss ? std::move(schluss) : Schluss(&standardSchluss)) {
  laufBeginn_ = jetzt();
  versuchBeginn_ = laufBeginn_;
}

// Seconds since the epoch of the queue's clock, so just the difference of two readings has a
// meaning.
double ProbeHostProzess::jetzt() const { return std::chrono::duration<double>(queue_.clock().now()).count(); }

// Holds the object weakly: a pending timer does not keep it alive, and a task that comes due after
// its end does nothing. No timer id is returned, so the task cannot be cancelled and must check
// for itself, when it fires, whether its session or state is still the current one.
void ProbeHostProzess::nachSekunden(double sekunden, std::function<void(ProbeHostProzess&)> aufgabe) {
  std::weak_ptr<ProbeHostProzess> schwach = weak_from_this();
  queue_.postDelayed(dauer(sekunden), [schwach, aufgabe = std::move(aufgabe)] {
    if (auto p = schwach.lock()) aufgabe(*p);
  });
}

// Like nachSekunden, but goes on until cancelled. Callers therefore keep the id, in takt_,
// wechselTakt_ or strom_.takt, where 0 stands for no timer.
MainQueue::TimerId ProbeHostProzess::alleSekunden(double sekunden, std::function<void(ProbeHostProzess&)> aufgabe) {
  std::weak_ptr<ProbeHostProzess> schwach = weak_from_this();
  return queue_.repeat(dauer(sekunden), [schwach, aufgabe = std::move(aufgabe)] {
    if (auto p = schwach.lock()) aufgabe(*p);
  });
}

// ---------------------------------------------------------------------------
// Start and connection

void ProbeHostProzess::starte() {
  // Set before the first event is written, so that app.start already goes out under these
  // settings.
  Protokoll::setzeSpiegeln(einstellung.spiegeln);
  Trelvani::DiagLog::setHost(einstellung.name);
  Trelvani::DiagLog::setRole("probehost");

  // The identity is kept in the data folder, so the pin a client has come to trust stays the same
  // from run to run as long as the folder does. The start event tells whether it was created or
  // loaded.
  const auto dateien =
      Identitaet::ladeOderErzeuge(einstellung.datenOrdner + "/identitaet", "Trelvani-LX4-Testidentitaet " + einstellung.name);
  kontext_ = std::make_shared<TLSKontext>(false, dateien.zertifikat, dateien.schluessel);
  vertrauen_ = std::make_shared<TrelvaniLeitung::Vertrauensliste>(
      std::make_shared<TrelvaniLeitung::DateiAblage>(einstellung.datenOrdner + "/vertrauen.json"));

  Protokoll::ereignis("app.start", {{"what", "trelvani-probehost"},
                                    {"name", einstellung.name},
                                    {"mode", einstellung.modus.text()},
                                    {"target", einstellung.ziel},
                                    {"targetName", einstellung.zielName},
                                    {"if", einstellung.schnittstelle.value_or("-")},
                                    {"tls", TLSKontext::bibliothek()},
                                    {"pin", Trelvani::shortHex(kontext_->pin)},
                                    {"identity", dateien.neu ? "created" : "loaded"},
                                    {"trusted", std::to_string(vertrauen_->anzahl())}});
  // Taken again after the identity and the trust list are loaded, so that their loading does not
  // count as running time.
  laufBeginn_ = jetzt();

  if (const auto* h = std::get_if<Modus::Halten>(&einstellung.modus.wert)) {
    // Commands are read in hold mode alone, and there just when a path is given; the other modes
    // ignore befehlsPfad.
    if (einstellung.befehlsPfad) {
      std::weak_ptr<ProbeHostProzess> schwach = weak_from_this();
      Befehlsleser::starte(
          *einstellung.befehlsPfad,
          [schwach](const std::string& zeile) {
            if (auto p = schwach.lock()) p->befehl(zeile);
          },
          [this](std::function<void()> aufgabe) { queue_.post(std::move(aufgabe)); });
    }
    // Counts from the start and not from the first connection: dialling, failed tries and drops
    // use up the holding time too.
    nachSekunden(h->dauer, [](ProbeHostProzess& p) { p.beendeHalten("zeit"); });
  }
  std::weak_ptr<ProbeHostProzess> schwach = weak_from_this();
  // Posted rather than called, so that starte returns before the first dial blocks. The round is
  // counted before the dial, so that what is logged during it carries its number.
  queue_.post([schwach] {
    if (auto p = schwach.lock()) {
      ++p->runde_;
      p->waehle();
    }
  });
}

void ProbeHostProzess::waehle() {
  // Base for the connect times in the log and for the spacing of tries, which runs from the start
  // of a try and not from its failure.
  versuchBeginn_ = jetzt();
  Steckdose::Verbunden verbunden;
  try {
    // Runs directly on the main queue: until it returns or throws, this process handles no timer
    // and no command.
    verbunden = Steckdose::verbinde(einstellung.ziel, einstellung.tcpPort, einstellung.schnittstelle, 6.0);
  } catch (const std::exception& e) {
    Protokoll::ereignis("conn.fail", {{"dev", einstellung.zielName},
                                      {"type", "lan"},
                                      {"phase", "tcp"},
                                      {"attempt", zahl(runde_)},
                                      {"err", e.what()},
                                      {"ms", zahl(static_cast<std::int64_t>((jetzt() - versuchBeginn_) * 1000))}});
    // The prefix names the phase. beendeProzess looks for "tls: " to recognise a refusal in the
    // handshake, and a failed TCP connect must not look like one.
    rundeZuEnde(false, std::string("tcp: ") + e.what());
    return;
  }

  // A client that is to be paired is not on the list yet, so pairing lets any key through here;
  // clientBereit enters it afterwards.
  const bool jeder = std::holds_alternative<Modus::Koppeln>(einstellung.modus.wert) || einstellung.jedenClientAnnehmen;
  // The decision below runs on the connection's thread. It captures the list and plain values
  // instead of this object, which may be gone by then.
  auto vertrauen = vertrauen_;
  TLSVerbindung::Entscheider entscheider = [jeder, vertrauen, verzug = einstellung.handschlagVerzug](
                                               std::span<const std::uint8_t> pin) {
    // On the connection's thread, between the client's flight and the answer.
    if (verzug > 0) std::this_thread::sleep_for(std::chrono::duration<double>(verzug));
    return jeder || (vertrauen && vertrauen->name(pin).has_value());
  };
  auto leitung = TLSVerbindung::erzeuge(kontext_, verbunden.fd, verbunden.adresse, std::move(entscheider));
  std::weak_ptr<ProbeHostProzess> schwach = weak_from_this();
  // The connection stores the callbacks itself, so they may hold it weakly at most; a strong
  // capture would be a cycle that keeps the connection alive for good.
  std::weak_ptr<TLSVerbindung> schwacheLeitung = leitung;
  // A copy, because a later dial sets versuchBeginn_ anew and would falsify the time of this
  // connection.
  const double beginn = versuchBeginn_;
  MainQueue* queue = &queue_;
  // The three callbacks follow one pattern: hop to the main queue, lock both weak pointers there,
  // then compare with leitung_. An event of an older link that was still queued when a new one
  // took its place is dropped by that comparison.
  leitung->beiBereit = [schwach, schwacheLeitung, beginn, queue] {
    queue->post([schwach, schwacheLeitung, beginn] {
      auto p = schwach.lock();
      auto l = schwacheLeitung.lock();
      if (!p || !l || p->leitung_ != l) return;
      p->bereit(l, static_cast<std::int64_t>((p->jetzt() - beginn) * 1000));
    });
  };
  leitung->beiDaten = [schwach, schwacheLeitung, queue](Trelvani::Crypto::Bytes bytes) {
    queue->post([schwach, schwacheLeitung, bytes = std::move(bytes)] {
      auto p = schwach.lock();
      auto l = schwacheLeitung.lock();
      if (!p || !l || p->leitung_ != l) return;
      if (p->sitzung_) p->sitzung_->empfange(bytes);
    });
  };
  leitung->beiEnde = [schwach, schwacheLeitung, queue](const TLSVerbindung::Ende& ende) {
    queue->post([schwach, schwacheLeitung, grund = ende.text(), abgelehnt = ende.abgelehnt] {
      auto p = schwach.lock();
      auto l = schwacheLeitung.lock();
      if (!p || !l || p->leitung_ != l) return;
      p->leitungZuEnde(l, grund, abgelehnt);
    });
  };
  // The callbacks and leitung_ are in place before the connection starts, because from then on
  // events may come from its own thread at any time.
  leitung_ = leitung;
  leitung->starte();
}

// Two cases. With a session, the session is told, and its beiEnde leads to verbindungZuEnde, which
// clears up. Without one, TLS never got ready, and the round ends right here as a failed try.
void ProbeHostProzess::leitungZuEnde(const std::shared_ptr<TLSVerbindung>&, const std::string& grund, bool abgelehnt) {
  if (sitzung_) {
    // An own reference, since the call can lead to verbindungZuEnde, which resets sitzung_ while
    // the session is still running.
    auto halt = sitzung_;
    halt->leitungBeendet(grund);
    return;
  }
  Protokoll::ereignis("conn.fail", {{"dev", einstellung.zielName},
                                    {"type", "lan"},
                                    {"phase", "tls"},
                                    {"attempt", zahl(runde_)},
                                    {"err", grund},
                                    {"pinRejected", abgelehnt ? "1" : "0"}});
  leitung_.reset();
  rundeZuEnde(false, grund);
}

void ProbeHostProzess::bereit(const std::shared_ptr<TLSVerbindung>& leitung, std::int64_t ms) {
  // Start of the second part of the login time; the first part, from the dial to this point, comes
  // in as ms.
  const double schritt1 = jetzt();
  Protokoll::ereignis("conn.handshake.done", {{"result", "ok"},
                                              {"phase", "tls"},
                                              {"ms", zahl(leitung->handschlagMs)},
                                              {"cipher", leitung->chiffre},
                                              {"attempt", zahl(runde_)}});
  std::weak_ptr<ProbeHostProzess> schwach = weak_from_this();
  std::weak_ptr<TLSVerbindung> schwacheLeitung = leitung;
  // A failure here does not end the round: the session goes on over TCP without UDP. A login then
  // gets no echo and is counted as failed once warteAufEcho gives up.
  try {
    udp_ = UDPSteckdose::erzeuge(0, einstellung.schnittstelle);
    MainQueue* queue = &queue_;
    udp_->beiDatagramm = [schwach, schwacheLeitung, queue](std::span<const std::uint8_t> bytes,
                                                           const Trelvani::SocketAddress& absender, std::uint64_t us)
        -> std::optional<Trelvani::Crypto::Bytes> {
      // The span belongs to the caller, so the bytes are copied before the hop to the main queue.
      // Datagrams that arrive there without a current link and session are dropped.
      queue->post([schwach, schwacheLeitung, kopie = Trelvani::Crypto::Bytes(bytes.begin(), bytes.end()), absender, us] {
        auto p = schwach.lock();
        auto l = schwacheLeitung.lock();
        if (!p || !l || p->leitung_ != l || !p->sitzung_) return;
        p->sitzung_->empfangeUDP(kopie, absender, us);
      });
      return std::nullopt;
    };
    udp_->starte();
  } catch (const std::exception& e) {
    Protokoll::ereignis("udp.fail", {{"err", e.what()}});
    udp_.reset();
  }
  // UDP begins at the address of the TCP peer with the configured port. The session may move
  // udpZiel_ through beiUDPZiel; udpStart_ stays untouched as the address to return to when it
  // reports none.
  udpStart_ = Steckdose::mitPort(leitung->gegenAdresse, einstellung.udpPort);
  udpZiel_ = udpStart_;

  ProbeHostSitzung::Einstellung se;
  se.name = einstellung.name;
  se.zielName = einstellung.zielName;
  se.kopplung = std::holds_alternative<Modus::Koppeln>(einstellung.modus.wert);
  se.build = "lx4-probehost";
  se.signaturPunkt.assign(kontext_->punkt.begin(), kontext_->punkt.end());
  se.bildschirm = {2560, 1440};
  // What the session needs to know of the TLS link is copied here, so that it never has to hold
  // the link itself.
  ProbeHostSitzung::Kanal kanal;
  kanal.exporterHello = leitung->exporterHello;
  kanal.exporterUDP = leitung->exporterUDP;
  kanal.eigenerPin.assign(kontext_->pin.begin(), kontext_->pin.end());
  kanal.gegenPin = leitung->gegenPin;
  kanal.tlsVersion = leitung->version;
  kanal.gegenAdresse = Steckdose::text(leitung->gegenAdresse);

  // The session gets its ways out as three callbacks: bytes over TCP, bytes over UDP, and closing
  // the link. They hold their targets weakly, so a session that outlives its link just sends into
  // nothing.
  auto sitzung = ProbeHostSitzung::erzeuge(
      std::move(se), std::move(kanal),
      [schwacheLeitung](Trelvani::Crypto::ByteView bytes) {
        if (auto l = schwacheLeitung.lock()) l->sende(bytes);
      },
      [schwach](Trelvani::Crypto::ByteView bytes) {
        auto p = schwach.lock();
        // udp_ is empty when the socket could not be opened. udpZiel_ is read at each send, so a
        // new target counts from the next datagram on.
        if (p && p->udp_) p->udp_->sende(bytes, p->udpZiel_);
      },
      [schwacheLeitung](const std::string& grund) {
        if (auto l = schwacheLeitung.lock()) l->schliesse(grund);
      },
      queue_);
  // Entered before starte, because beiEnde ignores a session that is not sitzung_: an end reported
  // during starte would otherwise be lost and the round would hang.
  sitzung_ = sitzung;
  sitzung->wandJedes = einstellung.wandJedes;
  sitzung->sanft = einstellung.sanft;
  sitzung->udpPortDesClients = einstellung.udpPort;
  if (istHalten()) sitzung->trenntBeiFrist = true;

  // The session owns the callbacks set below, so they too may hold it weakly at most.
  std::weak_ptr<ProbeHostSitzung> schwacheSitzung = sitzung;
  sitzung->beiHello = [schwach, schwacheSitzung](const std::string& code) {
    auto p = schwach.lock();
    auto s = schwacheSitzung.lock();
    if (!p || !s) return;
    // Gathered over the rounds; the login summary counts how many different codes there were.
    p->codes_.push_back(code);
    const bool koppeln = std::holds_alternative<Modus::Koppeln>(p->einstellung.modus.wert);
    const std::string name = s->gegenstelle() ? s->gegenstelle()->deviceName : "-";
    if (p->einstellung.zahlencodeInsProtokoll) {
      Protokoll::ereignis(koppeln ? "pair.sas" : "hello2.sas",
                          {{koppeln ? "dev" : "peer", name}, {"code", code}, {"side", "probehost"}});
    }
    // When pairing, the code goes to standard output whether or not zahlencodeInsProtokoll is set.
    // The flush makes it visible at once even when the output is a pipe.
    if (koppeln) {
      std::printf("Kopplung mit \xE2\x80\x9E%s\xE2\x80\x9C. Zahlencode: %s\n", name.c_str(), code.c_str());
      std::fflush(stdout);
    }
  };
  sitzung->beiClientBereit = [schwach, schwacheSitzung, ms, schritt1] {
    auto p = schwach.lock();
    auto s = schwacheSitzung.lock();
    if (!p || !s) return;
    // ms reaches up to schritt1, the rest is added here: 80 ms until TLS was ready and another
    // 0.25 s until the client was give 330.
    p->clientBereit(s, ms + static_cast<std::int64_t>((p->jetzt() - schritt1) * 1000));
  };
  sitzung->beiUDPZiel = [schwach](const std::optional<Trelvani::SocketAddress>& neu) {
    if (auto p = schwach.lock()) p->udpZiel_ = neu ? *neu : p->udpStart_;
  };
  sitzung->beiEnde = [schwach, schwacheSitzung](const std::string& grund) {
    auto p = schwach.lock();
    auto s = schwacheSitzung.lock();
    // Keeps the late end of an earlier session from tearing down the one that has taken its place.
    if (!p || !s || p->sitzung_ != s) return;
    p->verbindungZuEnde(grund);
  };
  sitzung->starte();

  // Hold mode gives the hello a limit of its own, shorter than the one for the whole login. The
  // timer is not cancelled; the test of the phase makes it harmless for a session that has moved
  // on.
  if (istHalten()) {
    nachSekunden(2.0, [schwacheSitzung](ProbeHostProzess& p) {
      auto s = schwacheSitzung.lock();
      if (!s || p.sitzung_ != s || s->phase() != ProbeHostSitzung::Phase::hello) return;
      Protokoll::ereignis("conn.handshake.done", {{"result", "overrun"}, {"phase", "hello"}, {"ms", "2000"}});
      s->trenne("hello-timeout");
    });
  }
  // Time until the client must be ready: 15 s when holding, 120 s for pairing, which waits for a
  // confirmation at the client, and 10 s for logins and runs.
  const double frist = istHalten() ? 15.0 : std::holds_alternative<Modus::Koppeln>(einstellung.modus.wert) ? 120.0 : 10.0;
  nachSekunden(frist, [schwacheSitzung, frist](ProbeHostProzess& p) {
    auto s = schwacheSitzung.lock();
    if (!s || p.sitzung_ != s || s->istBereit()) return;
    // This reason begins with "probe: " and so looks planned to verbindungZuEnde. For logins the
    // words "nicht bereit" are what marks it as a failure there, so the two texts must change
    // together.
    s->trenne("probe: Client nach " + zahl(static_cast<std::int64_t>(frist)) + " s nicht bereit");
  });
}

// Does nothing when no socket was opened. Datagrams already on their way through the queue are
// dropped by the checks in beiDatagramm.
void ProbeHostProzess::schliesseUDP() {
  if (udp_) udp_->schliesse();
  udp_.reset();
}

// ---------------------------------------------------------------------------
// Modes

void ProbeHostProzess::clientBereit(const std::shared_ptr<Sitzung>& sitzung, std::int64_t ms) {
  // Decides what happens with a ready client. The branches for login, run and hold each return;
  // what stands behind them is pairing.
  std::weak_ptr<Sitzung> schwacheSitzung = sitzung;
  std::weak_ptr<ProbeHostProzess> schwach = weak_from_this();
  if (std::holds_alternative<Modus::Anmelden>(einstellung.modus.wert)) {
    // A login counts once a UDP echo has been answered too, so a round tests both ways to the
    // client and not just TCP.
    warteAufEcho(schwacheSitzung, jetzt(), [schwach, schwacheSitzung, ms](bool echo) {
      auto p = schwach.lock();
      auto s = schwacheSitzung.lock();
      if (!p || !s) return;
      const auto& z = s->zahlen();
      Protokoll::ereignis("probe.login", {{"n", zahl(p->runde_)},
                                          {"result", echo ? "ok" : "no-echo"},
                                          {"ms", zahl(ms)},
                                          {"echo", zahl(z.echoBeantwortet)},
                                          {"idMismatch", zahl(z.kennungFalsch)}});
      // The echo alone is not enough: one from a wrong port or a message with a foreign id spoils
      // the round.
      if (echo && z.echoFalscherPort == 0 && z.kennungFalsch == 0) {
        ++p->gelungen_;
      } else {
        p->gescheitert_.push_back("Runde " + zahl(p->runde_) + ": echo=" + (echo ? "true" : "false") +
                                  " kennungFalsch=" + zahl(z.kennungFalsch) + " falscherPort=" + zahl(z.echoFalscherPort));
      }
      // Success and failure both end the link with a planned reason. The failure survives in
      // gescheitert_ alone, which is enough to make the process end with failure.
      s->trenne("probe: Anmeldung " + zahl(p->runde_) + " fertig");
    });
    return;
  }
  if (const auto* lauf = std::get_if<Modus::Lauf>(&einstellung.modus.wert)) {
    const Modus::Lauf l = *lauf;
    sitzung->sendeUeberlesbares();
    // Shared, so that copies of the callback count down the same number.
    auto rest = std::make_shared<std::int64_t>(l.wechsel);
    // Later switches: only on the current session and never in the run's
    // last 5 s. The first one only needs the session it was planned for, so
    // that a short run still has its switch.
    auto starteWechsel = [schwacheSitzung, l](ProbeHostProzess& p) {
      auto s = schwacheSitzung.lock();
      if (!s || p.sitzung_ != s) return;
      // laufBeginn_ lies before the dial, while the timer that ends the run counts from the ready
      // client. With dauer 60 and 2 s for connecting, no later switch starts from second 55 on,
      // and the run ends at second 62.
      if (p.jetzt() - p.laufBeginn_ >= l.dauer - 5.0) return;
      s->gibFokus();
    };
    auto ersterWechsel = [schwacheSitzung](ProbeHostProzess&) {
      if (auto s = schwacheSitzung.lock()) s->gibFokus();
    };
    sitzung->beiWechselEnde = [schwach, rest, l, starteWechsel](bool ok, const std::string& text) {
      auto p = schwach.lock();
      if (!p) return;
      // A run takes exactly "ok" as success; any other text is kept as a failure and later fails
      // the run.
      if (ok && text == "ok") {
        ++p->wechselOk_;
      } else {
        p->wechselFehl_.push_back(text);
      }
      *rest -= 1;
      // The next switch is planned when the last one has ended, so the planned ones do not
      // overlap. With wechsel 3, rest falls to 2 and 1 with 0.15 s before the next switch, then to
      // 0, and from there danachAlle applies; at 0 no more follow.
      const double abstand = *rest >= 1 ? 0.15 : l.danachAlle;
      if (abstand > 0) p->nachSekunden(abstand, starteWechsel);
    };
    if (l.wechsel >= 1) {
      // At least 1 s of quiet comes before the first switch, even when ruheZuerst is smaller.
      nachSekunden(std::max(l.ruheZuerst, 1.0), ersterWechsel);
    } else if (l.danachAlle > 0) {
      // No fixed number is wanted here, just switches at intervals: rest is below 1 from the
      // start, so each further one waits danachAlle.
      nachSekunden(std::max(l.danachAlle, l.ruheZuerst), ersterWechsel);
    }
    // An earlier timer is stopped first; otherwise its id would be overwritten and it could no
    // longer be cancelled.
    queue_.cancel(takt_);
    takt_ = alleSekunden(60.0, [schwacheSitzung](ProbeHostProzess& p) {
      if (auto s = schwacheSitzung.lock()) p.meldeStand(*s);
    });
    // The regular end of a run. "Lauf fertig" is the ending laufMaengel asks for, and the success
    // counted here is provisional: laufZusammenfassung takes it back when it finds faults.
    nachSekunden(l.dauer, [schwacheSitzung](ProbeHostProzess& p) {
      auto s = schwacheSitzung.lock();
      if (!s || p.sitzung_ != s) return;
      ++p.gelungen_;
      s->trenne("probe: Lauf fertig");
    });
    return;
  }
  if (istHalten()) {
    ++verbindungen_;
    Trelvani::Fields felder{{"n", zahl(verbindungen_)}, {"ms", zahl(ms)}, {"attempt", zahl(runde_)}};
    // Set when a ready link was lost. The time back runs from that drop to now, across failed
    // tries in between: lost at 100.0 s and ready again at 103.5 s gives 3500.
    if (letzterAbriss_) {
      const auto back = static_cast<std::int64_t>((jetzt() - letzterAbriss_->zeit) * 1000);
      wiederDa_.push_back(back);
      felder["backMs"] = zahl(back);
      felder["after"] = letzterAbriss_->grund;
      letzterAbriss_.reset();
    }
    Protokoll::ereignis("probe.link", felder);
    sitzung->beiWechselEnde = [schwach](bool ok, const std::string& text) {
      auto p = schwach.lock();
      if (!p) return;
      // Looser than in a run: a text that merely begins with "ok" counts as success as well.
      if (ok && beginntMit(text, "ok")) {
        ++p->wechselOk_;
      } else {
        p->wechselFehl_.push_back(text);
      }
    };
    // The switch timer starts afresh with each link, so the first switch comes a full wechselAlle
    // after the client is ready.
    queue_.cancel(wechselTakt_);
    wechselTakt_ = 0;
    if (einstellung.wechselAlle > 0) {
      wechselTakt_ = alleSekunden(einstellung.wechselAlle, [](ProbeHostProzess& p) {
        auto s = p.sitzung_;
        // A tick that finds no ready session, a client that still has the focus or a muted session
        // is skipped and not made up for.
        if (!s || !s->istBereit() || s->clientHatFokus() || s->stumm()) return;
        s->fokusHalten = false;
        s->gibFokus();
      });
    }
    // Unlike the switch timer, this one runs on across reconnects and looks up the session at each
    // tick, so it is started just once.
    if (takt_ == 0) {
      takt_ = alleSekunden(60.0, [](ProbeHostProzess& p) {
        if (p.sitzung_) p.meldeStand(*p.sitzung_);
      });
    }
    return;
  }
  // Pairing: trust the client's key as TLS saw it, under its hello name.
  const std::string name = sitzung->gegenstelle() && !sitzung->gegenstelle()->deviceName.empty()
                               ? sitzung->gegenstelle()->deviceName
                               : einstellung.zielName;
  // Nothing but a complete pin of 32 bytes is entered, because the list is later asked by pin
  // whether a client is known.
  if (leitung_ && leitung_->gegenPin.size() == 32) {
    vertrauen_->merke(leitung_->gegenPin, name);
  } else {
    // Without the client's key there is nothing to trust; the pairing fails.
    gescheitert_.push_back("Kopplung: kein Schl\xC3\xBCssel des Clients");
  }
  nachSekunden(1.0, [schwacheSitzung](ProbeHostProzess& p) {
    auto s = schwacheSitzung.lock();
    if (!s) return;
    ++p.gelungen_;
    // verbindungZuEnde recognises a successful pairing by the ending "gekoppelt".
    s->trenne("probe: gekoppelt");
  });
}

// Polls every 50 ms by planning itself anew, which leaves the queue free in between. It reports
// true at the first answered echo, and false when the session is gone or more than 5 s have
// passed. beginn is handed on unchanged, so the limit counts from the first call; the echo is
// tested before the time, so one that came just in time still counts.
void ProbeHostProzess::warteAufEcho(std::weak_ptr<Sitzung> sitzung, double beginn, std::function<void(bool)> fertig) {
  auto s = sitzung.lock();
  if (s && s->zahlen().echoBeantwortet >= 1) return fertig(true);
  if (!s || jetzt() - beginn > 5.0) return fertig(false);
  nachSekunden(0.05, [sitzung, beginn, fertig = std::move(fertig)](ProbeHostProzess& p) mutable {
    p.warteAufEcho(sitzung, beginn, std::move(fertig));
  });
}

void ProbeHostProzess::verbindungZuEnde(const std::string& grund) {
  // A second report of the same end finds sitzung_ empty and stops here, so no end is counted
  // twice.
  if (!sitzung_) return;
  // The session is in the middle of its own call: keep it until that returns.
  auto halt = sitzung_;
  // The task itself does nothing; its capture is the reference that outlasts this function.
  queue_.post([halt] {});
  const Sitzung::Zahlen z = halt->zahlen();
  const bool warBereit = halt->istBereit();
  const bool helloDa = halt->gegenstelle().has_value();
  // Ends that this class brings about on plan give a reason beginning with "probe: ". That text is
  // the mark by which they differ from a drop.
  const bool geplant = beginntMit(grund, "probe: ");
  schliesseUDP();
  sitzung_.reset();
  leitung_.reset();

  if (!istHalten()) {
    queue_.cancel(takt_);
    takt_ = 0;
    // A run consists of a single link: whatever ended it, there is no redial, just the verdict and
    // the end of the process.
    if (std::holds_alternative<Modus::Lauf>(einstellung.modus.wert)) {
      laufZusammenfassung(z, grund);
      return beendeProzess();
    }
    const bool koppeln = std::holds_alternative<Modus::Koppeln>(einstellung.modus.wert);
    // The prefix alone is not enough for pairing, since the 120 s limit uses it too; the ending
    // must fit as well. For logins the prefix suffices here, and the search for "nicht bereit"
    // below catches the limit.
    const bool gelungen = koppeln ? geplant && endetMit(grund, "gekoppelt") : geplant;
    if (!gelungen || grund.find("nicht bereit") != std::string::npos)
      gescheitert_.push_back("Runde " + zahl(runde_) + ": " + endeInWorten(grund, koppeln, helloDa));
    return rundeZuEnde(gelungen, grund);
  }
  // beendeHalten has written its summary by now, and the disconnect it brings about must neither
  // count as a drop nor lead to a redial.
  if (haltenEnde_) return;
  // A link counts as dropped if the client had become ready; before that it is a failed try, just
  // like a refused dial.
  if (warBereit) {
    std::string eintrag = grund;
    // Commas separate the entries of the drops field, so those inside a reason give way: "a, b" is
    // listed as "a; b".
    std::replace(eintrag.begin(), eintrag.end(), ',', ';');
    abrisse_.push_back(eintrag);
    // A drop that is still open is kept, so that the time away counts from the first loss.
    if (!letzterAbriss_) letzterAbriss_ = Abriss{jetzt(), grund};
    planeNeuwahl(true);
  } else {
    ++fehlversuche_;
    planeNeuwahl(false);
  }
}

// Puts known reasons into words and keeps the raw text in brackets, so that it can be matched with
// the log; unknown ones pass unchanged. "closed" after the hello of a pairing gets a wording of
// its own, because the client's missing confirmation shows up as nothing more than a closed link.
std::string ProbeHostProzess::endeInWorten(const std::string& grund, bool koppeln, bool helloDa) {
  std::string worte;
  if (grund == "closed") {
    worte = koppeln && helloDa ? "der Client hat die Verbindung geschlossen, ohne die Kopplung zu bestätigen (dort "
                                 "abgelehnt, nicht rechtzeitig beantwortet oder abgebrochen)"
                               : "der Client hat die Verbindung geschlossen";
  } else if (grund == "hb-timeout") {
    worte = "vom Client kamen keine Lebenszeichen mehr";
  } else if (grund == "hello-timeout") {
    worte = "das Hello des Clients kam nicht rechtzeitig";
  } else {
    return grund;
  }
  return worte + " (" + grund + ")";
}

// Gathers the faults of a run instead of stopping at the first; an empty list means it passed. The
// figures come in as arguments, so the verdict does not depend on the object's fields.
std::vector<std::string> ProbeHostProzess::laufMaengel(const Sitzung::Zahlen& z, const std::string& grund,
                                                       std::int64_t wechselOk, std::int64_t wechselSoll,
                                                       const std::vector<std::string>& wechselFehl) {
  std::vector<std::string> maengel;
  // Both ends of the reason are tested, since the limit for readiness begins with "probe: " as
  // well.
  if (!beginntMit(grund, "probe: ") || !endetMit(grund, "Lauf fertig")) {
    maengel.push_back("vor der Zeit zu Ende: " + endeInWorten(grund, false, true));
  }
  // More switches than wanted are no fault: danachAlle adds some beyond the fixed number.
  if (wechselOk < wechselSoll) {
    maengel.push_back("nur " + zahl(wechselOk) + " von " + zahl(wechselSoll) + " Fokuswechseln kamen zurück");
  }
  if (!wechselFehl.empty()) maengel.push_back("Fokuswechsel gescheitert: " + verbinde(wechselFehl, ", "));
  if (!z.fristverletzungen.empty()) maengel.push_back("Fristen verfehlt: " + verbinde(z.fristverletzungen, ", "));
  if (z.kennungFalsch > 0) {
    maengel.push_back(zahl(z.kennungFalsch) + (z.kennungFalsch == 1 ? " Nachricht" : " Nachrichten") +
                      " des Clients mit einer anderen Geräte-ID als der seines Namens im Hello (idMismatch=" +
                      zahl(z.kennungFalsch) + ")");
  }
  if (z.echoFalscherPort > 0) {
    maengel.push_back(zahl(z.echoFalscherPort) + " UDP-Echos von einem anderen Port als dem des Clients (echoWrongPort=" +
                      zahl(z.echoFalscherPort) + ")");
  }
  // At least 99 percent of the echoes must be answered, reckoned in whole numbers. One is left
  // out, as the answer to the last may still be on its way, and max keeps the count at 0 when none
  // was sent. With 201 sent the bound is 200 * 99 = 19800: 198 answers pass, 197 do not.
  if (z.echoBeantwortet * 100 < std::max<std::int64_t>(z.echoGesendet - 1, 0) * 99) {
    maengel.push_back("nur " + zahl(z.echoBeantwortet) + " von " + zahl(z.echoGesendet) + " UDP-Echos beantwortet");
  }
  return maengel;
}

void ProbeHostProzess::laufZusammenfassung(const Sitzung::Zahlen& z, const std::string& grund) {
  const auto& l = std::get<Modus::Lauf>(einstellung.modus.wert);
  const auto maengel = laufMaengel(z, grund, wechselOk_, l.wechsel, wechselFehl_);
  const bool ok = maengel.empty();
  // Sorted copies, because z is const and both back() as maximum and stelle rely on ascending
  // order. The median takes index size / 2, which for four values is the third.
  auto erhalten = z.erhaltenMs;
  std::sort(erhalten.begin(), erhalten.end());
  auto laufzeiten = z.laufzeitenUs;
  std::sort(laufzeiten.begin(), laufzeiten.end());
  Protokoll::ereignis("probe.summary",
                      {{"mode", "run"},
                       {"result", ok ? "ok" : "FAIL"},
                       {"end", grund},
                       {"upS", zahl(static_cast<std::int64_t>(jetzt() - laufBeginn_))},
                       {"switchOk", zahl(wechselOk_)},
                       {"switchFail", verbinde(wechselFehl_, ",")},
                       {"acquiredMsMax", erhalten.empty() ? "-" : zahl(erhalten.back())},
                       {"acquiredMsMedian", erhalten.empty() ? "-" : zahl(erhalten[erhalten.size() / 2])},
                       {"clientHb", zahl(z.lebenszeichen)},
                       {"clientHbIdle", zahl(z.lebenszeichenRuhig)},
                       {"clientHbDouble", zahl(z.lebenszeichenDoppelt)},
                       {"wallOk", zahl(z.wandFertig)},
                       {"ownHb", zahl(z.eigeneLebenszeichen)},
                       {"ackRx", zahl(z.bestaetigungen)},
                       {"echoTx", zahl(z.echoGesendet)},
                       {"echoRx", zahl(z.echoBeantwortet)},
                       {"echoWrongPort", zahl(z.echoFalscherPort)},
                       {"rttUsMedian", stelle(0.5, laufzeiten)},
                       {"rttUsP99", stelle(0.99, laufzeiten)},
                       {"udpDrops", zahl(z.udpVerworfen)},
                       {"moves", zahl(z.bewegungenGesendet)},
                       {"tcpInputs", zahl(z.eingabenGesendet)},
                       {"deadline", verbinde(z.fristverletzungen, " | ")},
                       {"idMismatch", zahl(z.kennungFalsch)},
                       {"unexpected", verbinde(z.unerwartet, ",")}});
  if (!ok) {
    gescheitert_.push_back("Lauf: " + verbinde(maengel, "; "));
    // Takes back the success that the timer at the end of the run had already counted.
    gelungen_ = 0;
  }
}

void ProbeHostProzess::rundeZuEnde(bool erfolg, const std::string& text) {
  // In hold mode this is reached by tries that failed before there was a session; ends of a
  // session go through planeNeuwahl instead.
  if (istHalten()) {
    if (haltenEnde_) return;
    ++fehlversuche_;
    // The spacing runs from the start of the try: with versuchAbstand 10 and a try that took 6 s,
    // 4 s are left. The minimum of 1 s prevents a redial without pause after a try that took
    // longer than the spacing.
    const double abstand = std::max(einstellung.versuchAbstand - (jetzt() - versuchBeginn_), 1.0);
    Protokoll::ereignis("autoconnect.redial.pending", {{"dev", einstellung.zielName},
                                                       {"inMs", zahl(static_cast<std::int64_t>(abstand * 1000))},
                                                       {"after", "failed"}});
    nachSekunden(abstand, [](ProbeHostProzess& p) {
      // The timer is not cancelled when holding ends, so the flag is tested again when it fires.
      if (p.haltenEnde_) return;
      ++p.runde_;
      p.waehle();
    });
    return;
  }
  // The colon is part of the prefix: without it "Runde 1" would also match an entry of round 10.
  const std::string praefix = "Runde " + zahl(runde_) + ":";
  // An entry made for this round earlier stays the only one, since it may word the reason more
  // fully; the bare text is added when there is none.
  if (!erfolg && std::none_of(gescheitert_.begin(), gescheitert_.end(),
                              [&](const std::string& g) { return beginntMit(g, praefix); }))
    gescheitert_.push_back("Runde " + zahl(runde_) + ": " + text);

  if (const auto* a = std::get_if<Modus::Anmelden>(&einstellung.modus.wert)) {
    // A failed login does not stop the series. With anzahl 3, rounds 1 and 2 plan another one, and
    // the summary follows after round 3.
    if (runde_ < a->anzahl) {
      nachSekunden(0.3, [](ProbeHostProzess& p) {
        ++p.runde_;
        p.waehle();
      });
      return;
    }
    // The set drops repeats. Fewer different codes than rounds mean that a code came twice or that
    // a round never got as far as its code.
    const std::set<std::string> verschieden(codes_.begin(), codes_.end());
    Protokoll::ereignis("probe.summary", {{"mode", "login"},
                                          {"result", gelungen_ == a->anzahl ? "ok" : "FAIL"},
                                          {"ok", zahl(gelungen_)},
                                          {"of", zahl(a->anzahl)},
                                          {"codes", zahl(static_cast<std::int64_t>(verschieden.size())) + " verschiedene"},
                                          {"failed", verbinde(gescheitert_, " | ")}});
    return beendeProzess();
  }
  // Reached when a run failed before it had a session; with one, verbindungZuEnde has written the
  // summary and ended the process itself.
  if (std::holds_alternative<Modus::Lauf>(einstellung.modus.wert)) return beendeProzess();
  // Pairing.
  Protokoll::ereignis("probe.summary", {{"mode", "pair"}, {"result", erfolg ? "ok" : "FAIL"}, {"end", text}});
  if (!erfolg) gelungen_ = 0;
  beendeProzess();
}

// Plans the redial after the end of a session. A drop waits the fixed neuwahlNachAbriss; a login
// that did not finish keeps the spacing from the start of the try, as in rundeZuEnde. Counting is
// left to the caller.
void ProbeHostProzess::planeNeuwahl(bool nachAbriss) {
  if (haltenEnde_) return;
  const double abstand = nachAbriss ? einstellung.neuwahlNachAbriss
                                    : std::max(einstellung.versuchAbstand - (jetzt() - versuchBeginn_), 1.0);
  Protokoll::ereignis("autoconnect.redial.pending", {{"dev", einstellung.zielName},
                                                     {"inMs", zahl(static_cast<std::int64_t>(abstand * 1000))},
                                                     {"after", nachAbriss ? "drop" : "failed"}});
  nachSekunden(abstand, [](ProbeHostProzess& p) {
    if (p.haltenEnde_) return;
    ++p.runde_;
    p.waehle();
  });
}

// Ends hold mode, on the timer or on the command "ende". The flag lets the first call win and also
// stops redials whose timers are still pending.
void ProbeHostProzess::beendeHalten(const std::string& grund) {
  if (haltenEnde_) return;
  haltenEnde_ = true;
  queue_.cancel(wechselTakt_);
  wechselTakt_ = 0;
  // Must be read before the disconnect below. The result of hold mode rests on this state at the
  // end alone; earlier drops and failed switches are listed but do not make it fail.
  const bool verbunden = sitzung_ && sitzung_->istBereit();
  Protokoll::ereignis("probe.summary", {{"mode", "hold"},
                                        {"result", verbunden ? "ok" : "FAIL"},
                                        {"end", grund},
                                        {"upS", zahl(static_cast<std::int64_t>(jetzt() - laufBeginn_))},
                                        {"connected", verbunden ? "1" : "0"},
                                        {"connections", zahl(verbindungen_)},
                                        {"failedDials", zahl(fehlversuche_)},
                                        {"drops", verbinde(abrisse_, ",")},
                                        {"backMs", verbindeZahlen(wiederDa_, ",")},
                                        {"switchOk", zahl(wechselOk_)},
                                        {"switchFail", verbinde(wechselFehl_, ",")}});
  if (verbunden) {
    ++gelungen_;
  } else {
    gescheitert_.push_back("Halten: am Ende nicht verbunden");
  }
  if (einstellung.befehlsPfad) Befehlsleser::entferne(*einstellung.befehlsPfad);
  if (sitzung_) {
    // Kept by an own reference, because trenne can reset sitzung_ by way of beiEnde.
    auto halt = sitzung_;
    halt->trenne("probe: Ende");
  }
  // Leaves the queue 0.3 s to deal with the disconnect before the process is wound up.
  nachSekunden(0.3, [](ProbeHostProzess& p) { p.beendeProzess(); });
}

// An interim line that gives the failure lists by their length; the full texts follow in the
// summary. upS and the switch counts cover the whole process, while the figures from z belong to
// the present session, and each link gets a new one.
void ProbeHostProzess::meldeStand(Sitzung& sitzung) {
  const auto& z = sitzung.zahlen();
  Protokoll::ereignis("probe.health", {{"upS", zahl(static_cast<std::int64_t>(jetzt() - laufBeginn_))},
                                       {"clientHb", zahl(z.lebenszeichen)},
                                       {"clientHbIdle", zahl(z.lebenszeichenRuhig)},
                                       {"clientHbDouble", zahl(z.lebenszeichenDoppelt)},
                                       {"clientHbGapMs", zahl(sitzung.nimmLuecke())},
                                       {"ownHb", zahl(z.eigeneLebenszeichen)},
                                       {"wallOk", zahl(z.wandFertig)},
                                       {"ackRx", zahl(z.bestaetigungen)},
                                       {"echoTx", zahl(z.echoGesendet)},
                                       {"echoRx", zahl(z.echoBeantwortet)},
                                       {"switchOk", zahl(wechselOk_)},
                                       {"switchFail", zahl(static_cast<std::int64_t>(wechselFehl_.size()))},
                                       {"deadline", zahl(static_cast<std::int64_t>(z.fristverletzungen.size()))},
                                       {"idMismatch", zahl(z.kennungFalsch)},
                                       {"moves", zahl(z.bewegungenGesendet)}});
}

void ProbeHostProzess::beendeProzess() {
  // Several ways lead here, and a second one must neither report nor call schluss_ again.
  if (fertig_) return;
  fertig_ = true;
  // Both conditions are needed: without the second, a process that recorded no failure but
  // achieved nothing would count as a success.
  const bool erfolg = gescheitert_.empty() && gelungen_ >= 1;
  Protokoll::ereignis("app.exit", {{"result", erfolg ? "ok" : "FAIL"}});
  // One line for the person who started it, with or without the log mirror.
  std::string warum =
      erfolg ? "alles wie erwartet" : gescheitert_.empty() ? "nichts ist gelungen" : verbinde(gescheitert_, " | ");
  // A client refuses a host it does not trust in the TLS handshake: with its
  // alert, or, when the alert is lost behind the reset of its close (the
  // client closes with this side's last flight unread), with the reset alone.
  const bool abgewiesen = warum.find("bad certificate") != std::string::npos;
  // "tls: " is asked for as well, so that a reset during the TCP connect is not taken for a
  // client's refusal.
  const bool getrennt = warum.find("tls: ") != std::string::npos && warum.find("Winsock 10054") != std::string::npos;
  if (!erfolg && (abgewiesen || getrennt)) {
    const bool koppeln = std::holds_alternative<Modus::Koppeln>(einstellung.modus.wert);
    const std::string grund = koppeln ? "keinen neuen Host an: Kopplung nicht offen oder Bildschirm gesperrt"
                                      : "diesen Host nicht: erst --koppeln";
    const std::string verb = koppeln ? "nimmt" : "kennt";
    warum += abgewiesen ? " (der Client " + verb + " " + grund + ")"
                        : " (der Client hat im Handschlag getrennt; vermutlich " + verb + " er " + grund + ")";
  }
  std::fprintf(stderr, "Probe-Host beendet (Code %d): %s\n", erfolg ? 0 : 1,
               Trelvani::LogText::escapeValue(warum).c_str());
  std::fflush(stderr);
  Protokoll::leeren();
  // schluss_ is called later from the queue and through a weak pointer, so the owner has to keep
  // the object until then or it is not called at all.
  nachSekunden(0.3, [erfolg](ProbeHostProzess& p) { p.schluss_(erfolg); });
}

// ---------------------------------------------------------------------------
// Commands

void ProbeHostProzess::befehl(const std::string& zeile) {
  // Takes one line from the command reader and logs it before it is understood. The branches
  // return; a line that fits none of them, or whose numbers are out of range, ends as cmd.unknown.
  // Most commands that need a session quietly do nothing without one.
  Protokoll::ereignis("cmd.rx", {{"cmd", zeile}});
  const auto unbekannt = [&] { Protokoll::ereignis("cmd.unknown", {{"cmd", zeile}}); };
  // Gives the text behind a prefix, or nothing. The prefixes passed in end with a blank, so
  // "ablage " does not swallow "ablage-gross 5".
  const auto rest = [&](const std::string& anfang) -> std::optional<std::string> {
    if (!beginntMit(zeile, anfang)) return std::nullopt;
    return zeile.substr(anfang.size());
  };
  // An own reference for the whole command, as the session may end in the middle of it and be
  // taken out of sitzung_.
  auto s = sitzung_;
  // Gives the focus away like "wechsel" further down; the difference is fokusHalten, which is set
  // here and cleared there.
  if (zeile == "fokus" || zeile == "fokus-ruhig") {
    if (!s) return;
    s->fokusHalten = true;
    s->haltenOhneTasten = zeile == "fokus-ruhig";
    return s->gibFokus();
  }
  if (zeile == "klick") {
    if (s) s->sendeKlick();
    return;
  }
  // Three outcomes: a line not recognised goes on to the commands below, one recognised but
  // without a usable command is reported as unknown, and the rest is carried out if there is a
  // session.
  if (const auto eingabe = TrelvaniProbeHost::Eingabebefehl::lies(zeile); eingabe.erkannt) {
    if (!eingabe.befehl) return unbekannt();
    if (s) TrelvaniProbeHost::Eingabebefehl::fuehreAus(*eingabe.befehl, *s);
    return;
  }
  if (auto code = rest("taste ")) {
    const auto n = ganzeZahl(*code);
    // The range is that of the 16-bit code it is cast to. Signs are refused separately, because
    // ganzeZahl accepts "+5" and "-0".
    if (!n || *n < 0 || *n > 65535 || (*code)[0] == '-' || (*code)[0] == '+') return unbekannt();
    if (s) s->sendeTaste(static_cast<std::uint16_t>(*n));
    return;
  }
  // Splits at blanks, however many there are, and skips the first word, the command itself. A word
  // that is no number is kept as an empty place, so that those behind it do not move up.
  if (beginntMit(zeile, "rollen ") || zeile == "rollen") {
    std::vector<std::optional<std::int64_t>> zahlen;
    std::size_t i = 0;
    bool erstes = true;
    while (i < zeile.size()) {
      while (i < zeile.size() && zeile[i] == ' ') ++i;
      const std::size_t a = i;
      while (i < zeile.size() && zeile[i] != ' ') ++i;
      if (a == i) break;
      if (erstes) {
        erstes = false;
        continue;
      }
      zahlen.push_back(ganzeZahl(zeile.substr(a, i - a)));
    }
    // A missing argument and an unreadable one look the same: both give nothing and take the
    // default. The first, the vertical amount, is the exception and has to be there.
    const auto nimm = [&](std::size_t k) { return k < zahlen.size() ? zahlen[k] : std::nullopt; };
    if (!nimm(0)) return unbekannt();
    // "rollen -120 3 50" scrolls three times by -120 with 50 ms between; "rollen -120" does it
    // once. Counts below 2 become 1 and gaps below 1 become 0.
    const std::int64_t anzahl = nimm(1) && *nimm(1) >= 2 ? *nimm(1) : 1;
    const std::int64_t abstand = nimm(2) && *nimm(2) >= 1 ? *nimm(2) : 0;
    const std::int64_t dx = nimm(3).value_or(0);
    return rolle(klemme16(dx), klemme16(*nimm(0)), anzahl, abstand, 0);
  }
  if (zeile == "zurueck") {
    if (s) s->holeFokusZurueck();
    return;
  }
  if (auto was = rest("strom ")) {
    // "strom 1000 5" asks for 1000 moves a second over 5 s. Without a second blank leer is npos:
    // substr then takes the whole text as the rate, the duration stays empty, and the command is
    // refused.
    const auto leer = was->find(' ');
    const auto rate = ganzeZahl(was->substr(0, leer));
    const auto dauer = leer == std::string::npos ? std::nullopt : ganzeZahl(was->substr(leer + 1));
    if (!rate || !dauer || *rate < 1 || *rate > 100'000 || *dauer < 1 || *dauer > 3600) return unbekannt();
    return stroeme(*rate, static_cast<double>(*dauer));
  }
  if (auto text = rest("ablage ")) {
    if (s) s->sendeAblage(*text, false);
    return;
  }
  if (auto n = rest("ablage-gross ")) {
    const auto zahl = ganzeZahl(*n);
    if (!zahl || *zahl < 1 || *zahl > 1'000'000) return unbekannt();
    if (!s) return;
    static const std::string muster = "Trelvani-Test 0123456789 ";
    std::string text;
    // The loop adds whole patterns and goes past the goal by less than one, which the reserve
    // allows for. For 30 characters the pattern of 25 is added twice and cut back from 50; being
    // plain ASCII, it can be cut at any place.
    text.reserve(static_cast<std::size_t>(*zahl) + muster.size());
    while (text.size() < static_cast<std::size_t>(*zahl)) text += muster;
    text.resize(static_cast<std::size_t>(*zahl));
    s->sendeAblage(text, false);
    return;
  }
  if (auto n = rest("ablage-zeilen ")) {
    const auto zahl = ganzeZahl(*n);
    if (!zahl || *zahl < 1 || *zahl > 10'000) return unbekannt();
    if (!s) return;
    std::string text;
    // The line break goes before each line but the first, so the text has exactly the number of
    // lines asked for and no break at its end.
    for (std::int64_t k = 1; k <= *zahl; ++k) text += (k > 1 ? "\n" : "") + std::string("Trelvani-Test Zeile ") + std::to_string(k);
    s->sendeAblage(text, false);
    return;
  }
  if (zeile == "ablage-aus" || zeile == "ablage-an") {
    if (s) s->sendeAblageSchalter(zeile == "ablage-an");
    return;
  }
  if (zeile == "wechsel") {
    if (!s) return;
    s->fokusHalten = false;
    return s->gibFokus();
  }
  if (zeile == "stumm" || zeile == "laut") {
    if (s) s->setzeStumm(zeile == "stumm");
    return;
  }
  if (zeile == "status") {
    if (s) return meldeStand(*s);
    Protokoll::ereignis("probe.health", {{"state", "down"}});
    return;
  }
  if (zeile == "ende") return beendeHalten("command");
  unbekannt();
}

void ProbeHostProzess::stroeme(std::int64_t proSekunde, double sekunden) {
  // A new stream replaces a running one. Its timer has to go before strom_ is overwritten, for
  // with the id lost it could no longer be cancelled.
  if (strom_.takt != 0) queue_.cancel(strom_.takt);
  strom_ = Strom{0, jetzt(), sekunden, proSekunde, 0};
  // Ticks of 250 us: the moves come about as evenly as from a mouse.
  strom_.takt = alleSekunden(0.00025, [](ProbeHostProzess& p) { p.stromTakt(); });
}

void ProbeHostProzess::stromTakt() {
  // The target follows from the time passed and not from the number of ticks, so late ticks do not
  // lower the rate: at 1000 a second, 500 moves are due after 0.5 s. The cap at sekunden keeps the
  // last tick from going beyond the total.
  const double vergangen = std::min(jetzt() - strom_.beginn, strom_.sekunden);
  const auto soll = static_cast<std::int64_t>(vergangen * static_cast<double>(strom_.proSekunde));
  // A late tick catches up at most 10 ms of moves: a burst beyond that would
  // only overflow the client's socket buffer.
  const std::int64_t bis = std::min(soll, strom_.gesendet + std::max<std::int64_t>(strom_.proSekunde / 100, 1));
  bool ok = true;
  // At 1000 a second this sends at most 10 moves per tick and leaves the rest to the next ones.
  // Below 100 a second the division gives 0, and the minimum of 1 keeps the stream going.
  while (ok && strom_.gesendet < bis) {
    // The direction alternates, right on even and left on odd counts, so the moves cancel out in
    // pairs instead of carrying the pointer away.
    ok = sitzung_ && sitzung_->bewege(strom_.gesendet % 2 ? -1.0f : 1.0f, 0.0f);
    if (ok) ++strom_.gesendet;
  }
  // Ends when the time is up or at the first move that is refused. Moves still owed at that point
  // are not sent; "sent" gives the real number.
  if (ok && vergangen < strom_.sekunden) return;
  // The id is set to 0 in the same step, because stroeme takes any other value for a running
  // timer.
  queue_.cancel(std::exchange(strom_.takt, 0));
  Protokoll::ereignis("probe.stream", {{"sent", zahl(strom_.gesendet)},
                                       {"perS", zahl(strom_.proSekunde)},
                                       {"ms", zahl(static_cast<std::int64_t>(std::llround(1000 * (jetzt() - strom_.beginn))))},
                                       {"result", ok ? "ok" : "no-focus"}});
}

// Sends a series of scroll steps and reports it once at its end. With a gap it calls itself again
// through a timer for each step; without one it sends the rest in a loop. gesendet carries the
// number already sent from call to call.
void ProbeHostProzess::rolle(std::int16_t dx, std::int16_t dy, std::int64_t anzahl, std::int64_t abstandMs,
                             std::int64_t gesendet) {
  const auto melde = [&](std::int64_t sent, std::int64_t gap, bool ok) {
    Protokoll::ereignis("probe.scroll", {{"dx", zahl(dx)},
                                         {"dy", zahl(dy)},
                                         {"sent", zahl(sent)},
                                         {"gapMs", zahl(gap)},
                                         {"result", ok ? "ok" : "no-focus"}});
  };
  if (anzahl >= 1) {
    // sitzung_ is looked up at each step, so a link lost during a long series ends it with
    // "no-focus" and the count reached so far.
    if (!sitzung_ || !sitzung_->sendeRollen(dx, dy)) return melde(gesendet, abstandMs, false);
  }
  if (abstandMs > 0) {
    if (anzahl > 1) {
      // One step fewer and one more sent: a count of 3 goes through calls with 3, 2 and 1 left and
      // 0, 1 and 2 sent, and the last one reports 3.
      nachSekunden(double(abstandMs) / 1000.0, [dx, dy, anzahl, abstandMs, gesendet](ProbeHostProzess& p) {
        p.rolle(dx, dy, anzahl - 1, abstandMs, gesendet + 1);
      });
      return;
    }
    return melde(gesendet + 1, abstandMs, true);
  }
  // The first step was sent above, so the loop starts at 1 and sends two more for a count of 3.
  std::int64_t sent = gesendet + 1;
  for (std::int64_t k = 1; k < anzahl; ++k) {
    if (!sitzung_ || !sitzung_->sendeRollen(dx, dy)) return melde(sent, 0, false);
    ++sent;
  }
  melde(gesendet + anzahl, 0, true);
}

}  // namespace TrelvaniDraht
