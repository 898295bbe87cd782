#pragma once
// Why the client shuts down: the cause as a value, with the text that
// "app.exit" logs as `why` and the console's end line names.
#include <string>
#include <utility>

namespace TrelvaniWindowsNetz {

class Endanlass {
 public:
  enum class Art {
    befehl,        // the command "ende"
    menue,         // the window's quit
    konsole,       // a console event; `wort` is its word ("ctrl-c", "close", ...)
    fensterZu,     // the display watch's close report
    sitzungsende,  // the end of the Windows session
    ablageZu,      // the clipboard watch's window was asked to close
    desktopZu,     // the desktop watch's window was asked to close
  };

  static Endanlass befehl() { return Endanlass(Art::befehl); }
  static Endanlass menue() { return Endanlass(Art::menue); }
  static Endanlass konsole(std::string wort) { return Endanlass(Art::konsole, std::move(wort)); }
  static Endanlass fensterZu() { return Endanlass(Art::fensterZu); }
  static Endanlass sitzungsende() { return Endanlass(Art::sitzungsende); }
  static Endanlass ablageZu() { return Endanlass(Art::ablageZu); }
  static Endanlass desktopZu() { return Endanlass(Art::desktopZu); }

  Art art() const { return art_; }
  const std::string& wort() const { return wort_; }

  // "command", "menu", "console-<word>", "window-close", "window-endsession",
  // "clip-close" or "desk-close".
  std::string text() const {
    switch (art_) {
      case Art::befehl: return "command";
      case Art::menue: return "menu";
      case Art::konsole: return "console-" + wort_;
      case Art::fensterZu: return "window-close";
      case Art::sitzungsende: return "window-endsession";
      case Art::ablageZu: return "clip-close";
      case Art::desktopZu: return "desk-close";
    }
    return "?";
  }

  // Windows is ending the session: what shows on the desktop (the display
  // watch, the desktop watch, the window) stays up until the process ends.
  bool laesstDesktopStehen() const { return art_ == Art::sitzungsende; }

  bool operator==(const Endanlass&) const = default;

 private:
  explicit Endanlass(Art art, std::string wort = {}) : art_(art), wort_(std::move(wort)) {}
  Art art_;
  std::string wort_;
};

}  // namespace TrelvaniWindowsNetz
