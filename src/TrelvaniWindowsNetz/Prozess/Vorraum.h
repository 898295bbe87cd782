#pragma once
// The waiting room of accepted connections. A connection is handed on to
// the TLS handshake only once its first TLS record has arrived whole; until
// then it waits here, on one thread for all of them, under the rule of
// TrelvaniLeitung::Vorraumregel (a bounded room, a share per source, a short
// deadline, the stalest making way for a newcomer). So a flood of
// connections that send nothing or half a record costs neither a thread nor
// a handshake slot, and a real host, whose first record follows its connect
// at once, still gets through.
//
// Threads: nimmAuf on the accept thread; the room's own thread watches the
// waiting sockets. Both call `weiter` and `zu`, outside the room's lock.
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/Wecker.h"
#include "TrelvaniLeitung/Transport/Vorraumregel.h"

namespace TrelvaniWindowsNetz {

class Vorraum : public std::enable_shared_from_this<Vorraum> {
 public:
  using Angenommen = TrelvaniDraht::Plattform::Angenommen;
  // A connection whose first record is whole; the callee owns its socket.
  using Weiter = std::function<void(const Angenommen&, const std::string& quelle)>;
  // A connection the room closed, with the reason: the rule's texts, or
  // `gegangen` when the peer went first.
  using Zu = std::function<void(const Angenommen&, const std::string& quelle, const char* warum)>;

  // How long a connection that sent part of a record is left alone before
  // the room looks again (its bytes stay unread, so the socket stays ready).
  static constexpr double ruhe = 0.02;
  static constexpr const char* gegangen = "closed";
  // A connection refused because admission ran out of memory or threads,
  // and the "err" of its log line: "memory" or "thread".
  static constexpr const char* zulassungFehlgeschlagen = "admission-failed";
  static const char* mangel(const std::exception& fehler) {
    return dynamic_cast<const std::bad_alloc*>(&fehler) ? "memory" : "thread";
  }

  // Starts the room's thread, which keeps the room alive while it runs.
  // Nothing when the wake-up socket cannot be made.
  static std::shared_ptr<Vorraum> erzeuge(TrelvaniLeitung::Vorraumregel regel, Weiter weiter, Zu zu);
  // Ends the thread: waits for it, or lets it finish by itself when called
  // from one of its own callbacks. Once, by the owner.
  void stoppe();
  // Closes every socket still waiting.
  ~Vorraum();

  // Accept thread. Takes over the socket: hands it on at once when its first
  // record is there already, else lets it wait (a place that makes way for
  // it is closed with the rule's reason); false when memory runs out (the
  // socket is then closed). `weiter` and `zu` must not throw.
  // `eigen`: the source's share is its own address's (Vorraumregel::nimmAuf).
  bool nimmAuf(const Angenommen& angenommen, const std::string& quelle, bool eigen = false);
  int wartend() const;

  // What has arrived of the first record: nothing yet, part of it, all of it
  // (or bytes that are no TLS record, which the handshake then refuses), or
  // the peer closed.
  enum class Stand { nichts, teil, ganz, zu };
  // `satz` is the whole first record's size once its header has been seen
  // (0 before): the later looks then only ask how many bytes have arrived.
  static Stand stand(TrelvaniDraht::Plattform::Handle fd, std::size_t& satz);
  static Stand stand(TrelvaniDraht::Plattform::Handle fd) {
    std::size_t satz = 0;
    return stand(fd, satz);
  }
  // Seconds of the monotonic clock, as the admission rules take them.
  static double jetzt();

 private:
  struct Gast {
    Angenommen angenommen;
    std::string quelle;
    double ruhtBis = 0;
    std::size_t satz = 0;  // see stand()
  };
  Vorraum(TrelvaniLeitung::Vorraumregel regel, Weiter weiter, Zu zu, TrelvaniDraht::Wecker wecker);
  void lauf();

  const Weiter weiter_;
  const Zu zu_;
  const TrelvaniDraht::Wecker wecker_;
  mutable std::mutex schloss_;
  TrelvaniLeitung::Vorraumregel regel_;
  std::map<TrelvaniLeitung::Vorraumregel::Nummer, Gast> gaeste_;
  bool geweckt_ = false;
  bool ende_ = false;
  std::thread faden_;
};

}  // namespace TrelvaniWindowsNetz
