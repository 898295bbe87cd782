#pragma once
// Keeps plain text in step between the local clipboard and the host's, for
// every registered connection. Main thread only (the thread of the queue it
// is given, checked in debug builds), the device's write completions
// included; build it with make() so that scheduled chunk sends and write
// completions can hold it weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniLeitung/Zwischenablage/Zwischenablageregel.h"

namespace TrelvaniLeitung {

class Zwischenablage : public std::enable_shared_from_this<Zwischenablage> {
 public:
  using Monoton = std::function<std::uint64_t()>;
  using Sendet = std::function<void(const Trelvani::EventPacket&)>;

  static constexpr std::chrono::milliseconds stueckAbstand{8};

  // `monoton`: nanoseconds of a monotonic clock; default the system's.
  static std::shared_ptr<Zwischenablage> make(std::shared_ptr<ZwischenablageGeraet> geraet, Trelvani::MainQueue& queue,
                                              Monoton monoton = {});

  // Connections are compared by identity.
  void melde(const void* wer, Sendet sendet);
  void meldeAb(const void* wer);
  bool istGemeldet(const void* wer) const;
  void hostSchalter(std::optional<bool> an);
  void hostZeit(std::uint64_t hostMs, std::optional<std::uint64_t> monotonNs = std::nullopt);

  bool hostErlaubt() const { return regel_.hostErlaubt; }
  std::optional<std::uint64_t> hostJetztMs() const { return hostuhr_.jetzt(monoton_()); }
  int gesendet() const { return gesendet_; }
  int geschrieben() const { return geschrieben_; }

  void lokalGeaendert(const LokaleAblage& ablage);
  void empfangen(const Trelvani::ClipboardChunk& chunk, std::uint64_t zeitMs);

 private:
  Zwischenablage(std::shared_ptr<ZwischenablageGeraet> geraet, Trelvani::MainQueue& queue, Monoton monoton);
  void sendeSchritt(std::shared_ptr<const std::vector<Trelvani::ClipboardChunk>> stuecke, std::size_t i, int sendung,
                    std::uint64_t zeitMs);

  struct Leitung {
    const void* wer;
    Sendet sendet;
  };

  Zwischenablageregel regel_;
  Hostuhr hostuhr_;
  std::shared_ptr<ZwischenablageGeraet> geraet_;
  Trelvani::MainQueue& queue_;
  Monoton monoton_;
  std::vector<Leitung> leitungen_;
  int sendung_ = 0;
  int lauf_ = 0;
  int gesendet_ = 0;
  int geschrieben_ = 0;
};

}  // namespace TrelvaniLeitung
