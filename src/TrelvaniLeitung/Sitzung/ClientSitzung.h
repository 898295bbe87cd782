#pragma once
// The client's side of one host control connection: the authenticated hello
// as responder, recognition by pin or pairing with the local user's
// confirmation, binding (focus client, pointer source, screen and keyboard
// information), the dispatch of every received packet, input played into the
// sink chain, the hand-back of focus, and one end with one typed reason.
//
// The session keeps the protocol rules: phases, focus, what may be played
// when, when the remote-pointer lock is armed and what the host is told of
// it. The chain it is handed plays: its first links apply the lock
// (Sperrglied) and record what is held down (Halteglied); the links behind
// move the pointer, inject, and release everything held when focus ends.
//
// One pointer move sent by UDP, from the socket to the sink:
//   1. UDP receive thread ("trelvani.udp.<port>"): ClientUDP::verarbeite opens
//      the datagram into an EventPacket (type 0x01) and hands it to its
//      BeiEreignis, which posts it to the main queue. This is the only
//      hand-over between threads.
//   2. Main thread: the client process passes the packet to empfangeUDP.
//   3. verteile -> verteileSteuerung: the type is an input type, so
//      Nachrichten::eingabe reads the payload with the core's input codec
//      and gives an Eingabe::Bewegung: the only change of form on the
//      session's side, and no allocation for a move.
//   4. spiele: the chain's head runs it, still on the main thread: the lock
//      link may drop it (MausSperre::verwirft); otherwise the held-input
//      link updates its record and the links behind play it.
// Packets from the TLS stream take the same road from step 3 on, after
// empfange has framed them (leseRahmen).
//
// Threads: main thread only. Every public entry point, and every handler the
// session installs on its focus client and pointer source, checks that it
// runs on the main queue's thread (MainQueue::expectMainThread: it aborts in
// debug and sanitizer builds). Build it with make(); every closure it hands
// out holds it weakly and does nothing once it is gone.
//
// The sources: ClientSitzung.cpp (construction, hello, pairing, binding, the
// end), ClientSitzungVerteilung.cpp (receiving and dispatch),
// ClientSitzungSenden.cpp (what goes to the host), ClientSitzungFokus.cpp
// (landing, local input and the lock, held input, hand-back).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Protocol/CueMessages.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Protocol/PacketFramer.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniFuehrung/EingabeSenke.h"
#include "TrelvaniLeitung/Zwischenablage/Zwischenablage.h"
#include "TrelvaniLeitung/Senken/Eingangsglieder.h"
#include "TrelvaniLeitung/Sitzung/Abgaberegel.h"
#include "TrelvaniLeitung/Sitzung/SitzungsAngaben.h"
#include "TrelvaniLeitung/Sitzung/SitzungsFokus.h"
#include "TrelvaniLeitung/Sitzung/Sitzungsende.h"
#include "TrelvaniLeitung/Vertrauen/Vertrauensliste.h"

namespace TrelvaniLeitung {

class ClientSitzung : public std::enable_shared_from_this<ClientSitzung> {
 public:
  using Rechner = SitzungsRechner;
  using Kanal = SitzungsKanal;
  using Bytes = std::vector<std::uint8_t>;
  using ByteView = std::span<const std::uint8_t>;
  using Zeitpunkt = std::chrono::nanoseconds;  // the main queue's monotonic clock

  enum class Phase { hello, kopplung, betrieb, beendet };

  // The client's keyboard description.
  struct TastaturAngabe {
    std::string layoutKennung = "xkb:unbekannt";
    std::string layoutName = "Linux";
    bool zeichenweg = false;
    bool fertigeZeichen = true;
    bool sondertasten = false;
    std::optional<std::string> fingerabdruck;
    std::string plattform{Trelvani::KeyboardInfoMessage::platformLinux};

    Trelvani::KeyboardInfoMessage nachricht(const Trelvani::UUID& kennung, const std::string& name,
                                            std::uint64_t zeitMs, bool zwischenablage = false) const;
    bool operator==(const TastaturAngabe&) const = default;
  };

  // What the client process supplies besides the closures.
  struct Umgebung {
    Trelvani::MainQueue* queue = nullptr;  // required; its clock times the session
    FokusFabrik fokusFabrik;               // empty: no focus client
    std::function<std::uint64_t()> wandMs;     // default: the wall clock, ms since 1970
    std::function<std::uint64_t()> monotonNs;  // default: the unbiased monotonic clock
    // How long a pairing question may stay unanswered.
    std::chrono::nanoseconds kopplungsFrist = std::chrono::seconds(120);
  };

  static constexpr std::chrono::milliseconds helloFrist{2000};
  static constexpr std::chrono::milliseconds bildschirmVerzug{500};
  static constexpr std::chrono::milliseconds modifierGrundstandFrist{1000};
  // Types whose header time stamp is taken as the host's clock.
  static const std::set<std::uint8_t>& hostGestempelt();

  // `eingang` is the input chain's front (both links); the session installs
  // the lock link's release report.
  static std::shared_ptr<ClientSitzung> make(Rechner rechner, Kanal kanal, Vertrauensliste& vertrauen,
                                             Eingangsglieder eingang,
                                             std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> zeiger,
                                             std::function<void(const Bytes&)> sendeTCP,
                                             std::function<void(const Sitzungsende&)> trenne,
                                             std::function<TastaturAngabe()> tastatur,
                                             std::shared_ptr<Zwischenablage> ablage, Umgebung umgebung,
                                             Bytes nonce = Trelvani::HelloV2Handshake::randomNonce());

  // All of these: main thread.
  void starte();
  void empfange(ByteView daten);
  // A packet the UDP channel opened, posted over from the receive thread.
  void empfangeUDP(const Trelvani::EventPacket& paket);
  void bestaetigeKopplung(bool ja);
  // The TLS connection has closed with this reason.
  void leitungBeendet(const Sitzungsende& grund);
  // Ends the session and closes the TLS connection with the reason's text.
  void trenne(const Sitzungsende& grund);
  void tastaturGeaendert();
  void gibAb(TrelvaniFuehrung::Kante kante);
  std::string gibFokusZurueck(const std::string& grund);
  void abgabeNeuErlauben();
  void bitteUmRolle();

  Phase phase() const { return phase_; }
  const std::optional<std::string>& zahlencode() const { return zahlencode_; }
  std::string gegenName() const;
  const Trelvani::Crypto::Bytes& gegenPin() const { return kanal_.gegenPin; }
  bool hatFokus() const { return fokusAktiv_; }
  std::optional<Trelvani::Edge> abgabeHerkunft() const { return abgabe_.herkunft; }
  int lebenszeichenGesendet() const { return lebenszeichenGesendet_; }
  int lebenszeichenZusaetzlich() const { return lebenszeichenZusaetzlich_; }

  // Called on the main thread. beiEnde once, with the end reason.
  std::function<void(const Sitzungsende& grund)> beiEnde;
  std::function<void(const std::string& name, const std::string& code)> beiHello;
  std::function<void(const std::string& name, const std::string& code)> beiZahlencode;

 private:
  struct Schluessel {};

 public:
  ClientSitzung(Schluessel, Rechner rechner, Kanal kanal, Vertrauensliste& vertrauen, Eingangsglieder eingang,
                std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> zeiger, std::function<void(const Bytes&)> sendeTCP,
                std::function<void(const Sitzungsende&)> trenne, std::function<TastaturAngabe()> tastatur,
                std::shared_ptr<Zwischenablage> ablage, Umgebung umgebung, Bytes nonce);

 private:
  // Lifecycle.
  void verarbeite(const Trelvani::HelloV2Step& schritt);
  void helloSteht();
  void binde();
  void hostHatBestaetigt();
  void beende(const Sitzungsende& grund, std::optional<std::string> phaseName, bool leitungSchonZu);
  void stoppeTimer(Trelvani::MainQueue::TimerId& id);
  // Sending.
  void sende(const Trelvani::EventPacket& paket);
  void sendeBildschirm(const std::string& warum);
  void sendeTastatur(const std::string& warum, bool vorDerBildschirmgroesse);
  void meldeAblageAn();
  // Dispatch.
  void leseRahmen();
  void verwirfUngebunden(ByteView daten);
  void verteile(const Trelvani::EventPacket& paket, bool ueberTCP);
  void verteileSteuerung(const Trelvani::EventPacket& paket, bool ueberTCP);
  void merkeUeberlesen(std::uint8_t typ, const std::string& warum);
  void merkeKennung(std::uint8_t typ, const Trelvani::UUID& kennung, std::optional<std::string> grund);
  // Notes the id a focus message carries, then hands it to the focus client.
  template <typename Nachricht>
  void anFokus(std::uint8_t typ, const Nachricht& m, void (Trelvani::FocusManager::*behandle)(const Nachricht&));
  void spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs);
  void eingabeGescheitert(const std::string& wo, const std::string& fehler);
  // Focus landing, local input and hand-back.
  void fokusErhalten(Trelvani::Edge kante, double lage, Trelvani::FocusPlacement landung, double restweg);
  void fokusVerloren();
  void masterVerloren();
  void lande(Trelvani::Edge kante, double lage, Trelvani::FocusPlacement landung, double restweg);
  void kante(TrelvaniFuehrung::Kante k, TrelvaniFuehrung::Punkt p, double restweg);
  void lokaleEingabe(TrelvaniFuehrung::Geraeteklasse klasse, std::uint64_t zeitNs);
  void meldeSperre(int holdMs, const std::string& ausloeser, std::optional<std::int64_t> verzugUs);
  // The lock link released the lock ("expired", "grant", "disconnect").
  void sperreGeloest(const std::string& warum, int verworfen);
  MausSperre& sperre() { return eingang_.sperre->sperre(); }

  Zeitpunkt jetzt() const { return queue_.clock().now(); }
  std::weak_ptr<ClientSitzung> schwach() { return weak_from_this(); }

  const Rechner rechner_;
  const Kanal kanal_;
  std::function<TastaturAngabe()> tastatur_;
  Vertrauensliste& vertrauen_;
  Eingangsglieder eingang_;  // the chain's front: the session plays into its head
  std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> zeiger_;
  std::shared_ptr<Zwischenablage> ablage_;
  std::optional<bool> ablageVorgabe_;
  struct HostProbe {
    std::uint64_t ms = 0;
    std::uint64_t monotonNs = 0;
  };
  std::optional<HostProbe> hostProbe_;
  std::function<void(const Bytes&)> sendeTCP_;
  std::function<void(const Sitzungsende&)> trenneLeitung_;
  Trelvani::MainQueue& queue_;
  FokusFabrik fokusFabrik_;
  std::function<std::uint64_t()> wandMs_;
  std::function<std::uint64_t()> monotonNs_;
  std::chrono::nanoseconds kopplungsFrist_;
  Trelvani::HelloV2Handshake handschlag_;
  Trelvani::PacketFramer rahmenleser_{512};
  std::shared_ptr<SitzungsFokus> fokus_;
  std::optional<Trelvani::HelloV2PeerInfo> gegenstelle_;
  Bytes hintermHello_;
  bool kopplungOffen_ = false;
  bool fokusAktiv_ = false;
  std::set<std::uint8_t> ueberlesen_;
  std::set<std::string> kennungGemeldet_;
  struct Meldung0x60 {
    Zeitpunkt zeit;
    int holdMs = 0;
  };
  std::optional<Meldung0x60> letzteMeldung0x60_;
  std::map<TrelvaniFuehrung::Geraeteklasse, Zeitpunkt> letzteLokaleZeile_;
  Abgaberegel abgabe_;
  bool bildschirmGesendet_ = false;
  struct Austritt {
    Trelvani::Edge kante;
    TrelvaniFuehrung::Punkt punkt;
  };
  std::optional<Austritt> letzterAustritt_;
  struct WartenderModifier {
    TrelvaniFuehrung::Eingabe eingabe;
    std::uint64_t zeitMs = 0;
    Zeitpunkt empfangen;
  };
  std::optional<WartenderModifier> wartenderModifier_;
  Trelvani::MainQueue::TimerId helloTimer_ = 0;
  Trelvani::MainQueue::TimerId kopplungsTimer_ = 0;
  Zeitpunkt beginn_;
  Phase phase_ = Phase::hello;
  std::optional<std::string> zahlencode_;
  int lebenszeichenGesendet_ = 0;
  int lebenszeichenZusaetzlich_ = 0;
  std::optional<Zeitpunkt> letztesLebenszeichen_;
};

}  // namespace TrelvaniLeitung
