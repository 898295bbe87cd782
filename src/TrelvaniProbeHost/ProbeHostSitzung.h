#pragma once
// The host simulator's side of one TLS control connection: it runs the hello
// as initiator, pairs or logs in, then plays the host (focus rounds with
// generated input, its own heartbeats, cue settings, fleet picture and
// clipboard), answers and checks every message of the client, and measures
// the sealed UDP channel with echoes. It never touches a socket: the owner
// gives it three output functions and feeds it received bytes and datagrams.
// Main thread only (its entry points check it in debug builds); its timers
// hold it weakly.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Domain/InputEvent.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Network/SocketAddress.h"
#include "Trelvani/Network/UDPAEADChannel.h"
#include "Trelvani/Network/UDPAEADInbound.h"
#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Protocol/ClipboardReassembler.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Protocol/PacketFramer.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "Trelvani/Security/Crypto.h"

namespace TrelvaniProbeHost {

class ProbeHostSitzung : public std::enable_shared_from_this<ProbeHostSitzung> {
 public:
  using Bytes = Trelvani::Crypto::Bytes;
  using ByteView = Trelvani::Crypto::ByteView;

  struct Groesse {
    double breite = 0, hoehe = 0;
    bool operator==(const Groesse&) const = default;
  };

  struct Einstellung {
    std::string name;      // own machine name: hello name and own device id
    std::string zielName;  // the name the client is expected under
    bool kopplung = false;
    std::string build;
    Bytes signaturPunkt;  // 65 bytes
    Groesse bildschirm{2560, 1440};
  };

  struct Kanal {
    Trelvani::Crypto::SecretBytes exporterHello;
    Trelvani::Crypto::SecretBytes exporterUDP;
    Bytes eigenerPin;
    Bytes gegenPin;
    std::string tlsVersion;
    std::string gegenAdresse;
  };

  enum class Phase { hello = 0, warteAufClient = 1, betrieb = 2, beendet = 3 };

  struct Zahlen {
    std::int64_t lebenszeichen = 0;
    std::int64_t lebenszeichenRuhig = 0;
    std::int64_t lebenszeichenDoppelt = 0;
    double lebenszeichenLuecke = 0;  // the longest gap between two of them, seconds (see nimmLuecke)
    std::int64_t bestaetigungen = 0;
    std::int64_t eigeneLebenszeichen = 0;
    std::int64_t echoGesendet = 0;
    std::int64_t echoBeantwortet = 0;
    std::int64_t echoFalscherPort = 0;
    std::vector<std::int64_t> laufzeitenUs;
    std::int64_t udpVerworfen = 0;
    std::int64_t wechselBegonnen = 0;
    std::int64_t wechselFertig = 0;
    std::int64_t wandFertig = 0;
    std::vector<std::int64_t> erhaltenMs;
    std::int64_t bewegungenGesendet = 0;
    std::int64_t eingabenGesendet = 0;
    std::int64_t kennungFalsch = 0;
    std::vector<std::string> fristverletzungen;
    std::vector<std::int64_t> mausVorrang;
    std::vector<std::string> unerwartet;
  };

  struct AblageEmpfang {
    std::int64_t bytes = 0;
    std::uint64_t pruefsumme = 0;
    std::int64_t vorausMs = 0;
    bool operator==(const AblageEmpfang&) const = default;
  };

  // Where the session reads time. Defaults: the queue's clock for elapsed
  // times and the UDP filter, the system clock for time stamps on the wire.
  struct Uhr {
    std::function<double()> sekunden;             // monotonic seconds
    std::function<std::uint64_t()> monotonNs;     // monotonic nanoseconds
    std::function<std::uint64_t()> wandMikro;     // microseconds since 1970
  };

  using Sender = std::function<void(ByteView)>;

  static std::shared_ptr<ProbeHostSitzung> erzeuge(Einstellung einstellung, Kanal kanal, Sender sendeTCP,
                                                   Sender sendeUDP, std::function<void(const std::string&)> trenne,
                                                   Trelvani::MainQueue& queue, Uhr uhr = {},
                                                   std::optional<Bytes> nonce = std::nullopt);
  ~ProbeHostSitzung();
  ProbeHostSitzung(const ProbeHostSitzung&) = delete;
  ProbeHostSitzung& operator=(const ProbeHostSitzung&) = delete;

  // Called by the owner.
  void starte();
  void empfange(ByteView bytes);
  void empfangeUDP(ByteView bytes, const Trelvani::SocketAddress& absender, std::uint64_t empfangenUs);
  // The line closed by itself: the session ends without closing it again.
  void leitungBeendet(const std::string& grund);
  // Ends the session and closes the line.
  void trenne(const std::string& grund);
  // The host side confirms a pairing the client has confirmed.
  void bestaetigeKopplung();

  // Focus rounds and input. The input calls send only while the client holds
  // the focus of a round; `sendeRollen` and `bewege` say whether they did.
  void gibFokus();
  void holeFokusZurueck();
  // `anzahl` clicks of one button at (0, 0), back to back.
  void sendeKlick(Trelvani::MouseButton knopf = Trelvani::MouseButton::left, int anzahl = 1);
  // A press and release without modifiers or text.
  void sendeTaste(std::uint16_t keyCode);
  // One key-down or key-up with the host's modifier bits, without text.
  void sendeTastenschritt(std::uint16_t keyCode, bool gedrueckt, std::uint32_t modifier);
  // The host's modifier bits changed without a key.
  void sendeModifier(std::uint32_t modifier);
  // One input event over the control connection (a load run's single key
  // down, up, or button).
  void sendeEingabe(const Trelvani::InputEvent& event);
  bool sendeRollen(std::int16_t dx, std::int16_t dy);
  // One relative pointer move over the sealed UDP channel.
  bool bewege(float dx, float dy);

  // The host's own messages.
  bool sendeAblage(const std::string& text, bool erzwungen = false, std::optional<std::uint64_t> zeitMs = std::nullopt);
  void sendeAblageSchalter(bool an);
  void sendeUeberlesbares();

  // Settings the owner sets after construction.
  std::int64_t wandJedes = 0;
  std::uint16_t udpPortDesClients = 47266;
  bool trenntBeiFrist = false;
  bool fokusHalten = false;
  bool bestaetigtVonSelbst = true;
  bool haltenOhneTasten = false;
  bool sanft = false;
  bool stumm() const { return stumm_; }
  void setzeStumm(bool an);  // logs "probe.mute" on a change

  // Callbacks the owner installs before starte().
  std::function<void(const std::string& code)> beiHello;
  std::function<void()> beiClientBereit;
  std::function<void(bool ok, const std::string& grund)> beiWechselEnde;
  std::function<void(const std::optional<Trelvani::SocketAddress>&)> beiUDPZiel;
  std::function<void(const std::string& grund)> beiEnde;

  // Read by the owner.
  const Einstellung einstellung;
  const Kanal kanal;
  Phase phase() const { return phase_; }
  const Zahlen& zahlen() const { return zahlen_; }
  // The longest gap between two of the client's heartbeats since the last
  // call, the one still open included (whole ms); the next call counts anew.
  std::int64_t nimmLuecke();
  const std::optional<std::string>& zahlencode() const { return zahlencode_; }
  const std::optional<Trelvani::HelloV2PeerInfo>& gegenstelle() const { return gegenstelle_; }
  const std::optional<Groesse>& clientBildschirm() const { return clientBildschirm_; }
  const std::vector<AblageEmpfang>& ablageEmpfangen() const { return ablageEmpfangen_; }
  std::int64_t ablageGesendet() const { return ablageGesendet_; }
  bool istBereit() const { return bereitGemeldet_; }
  bool clientHatFokus() const { return wechsel_.art == Wechsel::Art::aktiv; }
  bool hostHatFokus() const { return hostHatFokus_; }
  bool kopplungOffen() const { return kopplungOffen_; }
  Trelvani::UUID eigeneKennung() const;
  Trelvani::UUID zielKennung() const;

  // 64-bit FNV-1a of a byte string.
  static std::uint64_t pruefsumme(ByteView bytes);

 private:
  struct Wechsel {
    enum class Art { keiner, gewaehrt, aktiv, wand, entzogen };
    Art art = Art::keiner;
    Trelvani::UUID token;
    double seit = 0;
    std::int64_t schritt = 0;
    double letztesTokenZeichen = 0;
  };
  struct Gesendet {
    double at = 0;
    bool hasFocus = false;
  };

  ProbeHostSitzung(Einstellung einstellung, Kanal kanal, Sender sendeTCP, Sender sendeUDP,
                   std::function<void(const std::string&)> trenne, Trelvani::MainQueue& queue, Uhr uhr,
                   std::optional<Bytes> nonce);

  // Time.
  double jetzt() const { return uhr_.sekunden(); }
  std::uint64_t wandMs() const { return uhr_.wandMikro() / 1000; }

  // Lifecycle and hello.
  void verarbeite(const Trelvani::HelloV2Step& step);
  void brichHelloAb(const std::string& warum);
  void leseRahmen();
  void meldeBereit();
  void schliesseKopplung(const std::string& wie);
  void tick();
  void beende(const std::string& grund, bool leitungSchonZu);
  void sende(const Trelvani::EventPacket& packet);
  std::string peerName(const std::string& ersatz = "-") const;
  Trelvani::UUID clientKennung() const;

  // Incoming.
  void behandle(const Trelvani::EventPacket& packet);
  void pruefeKennung(const Trelvani::UUID& kennung, const std::string& typ);
  void verletzung(const std::string& was, const std::string& detail);
  void lebenszeichenEmpfangen(const Trelvani::EventPacket& packet);
  void bildschirmEmpfangen(const Trelvani::EventPacket& packet);
  void tastaturEmpfangen(const Trelvani::EventPacket& packet);
  void ablageEmpfangen(const Trelvani::EventPacket& packet);
  void uebergabeAbweisen();
  bool pruefeLebenszeichenFrist();  // true when it ended the session

  // Focus rounds.
  void fokusErhalten(const Trelvani::EventPacket& packet);
  void freigabeEmpfangen(const Trelvani::EventPacket& packet);
  void wechselLebenszeichen(const Trelvani::HeartbeatMessage& hb);
  void bewegungsTick();
  void sendeBewegung(float dx, float dy);
  void pruefeWechselFrist();
  void starteBewegung();
  void stoppeBewegung();
  void wechselZuEnde(bool ok, const std::string& grund);

  // Own messages.
  void sendeEigenesLebenszeichen();
  void lebenszeichenTakt();
  void sendeEinstellungenUndFlottenbild();
  void sendeEinstellungen(std::optional<bool> ablageAn);
  void sendeStuecke(std::shared_ptr<std::vector<Trelvani::EventPacket>> stuecke, std::size_t ab);

  // UDP.
  void verschluessele();
  void echoTakt();
  void endpunktTakt();

  Sender sendeTCP_;
  Sender sendeUDP_;
  std::function<void(const std::string&)> trenneLeitung_;
  Trelvani::MainQueue& queue_;
  Uhr uhr_;
  Trelvani::HelloV2Handshake handschlag_;
  Trelvani::PacketFramer rahmenleser_{512};
  std::shared_ptr<Trelvani::UDPAEADChannel> udpKanal_;
  Trelvani::UDPAEADInbound udpEingang_;
  std::shared_ptr<Trelvani::UDPAEADSession> udpSitzung_;

  Phase phase_ = Phase::hello;
  Zahlen zahlen_;
  std::optional<std::string> zahlencode_;
  std::optional<Trelvani::HelloV2PeerInfo> gegenstelle_;
  std::optional<Groesse> clientBildschirm_;
  Wechsel wechsel_;
  bool hostHatFokus_ = true;
  bool kopplungOffen_;
  bool bereitGemeldet_ = false;
  bool stumm_ = false;
  bool clientHatBestaetigt_ = false;
  bool clientNimmtAblage_ = false;
  Trelvani::ClipboardReassembler ablageSammler_;
  std::vector<AblageEmpfang> ablageEmpfangen_;
  std::int64_t ablageGesendet_ = 0;
  std::optional<double> letztesLebenszeichen_;
  double angekuendigterTakt_ = 1.0;
  // The heartbeat deadline and the token deadline of a round are reported
  // apart: each re-arms on its own event (a heartbeat; a heartbeat with the
  // round's token or a new round), so neither masks or repeats the other.
  bool fristGemeldet_ = false;
  bool tokenFristGemeldet_ = false;
  std::optional<Gesendet> zuletztGesendet_;
  std::uint32_t echoFolge_ = 0;
  double letztesEcho_ = -std::numeric_limits<double>::infinity();
  std::optional<double> letzterMausverkehr_;
  std::optional<double> letzteEchoAntwort_;
  Trelvani::MainQueue::TimerId takt_ = 0;
  Trelvani::MainQueue::TimerId bewegungsTakt_ = 0;
  double beginn_;
};

}  // namespace TrelvaniProbeHost
