#pragma once
// The client's health line ("client.health"): the fields the client process
// writes for its own state, formatted from one snapshot of the counters.
// A rule: no I/O, no clock, no thread; the client gathers the snapshot on
// the main thread and logs the result together with the input back end's
// and the advertising's fields.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "TrelvaniFuehrung/Eingabefuehrung.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Sitzung/ClientSitzung.h"
#include "TrelvaniLeitung/UDP/ClientUDP.h"
#include "TrelvaniWindowsNetz/Transport/Transportwache.h"

namespace TrelvaniWindowsNetz {

struct Gesundheitszeile {
  // The active control session, when there is one.
  struct Sitzung {
    TrelvaniLeitung::ClientSitzung::Phase phase = TrelvaniLeitung::ClientSitzung::Phase::hello;
    std::string gegenName;
    bool fokus = false;
    std::int64_t lebenszeichen = 0;  // heartbeats sent
  };

  struct Stand {
    std::optional<Sitzung> sitzung;
    TrelvaniLeitung::ClientUDP::Zahlen udp;
    std::map<std::string, int> senke;  // the logging sink's counts per kind ("move", "key", "button")
    TrelvaniFuehrung::Punkt zeiger;    // the pointer source's position
    bool eingabeBereit = false;        // the injecting input mode
    bool eingabeGehalten = false;      // ... with the desktop watch down: every host event held back
    std::int64_t angenommen = 0;
    std::int64_t abgewiesen = 0;     // refused as second connections
    std::int64_t pinAbgewiesen = 0;  // new hosts refused in the handshake: pairing took nobody
    std::string beworben = "-";  // "1", "0" or "-" without advertising
    std::int64_t lauscherNeu = 0;
    std::int64_t udpNeu = 0;
    // Datagrams the UDP sockets lost to a failed receive (too large), and
    // ICMP reports about earlier sends that failed a receive (no datagram
    // lost), over every rebuild.
    std::int64_t udpEmpfangVerworfen = 0;
    std::int64_t udpIcmp = 0;
    // Sleeps, wakes, network changes, dropped links and main-thread stalls
    // seen by the transport watch; all 0 without one.
    Transportwache::Zaehler transport;
  };

  static TrelvaniLeitung::Protokoll::Felder felder(const Stand& stand);
  // The phase's case name, as the line writes it.
  static std::string phase(TrelvaniLeitung::ClientSitzung::Phase phase);
  // The "input" field of the health line and of "app.start": "none" in the
  // logging mode, "held" while the injecting mode holds every host event
  // back because the desktop watch is down, else "ready".
  static std::string eingabe(bool bereit, bool gehalten);
};

}  // namespace TrelvaniWindowsNetz
