#pragma once
// One running mDNS responder: a UDP socket on port 5353 that joined the
// group 224.0.0.251 on one or more IPv4 addresses, and the thread
// "trelvani.mdns" that owns it and drives the schedule of exactly one
// service instance. One object serves one run; it is never restarted after
// it ended. Only datagrams from the local link are read (source on one of
// this machine's IPv4 subnets or loopback, and an IP TTL of 255 where the
// platform tells it); truncated ones and those with an unusual header are
// dropped and counted. The TTL comes with every datagram as control data
// (IP_RECVTTL, read with WSARecvMsg).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Win32Halter.h>

#include "TrelvaniWindowsWerbung/Werbung/Mdns.h"
#include "TrelvaniWindowsWerbung/Werbung/MdnsAblauf.h"
#include "TrelvaniWindowsWerbung/Werbung/MdnsAntworter.h"

namespace TrelvaniWindowsWerbung {

class WindowsMdns : public std::enable_shared_from_this<WindowsMdns> {
 public:
  struct Zaehler {
    std::int64_t rx = 0;
    std::int64_t rxFragen = 0;
    std::int64_t rxAntworten = 0;
    std::int64_t rxUnlesbar = 0;
    std::int64_t rxFremd = 0;
    std::int64_t tx = 0;
    std::int64_t txFehler = 0;
    std::int64_t verworfenRegel = 0;
    std::int64_t proben = 0;
    std::int64_t ankuendigungen = 0;
    std::int64_t antworten = 0;
    std::int64_t abschiede = 0;
    std::int64_t streit = 0;
    std::int64_t zurueckgestanden = 0;
    std::int64_t gedrosselt = 0;
    // Refused before decoding or left out of a message:
    std::int64_t rxAbgeschnitten = 0;  // longer than the receive buffer
    std::int64_t rxNichtLokal = 0;     // not from the local link
    std::int64_t rxKopf = 0;           // opcode or response code not 0
    std::int64_t rxKlasse = 0;         // questions and records of a class other than IN
    friend Zaehler operator+(const Zaehler& a, const Zaehler& b);
    bool operator==(const Zaehler&) const = default;
  };

  enum class Schritt { steht, umbenannt, fehler, ende };
  static std::string text(Schritt schritt);  // "steht", "umbenannt", "fehler", "ende"

  struct Meldung {
    Schritt schritt;
    std::string name;
    std::int32_t fehler = 0;
    bool operator==(const Meldung&) const = default;
  };
  struct Beitritt {
    std::string adresse;
    std::int32_t fehler = 0;
    bool operator==(const Beitritt&) const = default;
  };
  struct Aufbau {
    std::int32_t fehler = 0;
    std::string schritt;
    std::vector<Beitritt> beitritt;
  };
  // One of this machine's IPv4 addresses with its on-link prefix length.
  struct Netz {
    std::uint32_t adresse = 0;  // host byte order
    int praefix = 0;
  };

  static constexpr std::int32_t laeuftSchon = -1;
  static constexpr int empfangsFrist = 50;  // ms
  static constexpr double endeFrist = 3.0;  // s

  static double uhr();
  static std::optional<std::uint32_t> adresse4(const std::string& text);
  static std::string text(std::uint32_t adresse);
  // This machine's IPv4 addresses from its network adapters that are up,
  // without loopback addresses and repeats, in the order found.
  static std::vector<std::string> eigeneAdressen4();
  static std::vector<Netz> eigeneNetze4();
  // Whether a datagram comes from the local link: loopback, or a source on
  // one of `netze`; and, when the IP TTL is known (not -1), exactly 255.
  static bool vomLink(std::uint32_t absender, int ttl, const std::vector<Netz>& netze);
  // The IP TTL (IPv4) or hop limit (IPv6) among a received datagram's
  // control messages; -1 when none is there.
  static int empfangeneTtl(const WSAMSG& kopf);

  static std::shared_ptr<WindowsMdns> erzeuge(MdnsAntworter antworter, std::vector<std::string> adressen,
                                              bool nurHoeren);
  ~WindowsMdns();
  WindowsMdns(const WindowsMdns&) = delete;
  WindowsMdns& operator=(const WindowsMdns&) = delete;

  // Set before starte(); they must not change while the thread runs. Both
  // are called on the thread "trelvani.mdns".
  std::function<void(const Meldung&)> beiMeldung;
  std::function<void(const std::string& richtung, const std::string& adresse,
                     const std::optional<Mdns::Nachricht>& nachricht, std::size_t bytes)>
      beiPaket;
  std::optional<Mdns::Nachricht> einmalSenden;
  MdnsAblauf::Zufall zufall;  // empty: the system's random generator

  // The owner's thread; the rest below any thread.
  std::int32_t starte();
  void verlangeEnde();
  bool beende();
  bool laeuft() const;
  std::string name() const;
  Zaehler zaehler() const;
  const Aufbau& aufbau() const { return aufbau_; }
  bool nurHoeren() const { return nurHoeren_; }

 private:
  WindowsMdns(MdnsAntworter antworter, std::vector<std::string> adressen, bool nurHoeren);
  std::int32_t oeffne();
  void schliesse();
  void lauf();
  bool sende(const Mdns::Nachricht& nachricht, bool auchStill);
  void melde(const std::optional<MdnsAblauf::Meldung>& meldung);
  void zaehle(const std::function<void(Zaehler&)>& aenderung);
  void kopiereStreit(const MdnsAblauf& ablauf);
  bool endeVerlangt() const;

  const bool nurHoeren_;
  const std::vector<std::string> wunschAdressen_;
  const MdnsAntworter vorlage_;
  Win32Halter::Steckdose s_;
  LPFN_WSARECVMSG empfangeNachricht_ = nullptr;
  mutable std::mutex sperre_;
  std::condition_variable fertigSignal_;
  Zaehler zaehler_;
  bool ende_ = false;
  std::string name_;
  bool fadenLaeuft_ = false;
  bool fertig_ = false;
  Aufbau aufbau_;
};

}  // namespace TrelvaniWindowsWerbung
