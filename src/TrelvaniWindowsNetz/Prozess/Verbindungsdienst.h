#pragma once
// The client's connection service: the TCP listener and the UDP socket with
// their rebuilds, the accept loop, the accept gate, the waiting room, the
// handshake slots, the record of the addresses trusted hosts came from, and
// every accepted connection (a `Fach`) up to the moment the client decides
// what it becomes. What a connection becomes (the control session, a
// second connection, a refusal) is the client's: it is told through the
// `Anschluss` it gives the service.
//
// Threads, and what each one runs here:
//   main thread      everything not named below: start, the rebuilds
//                    (Neuaufbau), the commands that close a socket, the
//                    gate's setting, the connection counters, each
//                    connection's ready, data and end steps, and the stop
//   "trelvani.accept" (one at a time) the accept loop (Annahmeschleife):
//                    the gate test under `annahmeSchloss` and the hand-over
//                    to the waiting room, or at once to the handshake
//   "trelvani.vorraum" the waiting room's thread: starts the handshake of a
//                    connection once its first TLS record is whole
//   "trelvani.tls"   one per connection while it lasts: the handshake with
//                    the pin decision (the trusted-host list and the
//                    pairing driver guard themselves), then the records;
//                    kept here as joinable threads (see Leitungsfaeden)
//   "trelvani.udp.<port>" the UDP socket's receive thread: opens each
//                    datagram through Anschluss::datagramm, the input
//                    service's UDP end (Eingabedienst::datagrammhaken)
// Shared between threads: the gate (under `annahmeSchloss`), the handshake
// slots (under their own lock; they may outlive the service), and the
// thread list of the TLS connections (its own lock). Every other thread
// hands its result to the main queue, holding the service weakly.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/UDPSteckdose.h"
#include "TrelvaniDraht/TLS/TLSKontext.h"
#include "TrelvaniDraht/TLS/TLSVerbindung.h"
#include "TrelvaniLeitung/Sitzung/ClientSitzung.h"
#include "TrelvaniLeitung/Transport/Handschlagregel.h"
#include "TrelvaniLeitung/UDP/Ereignisstau.h"
#include "TrelvaniLeitung/Verbindung/Leitungsende.h"
#include "TrelvaniLeitung/Verbindung/Zweitverbindung.h"
#include "TrelvaniLeitung/Vertrauen/Vertrauensliste.h"
#include "TrelvaniWindowsNetz/Prozess/Haltekette.h"
#include "TrelvaniWindowsNetz/Prozess/Kopplungsdienst.h"
#include "TrelvaniWindowsNetz/Speicher/Adressablage.h"

namespace TrelvaniWindowsNetz {

class Neuaufbau;
class Vorraum;

class Verbindungsdienst : public std::enable_shared_from_this<Verbindungsdienst> {
 public:
  using Handle = TrelvaniDraht::Plattform::Handle;

  // One accepted TLS connection, which owns its link, and what it became:
  // the client makes it a session or a second connection when it is ready,
  // and closes it with a typed end. Main thread, but for its making.
  class Fach : public std::enable_shared_from_this<Fach> {
   public:
    Fach(std::shared_ptr<TrelvaniDraht::TLSVerbindung> leitung, std::string adresse, std::string quelle);
    Fach(const Fach&) = delete;
    Fach& operator=(const Fach&) = delete;

    // What the handshake learnt (the peer's pin, the exporter values, ...),
    // read once the connection is ready.
    const TrelvaniDraht::TLSVerbindung& leitung() const { return *leitung_; }
    const std::string& adresse() const { return adresse_; }
    // The peer's address without its port, as the handshake rule counts it.
    const std::string& quelle() const { return quelle_; }
    TrelvaniLeitung::Zweitverbindung* zweit() const { return zweit_.get(); }
    const std::optional<std::uint64_t>& udpSerie() const { return udpSerie_; }

    // It becomes the control session, with the UDP end's series for it once
    // that is set, or a second connection; each once.
    void werdeSitzung(std::shared_ptr<TrelvaniLeitung::ClientSitzung> sitzung);
    void setzeUdpSerie(std::optional<std::uint64_t> serie) { udpSerie_ = serie; }
    void werdeZweit(std::unique_ptr<TrelvaniLeitung::Zweitverbindung> zweit);

    // Closes the link once its queue is written; the first end stays.
    void schliesse(const TrelvaniLeitung::Leitungsende& ende);
    // For a session or a second connection: sends on the link and closes it,
    // holding this connection weakly.
    std::function<void(const Trelvani::Crypto::Bytes&)> sender();
    std::function<void(const TrelvaniLeitung::Leitungsende&)> schliesser();

    // The control session it became, if any; set through werdeSitzung().
    const std::shared_ptr<TrelvaniLeitung::ClientSitzung>& sitzung{sitzung_};

   private:
    friend class Verbindungsdienst;

    // The program ends: closed with its exit, a handshake still running cut short.
    void beende();
    // The end the link reported, as the connection knows it.
    TrelvaniLeitung::Leitungsende ende(const TrelvaniDraht::TLSVerbindung::Ende& wie) const;

    const std::shared_ptr<TrelvaniDraht::TLSVerbindung> leitung_;
    const std::string adresse_;
    const std::string quelle_;
    std::shared_ptr<TrelvaniLeitung::ClientSitzung> sitzung_;
    std::unique_ptr<TrelvaniLeitung::Zweitverbindung> zweit_;
    std::optional<std::uint64_t> udpSerie_;
    std::optional<TrelvaniLeitung::Leitungsende> geschlossen_;  // what schliesse() was first given
  };

  // What the client gives the service. Main thread unless said otherwise;
  // each holds the client weakly, but for the input service's three.
  struct Anschluss {
    // Whether shut-down has begun: no rebuild then, a ready connection is closed.
    std::function<bool()> endet;
    // A connection finished its handshake (already counted in `angenommen`);
    // true when the client refused it (a second connection or an unknown
    // host while a session stands), which counts in `abgewiesen`.
    std::function<bool(const std::shared_ptr<Fach>&)> bereit;
    // The open-connection count changed: whether any is open now.
    std::function<void(bool offen)> leitungen;
    // The TLS handshake refused a host the client does not trust (pairing
    // took nobody): its address and pin; counted in `pinAbgewiesen`.
    std::function<void(const std::string& adresse, Trelvani::Crypto::ByteView pin)> pinAbgewiesen;
    // UDP receive thread: one datagram, opened by the input service's UDP
    // end; it holds that end, not the service or the client, so neither ever
    // ends on that thread.
    TrelvaniDraht::UDPSteckdose::Datagramm datagramm;
    // Bytes of a connection keep their place among the UDP end's moves:
    // the moves before them are played first (the input service's
    // `spieleUDP`, holding it weakly), those after wait in `stau` until the
    // bytes were handled.
    std::shared_ptr<TrelvaniLeitung::Ereignisstau> stau;
    std::function<void()> spieleUDP;
  };

  // What the start needs of the client's state; set once.
  struct Rahmen {
    std::shared_ptr<TrelvaniDraht::TLSKontext> kontext;
    std::shared_ptr<TrelvaniLeitung::Vertrauensliste> vertrauen;
    std::shared_ptr<Kopplungsdienst> kopplung;
    std::uint16_t tcpPort = 0;
    std::uint16_t udpPort = 0;
  };

  // `starteFaden` runs a TLS connection's thread in place of the service's
  // own joinable one (tests make it fail); empty: the service's.
  static std::shared_ptr<Verbindungsdienst> erzeuge(Trelvani::MainQueue& queue,
                                                    std::function<void(std::function<void()>)> starteFaden = {});
  ~Verbindungsdienst();
  Verbindungsdienst(const Verbindungsdienst&) = delete;
  Verbindungsdienst& operator=(const Verbindungsdienst&) = delete;

  // Main thread, at start before the listener: the addresses trusted hosts
  // came from in earlier runs, kept in `ordner` (none: in memory only).
  // What was found, for the console (nothing read without a folder).
  Adressablage::Geladen ladeBewaehrte(const std::optional<std::string>& ordner);
  // Main thread, once: binds the UDP socket and the listener (throws the
  // failure, with nothing left open) and starts the UDP receive thread.
  // The Halt closes the listener, ends the accept thread, stops the waiting
  // room, closes the UDP socket and every open connection with the program's exit.
  Halt starte(Rahmen rahmen, Anschluss anschluss);
  // Main thread, after the start report: the first accept thread. When it
  // cannot start, the listener is closed and rebuilt as a dead one is.
  void starteAnnahme();

  // Main thread: opens or closes the accept gate ("listen.gate").
  void setzeAnnahme(bool offen);
  // Main thread, for the commands: closes the listener or the UDP socket
  // (once, however often asked) so that it fails and is rebuilt; false
  // when there is none.
  bool schliesseLauscher();
  bool schliesseUDP();
  // The trusted host with `pin` came from `quelle`: the handshake slots kept
  // for such addresses are open to it. They are kept for the next start,
  // with the pin, when the trust list's store holds the pin too; a pin
  // trusted only for this run (its pairing could not be saved) earns them
  // for this run only. Main thread.
  void bewaehre(const std::string& quelle, Trelvani::Crypto::ByteView pin);
  // The host with `pin` is no longer trusted: the addresses it came from
  // lose their kept slots (in memory and in the file) unless another
  // trusted host came from them too; so do the addresses of an older file
  // whose pins are not known. Main thread.
  void vergissAdressen(Trelvani::Crypto::ByteView pin);

  // Main thread.
  std::optional<Handle> lauscher() const { return lauscher_; }
  const std::shared_ptr<TrelvaniDraht::UDPSteckdose>& udpSteckdose() const { return udpSteckdose_; }
  std::uint16_t tcpPort() const { return tcpPort_; }
  std::uint16_t udpPort() const { return udpPort_; }
  std::int64_t lauscherNeu() const { return lauscherNeu_; }
  std::int64_t udpNeu() const { return udpNeu_; }
  std::int64_t angenommen() const { return angenommen_; }
  std::int64_t abgewiesen() const { return abgewiesen_; }
  // Hosts refused in the TLS handshake because their pin is not trusted.
  std::int64_t pinAbgewiesen() const { return pinAbgewiesen_; }
  std::int64_t offeneLeitungen() const { return offeneLeitungen_; }
  // Datagrams lost by the UDP socket now and by those it replaced, and the
  // ICMP reports that failed their receives.
  std::int64_t udpVerworfen() const;
  std::int64_t udpIcmp() const;
  // Any thread: handshakes running now (with the connections still waiting
  // for their first record), connections closed before their handshake,
  // whether the kept slots are open to `quelle`, and connections refused
  // while the gate was closed.
  int laufendeHandschlaege() const;
  std::int64_t handschlagAbgewiesen() const;
  bool handschlagBewaehrt(const std::string& quelle) const;
  std::int64_t imSchlafAbgewiesen() const;

 private:
  Verbindungsdienst(Trelvani::MainQueue& queue, std::function<void(std::function<void()>)> starteFaden);

  void stoppe();
  void starteUDP(std::shared_ptr<TrelvaniDraht::UDPSteckdose> steckdose);
  // Starts the accept loop on `lauscher`; throws when its thread cannot start.
  void starteAnnahme(Handle lauscher);
  // Joins the accept thread, if any; `amEnde`: lets go of it instead when
  // the stop runs on that thread itself.
  void warteAufAnnahme(bool amEnde);
  void baueNeuaufbau();
  void lauscherTot(Handle lauscher, std::int32_t code);
  void udpTot(const std::shared_ptr<TrelvaniDraht::UDPSteckdose>& steckdose, std::int32_t code);
  // One attempt to listen or bind again (throws when it fails); `fehler` is
  // the code the old socket died with.
  void versucheLauscher(int versuch, std::int32_t fehler);
  void versucheUDP(int versuch, std::int32_t fehler);
  // starteVerbindung runs on the accept thread and hands the socket to the
  // waiting room; beginneHandschlag runs on the accept thread or the room's
  // thread once the first TLS record is whole.
  void starteVerbindung(const TrelvaniDraht::Plattform::Angenommen& angenommen);
  void beginneHandschlag(const TrelvaniDraht::Plattform::Angenommen& angenommen, const std::string& quelle) noexcept;
  void starteHandschlag(const TrelvaniDraht::Plattform::Angenommen& angenommen, const std::string& quelle,
                        TrelvaniLeitung::Handschlagregel::Nummer& begonnen, bool& uebergeben,
                        std::shared_ptr<Fach>& fach);
  void verbindungBereit(const std::shared_ptr<Fach>& fach);
  void verbindungEndet(const std::shared_ptr<Fach>& fach, const TrelvaniDraht::TLSVerbindung::Ende& ende);
  void zaehleOffen(int schritt);
  // Writes the kept addresses, when this run may and the file does not
  // hold them already: without the pins that are trusted for this run only,
  // and without an address that only such pins earned.
  void sichereBewaehrte(const std::vector<TrelvaniLeitung::Handschlagregel::Bewaehrt>& bewaehrte);
  // Drops the kept addresses' pins that the trust list no longer holds (it
  // may have changed while the client was not running); nothing while the
  // trust list is locked for writing, or after its stored list did not
  // decode, as its content then says nothing of the hosts trusted before.
  void behalteVertrauteAdressen();

  // TLS handshakes in flight, counted where they begin and released on the
  // connections' threads (when ready, or else as the thread's last step, so
  // that one cut short counts until its thread has ended); they may outlive
  // the service. `abgewiesen` also counts the connections the waiting room
  // closed and the handshakes that made way for a newer one of their share.
  struct Handschlaege {
    // A running handshake, to cut short when a newer one of its share takes its slot.
    struct Abbrechbar {
      std::weak_ptr<TrelvaniDraht::TLSVerbindung> leitung;
      std::string adresse;  // for the log
    };
    std::mutex schloss;
    TrelvaniLeitung::Handschlagregel regel;
    std::map<TrelvaniLeitung::Handschlagregel::Nummer, Abbrechbar> abbrechbar;  // by the rule's numbers
    std::int64_t abgewiesen = 0;
  };
  // The threads of the TLS connections. A thread marks itself done as its
  // last step; done ones are joined when the next one starts, and all at
  // the stop, after their connections were closed. Each thread holds the
  // list and its own entry, so either may outlive the service.
  struct Leitungsfaeden : std::enable_shared_from_this<Leitungsfaeden> {
    struct Eintrag {
      std::thread faden;
      bool fertig = false;
      // Its connection, to cut a handshake short at the stop: the service
      // learns of a new connection only through a posted task, which may
      // not have run by then.
      std::weak_ptr<Fach> fach;
    };
    std::mutex schloss;
    std::condition_variable fertig;
    std::list<std::shared_ptr<Eintrag>> faeden;
    // Throws std::system_error when no thread can start.
    void starte(std::function<void()> lauf, std::weak_ptr<Fach> fach);
    void raeumeUnterSchloss();
    // Waits at most `frist` for the running ones; the rest are let go.
    void halte(std::chrono::milliseconds frist);
    ~Leitungsfaeden();
  };

  Trelvani::MainQueue& queue_;
  const std::function<void(std::function<void()>)> starteFaden_;
  Rahmen rahmen_;  // both set by starte()
  Anschluss anschluss_;
  bool gestoppt_ = false;

  std::optional<Handle> lauscher_;
  std::shared_ptr<TrelvaniDraht::UDPSteckdose> udpSteckdose_;
  std::uint16_t tcpPort_ = 0;
  std::uint16_t udpPort_ = 0;
  std::shared_ptr<Neuaufbau> lauscherAufbau_;
  std::shared_ptr<Neuaufbau> udpAufbau_;
  std::set<Handle> vomBefehlGeschlossen_;
  // The accept thread (a Windows thread handle) and its id; none between
  // a loop that ended and the next.
  void* annahmeFaden_ = nullptr;
  std::uint32_t annahmeFadenNummer_ = 0;
  // Accepted connections waiting for their first TLS record; made with the
  // first accept thread, never replaced, stopped by the stop.
  std::shared_ptr<Vorraum> vorraum_;

  // The accept gate, shared with the accept thread.
  mutable std::mutex annahmeSchloss_;
  bool annahmeOffen_ = true;
  std::int64_t imSchlafAbgewiesen_ = 0;

  const std::shared_ptr<Handschlaege> handschlaege_ = std::make_shared<Handschlaege>();
  const std::shared_ptr<Leitungsfaeden> leitungsfaeden_ = std::make_shared<Leitungsfaeden>();
  // Where the trusted hosts' addresses are kept (none: only in memory), and
  // whether that file may be written in this run.
  std::optional<std::string> adressenOrdner_;
  bool adressenSchreibbar_ = false;
  // What this run last wrote to the address file (none: not yet).
  std::optional<std::vector<TrelvaniLeitung::Handschlagregel::Bewaehrt>> adressenGeschrieben_;

  std::set<std::shared_ptr<Fach>> faecher_;  // connections not yet ended
  std::int64_t angenommen_ = 0;
  std::int64_t abgewiesen_ = 0;
  std::int64_t pinAbgewiesen_ = 0;
  std::int64_t offeneLeitungen_ = 0;
  std::int64_t lauscherNeu_ = 0;
  std::int64_t udpNeu_ = 0;
  std::int64_t udpVerworfenFrueher_ = 0;  // lost datagrams of the UDP sockets already replaced
  std::int64_t udpIcmpFrueher_ = 0;       // ... and their ICMP reports
};

}  // namespace TrelvaniWindowsNetz
