#pragma once
// The remote-pointer lock: after local pointer use the host's pointer motion
// and button presses are dropped for a while, and counted. Expiry is passive:
// every query compares with the instant it is given (a monotonic clock).
// A plain value without a clock or thread of its own: the client session
// holds one and asks it on its own (main) thread.
#include <chrono>
#include <optional>

#include "TrelvaniFuehrung/Eingabe.h"

namespace TrelvaniLeitung {

enum class RemoteInputKind { mouseMove, mouseDown, mouseUp, mouseDrag, scroll, keyDown, keyUp, other };

struct MausSperre {
  using Zeitpunkt = std::chrono::nanoseconds;
  static constexpr double vorgabe = 3.0;

  double dauer = vorgabe;  // seconds
  std::optional<Zeitpunkt> bis;
  std::optional<Zeitpunkt> haltBis;
  int verworfen = 0;

  explicit MausSperre(double dauerSekunden = vorgabe) : dauer(dauerSekunden) {}

  void schaerfe(Zeitpunkt jetzt);
  void schaerfeOhneHalt(Zeitpunkt jetzt);
  bool aktiv(Zeitpunkt jetzt) const { return bis && jetzt < *bis; }
  bool haelt(Zeitpunkt jetzt) const { return haltBis && jetzt < *haltBis; }
  bool verwirft(const TrelvaniFuehrung::Eingabe& eingabe, Zeitpunkt jetzt);
  int restMs(Zeitpunkt jetzt) const;
  int loese();
  static RemoteInputKind art(const TrelvaniFuehrung::Eingabe& eingabe);

 private:
  Zeitpunkt ende(Zeitpunkt jetzt) const;
};

}  // namespace TrelvaniLeitung
