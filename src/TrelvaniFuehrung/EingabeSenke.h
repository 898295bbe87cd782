#pragma once
// The interfaces between the session and whatever replays host input: the
// input sink, the pointer source and the injector below a steering. All are
// used from the thread that drives the steering (the main thread).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "TrelvaniFuehrung/Arbeitsbereich.h"
#include "TrelvaniFuehrung/Eingabe.h"

namespace TrelvaniFuehrung {

// Sinks chain by holding the next sink. A failure is thrown as an exception
// derived from std::exception; its what() is the text for the log.
class EingabeSenke {
 public:
  virtual ~EingabeSenke() = default;
  // Focus arrived; moves the pointer to the landing point when one is given
  // and returns where the pointer is.
  virtual Punkt fokusErhalten(std::optional<Punkt> landepunkt) = 0;
  // Plays one host event; true when it was understood.
  virtual bool spiele(const Eingabe& eingabe, std::uint64_t zeitMs) = 0;
  // Focus left; releases everything held. Never fails.
  virtual void fokusVerloren(const std::string& grund) = 0;
  virtual void hostVorgabe(const HostVorgabe&) {}
};

class ZeigerQuelle {
 public:
  virtual ~ZeigerQuelle() = default;
  virtual Punkt position() const = 0;
  virtual bool positionBekannt() const = 0;
  virtual Arbeitsbereich arbeitsbereich() const = 0;

  // Called on the main thread; empty: nobody listens.
  std::function<void(const Kantenmeldung&)> beiKante;
  std::function<void(Geraeteklasse, std::uint64_t zeitNs)> beiLokalerEingabe;
  std::function<void(const Arbeitsbereich&)> beiGeometrie;
  std::function<void(bool bekannt, const std::string& warum)> beiPositionBekannt;
};

// The device below the platform-free steering, speaking evdev codes.
class Einspieler {
 public:
  virtual ~Einspieler() = default;
  virtual std::int32_t achsenMax() const = 0;
  virtual void zeigerAbsolut(std::int32_t x, std::int32_t y) = 0;
  virtual void zeigerRelativ(std::int32_t dx, std::int32_t dy) = 0;
  virtual void knopf(std::uint16_t code, bool gedrueckt) = 0;
  virtual void taste(std::uint16_t code, bool gedrueckt) = 0;
  virtual void rollen(std::int32_t senkrechtFein, std::int32_t senkrechtRasten, std::int32_t waagrechtFein,
                      std::int32_t waagrechtRasten) = 0;
  virtual void allesLoslassen() = 0;
};

}  // namespace TrelvaniFuehrung
