#pragma once
// What the client uses of the Windows input back end: the steering over the
// injecting device, its local-input buffer, the low-level hooks and the
// display watch. The back end implements these; the client only wires them.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "TrelvaniFuehrung/EingabeSenke.h"
#include "TrelvaniWindowsEingabe/Fuehrung/WindowsDesktop.h"

namespace TrelvaniWindowsEingabe {

// Collects local (human) input reports from the hook thread.
class Handpuffer {
 public:
  virtual ~Handpuffer() = default;
  // `wecker` runs on the hook thread when the empty buffer gets its first report.
  virtual void setzeWecker(std::function<void()> wecker) = 0;
};

// The Windows steering: an input sink and a pointer source. Main thread.
class WindowsEingabefuehrung : public TrelvaniFuehrung::EingabeSenke, public TrelvaniFuehrung::ZeigerQuelle {
 public:
  struct Offen {  // focus lost; n releases failed and are owed
    std::int64_t n = 0;
  };
  struct Verfallen {  // local input made n owed releases pointless; dropped
    std::int64_t n = 0;
  };
  struct Getilgt {};  // a focus grant injected every owed release
  using Schuldmeldung = std::variant<Offen, Verfallen, Getilgt>;

  struct Raum {
    WindowsDesktop desktop;
    double bezug = 1.0;  // reference scale of points
  };

  struct Zaehler {
    std::int64_t zeigerGeschrieben = 0, zeigerUnveraendert = 0, zeigerGelesen = 0, handZeiger = 0, handTastatur = 0,
                 wegenHandVerworfen = 0, loslassenGescheitert = 0, loslassenNachgeholt = 0, loslassenVerfallen = 0;
  };

  // Debt reports, on the main thread.
  std::function<void(const Schuldmeldung&)> beiSchuld;

  virtual Handpuffer& hand() = 0;
  // Drains the local-input buffer; may report Verfallen.
  virtual void verarbeiteHand() = 0;
  // Owed releases exist and nothing (key, special key, button) is held down.
  virtual bool kannBegleichen() const = 0;
  // Injects the owed releases; the number still owed. Throws when injection fails.
  virtual std::int64_t begleicheSchuld() = 0;
  virtual std::int64_t offeneSchuld() const = 0;
  virtual void neuerDesktop(const WindowsDesktop& desktop) = 0;
  virtual Raum raum() const = 0;
  virtual Zaehler zaehler() const = 0;
};

// The start error of the hooks and of the display watch.
struct Startfehler : std::runtime_error {
  Startfehler(std::string was, std::uint32_t code, const std::string& beschreibung)
      : std::runtime_error(beschreibung), was(std::move(was)), code(code) {}
  std::string was;
  std::uint32_t code;
  std::string description() const { return what(); }
};

// The low-level mouse and keyboard hooks feeding the steering's hand buffer.
class Win32Mithoerer {
 public:
  struct Zaehler {
    std::int64_t hand = 0, eigen = 0, fremd = 0;
  };
  virtual ~Win32Mithoerer() = default;
  // Throws Startfehler.
  virtual void starte() = 0;
  // False when the hook thread did not end.
  virtual bool stoppe() = 0;
  virtual Zaehler zaehler() const = 0;
};

// The display watch; reports "displaychange", "dpichanged", "settingchange",
// "close", "endsession" or "endsession-app" on its own thread.
class Win32Bildschirmwache {
 public:
  virtual ~Win32Bildschirmwache() = default;
  // Set before starte().
  std::function<void(const std::string& grund)> beiAenderung;
  // Throws Startfehler.
  virtual void starte() = 0;
  virtual bool stoppe() = 0;
  // Posts a simulated display change; false when it could not be posted.
  virtual bool stelleNach() = 0;
  // Releases the watch thread's wait at the end of the Windows session.
  virtual void gibEndeFrei() = 0;
};

}  // namespace TrelvaniWindowsEingabe
