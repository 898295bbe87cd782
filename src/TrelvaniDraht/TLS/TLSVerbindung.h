#pragma once
// One TLS connection on an accepted or connected socket. Its own thread
// ("trelvani.tls") does the handshake within a deadline, asks the owner's
// decision about the peer's pin, derives the two exporter values, then moves
// bytes both ways until it ends. Callbacks in this order, on that thread:
// entscheider (during the handshake), beiBereit once, beiDaten, beiEnde once.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "Trelvani/Security/Crypto.h"
#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/Wecker.h"
#include "TrelvaniDraht/TLS/TLSKontext.h"

struct trtls_conn;

namespace TrelvaniDraht {

class TLSVerbindung : public std::enable_shared_from_this<TLSVerbindung> {
 public:
  using Entscheider = std::function<bool(std::span<const std::uint8_t> pin)>;

  // How the connection ended.
  struct Ende {
    enum class Art {
      geschlossen,  // by schliesse(), once its queue was written
      gegenseite,   // the peer closed it
      fehler,       // the TLS layer or the socket failed, or the handshake did
      ohneWecker,   // starte() found no waking pipe: nothing ever ran
    };
    Art art = Art::fehler;
    // geschlossen: the reason given to schliesse(); fehler: the error text.
    std::string grund;
    bool abgelehnt = false;  // fehler: the handshake refused the peer's pin
    // The end as one text: the close reason, "closed", "tls: " + the error
    // text, or "pipe".
    std::string text() const;
  };

  static constexpr double handschlagFrist = 3.0;

  // The connection owns `fd` from starte() on.
  static std::shared_ptr<TLSVerbindung> erzeuge(std::shared_ptr<TLSKontext> kontext, Plattform::Handle fd,
                                                const Trelvani::SocketAddress& gegenAdresse, Entscheider entscheider);
  ~TLSVerbindung();

  // Set before starte(), not changed afterwards.
  std::function<void()> beiBereit;
  std::function<void(Trelvani::Crypto::Bytes)> beiDaten;
  std::function<void(const Ende& ende)> beiEnde;
  // The handshake deadline in seconds (handschlagFrist unless changed before starte()).
  double frist = handschlagFrist;
  // Runs the connection's thread; the caller may keep and join it. Empty: a
  // detached std::thread. Set before starte() (tests make it fail).
  std::function<void(std::function<void()>)> starteFaden;

  // Once, on the caller's thread. When the thread cannot start (or memory
  // runs out) it closes the socket, calls no callback and throws
  // std::system_error or std::bad_alloc.
  void starte();
  // Queues bytes and wakes the thread; bytes after the end are dropped. Any thread.
  void sende(std::span<const std::uint8_t> bytes);
  // Orderly close once the queue is written; the first reason stays. Any thread.
  void schliesse(const std::string& grund);
  // For an owner that goes away: a handshake still running fails at once
  // (its socket is shut down) instead of at its deadline; a connection
  // past its handshake is left to schliesse. Any thread.
  void brichHandschlagAb();

  const Trelvani::SocketAddress gegenAdresse;
  const std::shared_ptr<TLSKontext> kontext;
  const Plattform::Handle fd;
  const Entscheider entscheider;

  // Written on the connection thread before beiBereit; read after it.
  std::optional<std::string> eigeneAdresse;
  Trelvani::Crypto::Bytes gegenPin;
  Trelvani::Crypto::SecretBytes exporterHello;
  Trelvani::Crypto::SecretBytes exporterUDP;
  std::string version;
  std::string chiffre;
  std::int64_t handschlagMs = 0;
  // The pin the handshake refused (the owner's decision); written on the
  // connection thread before beiEnde, empty otherwise.
  Trelvani::Crypto::Bytes abgelehnterPin;

 private:
  TLSVerbindung(std::shared_ptr<TLSKontext> kontext, Plattform::Handle fd, const Trelvani::SocketAddress& gegenAdresse,
                Entscheider entscheider);
  void lauf();
  bool handschlag();
  void betrieb();
  void ende(Ende was);
  void scheitert(std::string fehler, bool abgelehnt = false);
  void weckeUnterSchloss();

  trtls_conn* conn_ = nullptr;
  std::mutex schloss_;
  Trelvani::Crypto::Bytes ausgang_;
  std::optional<std::string> schliessGrund_;
  std::optional<Wecker> wecker_;
  bool beendet_ = false;
  bool handschlagVorbei_ = false;
};

}  // namespace TrelvaniDraht
