#include "TrelvaniWindowsEingabe/Zwischenablage/Win32Ablage.h"

#include <algorithm>
#include <cstring>

#include "Trelvani/Text/Unicode.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniWindowsRegeln/Zwischenablage/Ablagetext.h"

namespace TrelvaniWindowsEingabe::Win32Ablage {

namespace Formate = TrelvaniWindowsRegeln::Ablageformate;
namespace Ablagetext = TrelvaniWindowsRegeln::Ablagetext;

namespace {

bool gleichOhneFall(const std::string& a, std::string_view b) {
  return Trelvani::Text::lowercased(a) == Trelvani::Text::lowercased(b);
}

// A movable block holding `bytes`; throws ("GlobalAlloc", code).
HGLOBAL block(const void* bytes, std::size_t laenge) {
  HGLOBAL h = GlobalAlloc(gmemMoveable, laenge);
  if (!h) throw Fehler("GlobalAlloc", GetLastError());
  void* ziel = GlobalLock(h);
  if (!ziel) {
    const auto code = GetLastError();
    GlobalFree(h);
    throw Fehler("GlobalAlloc", code);
  }
  std::memcpy(ziel, bytes, laenge);
  GlobalUnlock(h);
  return h;
}

void setze(UINT format, HGLOBAL h, const std::string& was) {
  if (!SetClipboardData(format, h)) {
    const auto code = GetLastError();
    GlobalFree(h);
    throw Fehler(was, code);
  }
}

}  // namespace

Fehler::Fehler(std::string w, std::uint32_t c) : was(std::move(w)), code(c), text_(was + " fehler=" + std::to_string(c)) {}

std::uint32_t oeffne(HWND fenster, int versuche) {
  if (versuche <= 0) return 5;  // ERROR_ACCESS_DENIED
  std::uint32_t zuletzt = 0;
  for (int i = 0; i < versuche; ++i) {
    if (OpenClipboard(fenster)) return 0;
    zuletzt = GetLastError();
    if (i + 1 < versuche) Sleep(10);
  }
  return zuletzt != 0 ? zuletzt : 5;
}

namespace {

// Opens and empties the clipboard, runs `schreib`, and closes it again; the
// failed step is thrown. A failed write leaves the clipboard empty, never
// half written.
template <typename Schreib>
void schreibeGanz(HWND fenster, Schreib schreib) {
  if (const auto code = oeffne(fenster)) throw Fehler("OpenClipboard", code);
  if (!EmptyClipboard()) {
    const auto code = GetLastError();
    CloseClipboard();
    throw Fehler("EmptyClipboard", code);
  }
  try {
    schreib();
  } catch (const Fehler&) {
    EmptyClipboard();
    CloseClipboard();
    throw;
  }
  CloseClipboard();
}

}  // namespace

std::vector<Formate::Format> formate() {
  std::vector<Formate::Format> liste;
  for (UINT n = EnumClipboardFormats(0); n != 0 && liste.size() < 512; n = EnumClipboardFormats(n)) {
    Formate::Format f{n, std::nullopt, std::nullopt};
    if (n >= 0xC000) {
      WCHAR puffer[256] = {};
      const int laenge = GetClipboardFormatNameW(n, puffer, 256);
      if (laenge > 0) {
        f.name = Trelvani::Text::utf8(std::wstring_view(puffer, static_cast<std::size_t>(laenge)));
        if (Formate::mitWert(*f.name)) f.wert = dword(n);
      }
    }
    liste.push_back(std::move(f));
  }
  return liste;
}

std::optional<std::uint32_t> dword(std::uint32_t nummer) {
  HANDLE h = GetClipboardData(nummer);
  if (!h || GlobalSize(h) < 4) return std::nullopt;
  const void* p = GlobalLock(h);
  if (!p) return std::nullopt;
  std::uint8_t b[4];
  std::memcpy(b, p, 4);
  GlobalUnlock(h);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

Lage text(std::int64_t grenzeBytes) {
  HANDLE h = GetClipboardData(cfUnicodeText);
  if (!h) return {Lage::Gesperrt{GetLastError()}};
  const std::size_t groesse = GlobalSize(h);
  if (groesse < 2) return {Lage::Leer{}};
  const void* p = GlobalLock(h);
  if (!p) return {Lage::Gesperrt{GetLastError()}};
  const auto grenze = static_cast<std::size_t>(std::max<std::int64_t>(grenzeBytes, 0));
  const std::size_t scan = std::min(grenze + 1, groesse / 2);
  std::vector<std::uint16_t> einheiten(scan);
  std::memcpy(einheiten.data(), p, scan * 2);
  GlobalUnlock(h);
  const auto ende = std::find(einheiten.begin(), einheiten.end(), std::uint16_t{0});
  const auto n = static_cast<std::size_t>(ende - einheiten.begin());
  if (n > grenze) return {Lage::ZuGross{static_cast<std::int64_t>(n)}};
  if (n == 0) return {Lage::Leer{}};
  return {Lage::Text{Ablagetext::vomSystem(Ablagetext::bisNull(std::span(einheiten.data(), n)))}};
}

Lesung lies(HWND fenster, std::int64_t grenzeBytes, bool markeZaehlt) {
  if (const auto code = oeffne(fenster)) return {{Lage::Gesperrt{code}}, 0, false};
  const auto alle = formate();
  std::vector<Formate::Format> ohne;
  for (const auto& f : alle) {
    if (!(f.name && gleichOhneFall(*f.name, Formate::eigeneMarke))) ohne.push_back(f);
  }
  Lesung l{{Lage::Leer{}}, 0, ohne.size() != alle.size()};
  const auto& beurteilt = markeZaehlt ? alle : ohne;
  l.formate = static_cast<int>(beurteilt.size());
  const auto urteil = Formate::urteil(beurteilt);
  std::visit(
      [&](const auto& u) {
        using U = std::decay_t<decltype(u)>;
        if constexpr (std::is_same_v<U, Formate::Urteil::Vertraulich>) {
          l.lage = {Lage::Vertraulich{u.grund}};
        } else if constexpr (std::is_same_v<U, Formate::Urteil::OhneText>) {
          l.lage = {Lage::OhneText{u.art}};
        } else if constexpr (std::is_same_v<U, Formate::Urteil::Eigen>) {
          l.lage = {Lage::Eigen{}};
        } else if constexpr (std::is_same_v<U, Formate::Urteil::Leer>) {
          l.lage = {Lage::Leer{}};
          l.formate = 0;
        } else {
          l.lage = text(grenzeBytes);
        }
      },
      urteil.fall);
  CloseClipboard();
  return l;
}

void schreibe(const std::string& inhalt, HWND fenster, const std::vector<Zusatz>& zusatz) {
  schreibeGanz(fenster, [&] {
    for (const auto& z : zusatz) {
      std::vector<std::uint8_t> bytes{0x01};
      if (z.wert) {
        const auto w = *z.wert;
        bytes = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
                 static_cast<std::uint8_t>(w >> 24)};
      }
      HGLOBAL h = block(bytes.data(), bytes.size());
      setze(nummer(z.name), h, "SetClipboardData " + z.name);
    }
    const auto einheiten = Ablagetext::einheitenMitNull(inhalt);
    HGLOBAL h = block(einheiten.data(), einheiten.size() * 2);
    setze(cfUnicodeText, h, "SetClipboardData");
  });
}

std::optional<std::vector<Formate::Format>> formatliste(HWND fenster) {
  if (oeffne(fenster) != 0) return std::nullopt;
  auto liste = formate();
  CloseClipboard();
  return liste;
}

std::optional<Zeilenenden> zeilenendenRoh(HWND fenster) {
  if (oeffne(fenster) != 0) return std::nullopt;
  std::vector<Formate::Format> ohne;
  for (const auto& f : formate()) {
    if (!(f.name && gleichOhneFall(*f.name, Formate::eigeneMarke))) ohne.push_back(f);
  }
  std::optional<Zeilenenden> ergebnis;
  if (std::holds_alternative<Formate::Urteil::Text>(Formate::urteil(ohne).fall)) {
    if (HANDLE h = GetClipboardData(cfUnicodeText)) {
      const std::size_t n = GlobalSize(h) / 2;
      if (const void* p = GlobalLock(h)) {
        std::vector<std::uint16_t> einheiten(n);
        std::memcpy(einheiten.data(), p, n * 2);
        GlobalUnlock(h);
        Zeilenenden z;
        for (std::size_t i = 0; i < n && einheiten[i] != 0; ++i) {
          if (einheiten[i] != 0x0A) continue;
          if (i > 0 && einheiten[i - 1] == 0x0D) {
            ++z.crlf;
          } else {
            ++z.lf;
          }
        }
        ergebnis = z;
      }
    }
  }
  CloseClipboard();
  return ergebnis;
}

void schreibeNurFormat(const std::string& name, HWND fenster) {
  schreibeGanz(fenster, [&] {
    const std::uint8_t null[4] = {0, 0, 0, 0};
    setze(nummer(name), block(null, sizeof null), "SetClipboardData " + name);
  });
}

void leere(HWND fenster) {
  schreibeGanz(fenster, [] {});
}

std::optional<HWND> hilfsfenster() {
  HWND f = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, nurNachrichten, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
  if (!f) return std::nullopt;
  return f;
}

std::uint32_t nummer(const std::string& name) { return RegisterClipboardFormatW(Trelvani::Text::wide(name).c_str()); }

}  // namespace TrelvaniWindowsEingabe::Win32Ablage
