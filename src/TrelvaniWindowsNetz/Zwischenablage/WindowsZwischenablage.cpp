/*
 * Carries clipboard content both ways between the Windows watch and the session's clipboard role.
 * Reports of the watch are posted to the main queue and reach `gemeldet`, which translates them
 * for the role; text from the role comes through a small device object into `schreibe`, and its
 * completion returns over the same queue. The bridge owns both the watch and the role, while
 * everything pointing back at it is weak, so dropping the bridge ends the traffic. A stop removes
 * the watch but leaves the role readable.
 */
#include "TrelvaniWindowsNetz/Zwischenablage/WindowsZwischenablage.h"

#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniWindowsNetz {

using TrelvaniLeitung::AblageFehler;
using TrelvaniLeitung::LokaleAblage;
using TrelvaniLeitung::Protokoll::ereignis;
using TrelvaniLeitung::Protokoll::zahl;
using TrelvaniWindowsEingabe::Win32Ablagewache;
using Lage = TrelvaniWindowsEingabe::Win32Ablage::Lage;

namespace {

// The role's device: holds the bridge weakly, so that the role it belongs
// to does not keep it alive.
class Geraet : public TrelvaniLeitung::ZwischenablageGeraet {
 public:
  explicit Geraet(std::weak_ptr<WindowsZwischenablage> bruecke) : bruecke_(std::move(bruecke)) {}
  void schreibe(const std::string& text, Fertig fertig) override {
    // Locking keeps the bridge alive for the length of the call; once it is gone, the order is
    // answered with the same error as one without a watch.
    if (auto b = bruecke_.lock()) {
      b->schreibe(text, std::move(fertig));
    } else {
      fertig(AblageFehler{TrelvaniWindowsEingabe::Win32Ablage::Fehler("keine Ablagewache", 0).what()});
    }
  }

 private:
  std::weak_ptr<WindowsZwischenablage> bruecke_;
};

}  // namespace

std::shared_ptr<WindowsZwischenablage> WindowsZwischenablage::starte(Trelvani::MainQueue& queue,
                                                                    std::function<void()> beiSchliessen) {
  // The bridge has to exist before the role and the watch, since both are given weak pointers to
  // it.
  auto bruecke = std::make_shared<WindowsZwischenablage>(queue);
  bruecke->beiSchliessen_ = std::move(beiSchliessen);
  bruecke->rolle_ = TrelvaniLeitung::Zwischenablage::make(std::make_shared<Geraet>(bruecke), queue);
  // Captures the queue by address, so the queue must outlive the watch. A report still queued when
  // the bridge goes finds nothing to lock and is dropped.
  auto wache = Win32Ablagewache::make(grenzeBytes, [schwach = std::weak_ptr(bruecke), q = &queue](Lage lage) {
    q->post([schwach, lage = std::move(lage)] {
      if (auto b = schwach.lock()) b->gemeldet(lage);
    });
  });
  wache->beiSchliessen = [schwach = std::weak_ptr(bruecke), q = &queue] {
    q->post([schwach] {
      // `wache_` is empty after a stop and after a failed start, so a close notice that arrives
      // late does not end the client.
      if (auto b = schwach.lock(); b && b->wache_) {
        ereignis("clip.device", {{"state", "closed"}, {"next", b->beiSchliessen_ ? "exit" : "unwired"}});
        if (b->beiSchliessen_) b->beiSchliessen_();
      }
    });
  };
  try {
    wache->starte();
  } catch (const std::exception& f) {
    ereignis("clip.device", {{"state", "failed"}, {"err", f.what()}});
    // Returning here releases the local bridge together with its role and device; the caller gets
    // no half-started object.
    return nullptr;
  }
  // Set only after a successful start, which makes `laeuft` true and opens `schreibe`.
  bruecke->wache_ = std::move(wache);
  ereignis("clip.device", {{"state", "up"}, {"how", "listener"}, {"limit", std::to_string(grenzeBytes)}});
  return bruecke;
}

void WindowsZwischenablage::gemeldet(const Lage& lage) {
  // Each branch is compiled only for its own alternative, which is why it may use members such as
  // `l.text` that the others lack. An alternative without a branch compiles too and does nothing.
  std::visit(
      [&](const auto& l) {
        using L = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<L, Lage::Vertraulich>) {
          ereignis("clip.concealed", {{"why", l.grund}});
          rolle_->lokalGeaendert({LokaleAblage::Vertraulich{}});
        } else if constexpr (std::is_same_v<L, Lage::Text>) {
          rolle_->lokalGeaendert({LokaleAblage::Text{l.text}});
        } else if constexpr (std::is_same_v<L, Lage::ZuGross>) {
          rolle_->lokalGeaendert({LokaleAblage::ZuGross{static_cast<std::size_t>(l.einheiten)}});
        } else if constexpr (std::is_same_v<L, Lage::OhneText>) {
          rolle_->lokalGeaendert({LokaleAblage::OhneText{l.art}});
        } else if constexpr (std::is_same_v<L, Lage::Gesperrt>) {
          // A failed read is counted and logged but not passed on, so the role hears nothing of
          // this change.
          ++lesefehler_;
          ereignis("clip.tx", {{"result", "read-failed"}, {"err", std::to_string(l.code)}});
        } else if constexpr (std::is_same_v<L, Lage::Leer>) {
          rolle_->lokalGeaendert({LokaleAblage::Leer{}});
        }
        // Eigen: the client's own write coming back; nothing to do.
      },
      lage.fall);
}

void WindowsZwischenablage::schreibe(const std::string& text, Fertig fertig) {
  queue_.expectMainThread("WindowsZwischenablage::schreibe");
  if (!wache_) {
    // Without a watch the completion runs before this call returns, not through the queue; callers
    // must cope with both.
    fertig(AblageFehler{TrelvaniWindowsEingabe::Win32Ablage::Fehler("keine Ablagewache", 0).what()});
    return;
  }
  // The completion travels with the order, so it runs even when the bridge
  // is gone by then.
  auto antwort = std::make_shared<Fertig>(std::move(fertig));
  // The shared pointer carries one completion through both lambdas. The post moves it to the main
  // thread, whichever thread the watch answers on.
  wache_->schreibe(text, [antwort, q = &queue_](std::optional<Win32Ablagewache::Fehler> fehler) {
    q->post([antwort, fehler = std::move(fehler)] {
      (*antwort)(fehler ? std::optional<AblageFehler>(AblageFehler{fehler->what()}) : std::nullopt);
    });
  });
}

void WindowsZwischenablage::stoppe() {
  queue_.expectMainThread("WindowsZwischenablage::stoppe");
  // A second stop ends here, so the closing totals are logged once per watch.
  if (!wache_) return;
  // Read after the stop, so that a thread that ended has counted everything.
  const bool geendet = wache_->stoppe();
  const auto z = wache_->zaehler();
  ereignis("clip.device", {{"state", geendet ? "down" : "stuck"},
                           {"updates", zahl(z.meldungen)},
                           {"ownSeq", zahl(z.eigenFolge)},
                           {"ownMark", zahl(z.eigenMarke)},
                           {"written", zahl(z.geschrieben)},
                           {"sent", zahl(rolle_->gesendet())},
                           {"applied", zahl(rolle_->geschrieben())},
                           {"readFailed", zahl(lesefehler_)}});
  // Dropped even when the thread is reported as stuck; the counters above therefore have to be
  // read first.
  wache_.reset();
}

}  // namespace TrelvaniWindowsNetz
