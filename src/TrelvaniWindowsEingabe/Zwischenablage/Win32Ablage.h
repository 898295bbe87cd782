#pragma once
// Access to the Windows clipboard: open it with retries, list and judge its
// formats, read its Unicode text within a limit, and write text together
// with marker formats. Every operation runs on the calling thread.
#include <Win32.h>
#include <Win32Fehler.h>
#include <Win32Halter.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "TrelvaniWindowsRegeln/Zwischenablage/Ablageformate.h"

namespace TrelvaniWindowsEingabe::Win32Ablage {

struct Lage {
  struct Vertraulich {
    std::string grund;
    bool operator==(const Vertraulich&) const = default;
  };
  struct Text {
    std::string text;  // host form (LF line ends)
    bool operator==(const Text&) const = default;
  };
  struct ZuGross {
    std::int64_t einheiten = 0;
    bool operator==(const ZuGross&) const = default;
  };
  struct OhneText {
    std::string art;
    bool operator==(const OhneText&) const = default;
  };
  struct Gesperrt {
    std::uint32_t code = 0;
    bool operator==(const Gesperrt&) const = default;
  };
  struct Eigen {
    bool operator==(const Eigen&) const = default;
  };
  struct Leer {
    bool operator==(const Leer&) const = default;
  };
  std::variant<Vertraulich, Text, ZuGross, OhneText, Gesperrt, Eigen, Leer> fall;
  bool operator==(const Lage&) const = default;
};

// A failed clipboard step and its Win32 error code (or 0).
class Fehler : public Win32Fehler::Fehlschlag<> {
 public:
  using Fehlschlag::Fehlschlag;
};

struct Zusatz {
  std::string name;
  std::optional<std::uint32_t> wert;  // none: one byte 0x01
};

struct Lesung {
  Lage lage;
  int formate = 0;
  bool eigeneMarke = false;
};

// 0 when open, else the Win32 error code. The caller closes it again, best
// through Win32Halter::Ablage.
std::uint32_t oeffne(HWND fenster, int versuche = 20);
// Clipboard open.
std::vector<TrelvaniWindowsRegeln::Ablageformate::Format> formate();
Lage text(std::int64_t grenzeBytes);
// Opens, judges, reads and closes.
Lesung lies(HWND fenster, std::int64_t grenzeBytes, bool markeZaehlt);
// Opens, empties, writes and closes; throws Fehler.
void schreibe(const std::string& text, HWND fenster, const std::vector<Zusatz>& zusatz);
std::uint32_t nummer(const std::string& name);
std::optional<std::uint32_t> dword(std::uint32_t nummer);

// Tools for looking at and preparing the clipboard; the client itself does
// not call them.
struct Zeilenenden {
  std::int64_t crlf = 0;  // CR LF pairs
  std::int64_t lf = 0;    // LFs without CR
  bool operator==(const Zeilenenden&) const = default;
};
// Opens, lists and closes; none when the clipboard cannot be opened.
std::optional<std::vector<TrelvaniWindowsRegeln::Ablageformate::Format>> formatliste(HWND fenster = nullptr);
// The line ends of the raw CF_UNICODETEXT up to its first 0 unit, when the
// content (its marker left out) is text; none otherwise or when the
// clipboard cannot be opened.
std::optional<Zeilenenden> zeilenendenRoh(HWND fenster = nullptr);
// Opens, empties, puts only the named format holding the 32-bit value 0,
// and closes; throws Fehler as schreibe does.
void schreibeNurFormat(const std::string& name, HWND fenster);
// Opens, empties and closes; throws Fehler ("OpenClipboard" or "EmptyClipboard").
void leere(HWND fenster);
// A message-only window of the system class "STATIC" without a name, destroyed
// with its guard; an empty guard when it cannot be created.
Win32Halter::Fenster hilfsfenster();

}  // namespace TrelvaniWindowsEingabe::Win32Ablage
