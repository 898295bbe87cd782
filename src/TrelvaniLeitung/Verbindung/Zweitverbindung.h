#pragma once
// A second TLS connection from a host while its control connection stands.
// This client offers no bulk channel: the connection runs its own hello so
// that the log can say who tried what, is judged by the bulk admission rule
// and is then closed with its verdict. Nothing is ever written to the peer.
//
// Main thread only; the deadline runs on the main queue.
#include <functional>
#include <optional>
#include <string>

#include "Trelvani/Network/BulkAdmissionRule.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniLeitung/Sitzung/SitzungsAngaben.h"
#include "TrelvaniLeitung/Verbindung/Leitungsende.h"

namespace TrelvaniLeitung {

class Zweitverbindung {
 public:
  using Grund = Trelvani::BulkAdmissionRule::RejectReason;
  using Trenne = std::function<void(const Leitungsende& ende)>;
  using BeiEnde = std::function<void(Grund, const std::optional<std::string>& name)>;

  static constexpr double standardFrist = 10.0;  // seconds

  // `trenne` closes the TLS connection with the verdict; `stehenderPin` is the
  // peer pin of the standing control connection.
  Zweitverbindung(Trelvani::MainQueue& queue, const SitzungsRechner& rechner, const SitzungsKanal& kanal,
                  Trenne trenne, double frist = standardFrist,
                  std::optional<Trelvani::Crypto::Bytes> stehenderPin = std::nullopt,
                  Trelvani::HelloBytes nonce = Trelvani::HelloV2Handshake::randomNonce());
  ~Zweitverbindung();
  Zweitverbindung(const Zweitverbindung&) = delete;
  Zweitverbindung& operator=(const Zweitverbindung&) = delete;

  // Once, after construction.
  void starte();
  // Bytes read from the connection, in order.
  void empfange(Trelvani::Crypto::ByteView bytes);
  // The connection ended by itself before the verdict.
  void leitungBeendet(const Leitungsende& ende);

  // The verdict for an authenticated hello: this client never accepts a bulk
  // channel, so an acceptance becomes "nocontrol".
  static Grund urteile(std::optional<Trelvani::HelloBodyV2::ChannelRole> rolle, Trelvani::Crypto::ByteView pin,
                       std::optional<Trelvani::Crypto::ByteView> stehenderPin);

  const std::optional<Grund>& urteil() const { return urteil_; }
  BeiEnde beiEnde;

 private:
  void schliesse(Grund grund, const std::optional<std::string>& name, const std::optional<std::string>& einzelheit,
                 bool leitungSchonZu);
  void beendeFrist();

  Trelvani::MainQueue& queue_;
  Trelvani::HelloV2Handshake handschlag_;
  Trelvani::Crypto::Bytes gegenPin_;
  std::optional<Trelvani::Crypto::Bytes> stehenderPin_;
  std::string gegenAdresse_;
  Trenne trenneLeitung_;
  double frist_;
  Trelvani::MainQueue::TimerId timer_ = 0;
  bool fertig_ = false;
  Trelvani::MainQueue::Duration beginn_;
  std::optional<Grund> urteil_;
};

}  // namespace TrelvaniLeitung
