/*
 * Reads and writes the Windows clipboard: it lists the formats present, has the pure rules judge
 * them, and fetches text only when the verdict allows it. A reading goes from lies through formate
 * and the verdict to text. A write opens and empties the clipboard, puts the marker formats, then
 * the text, and empties it again if a step fails. formate, text and dword need the clipboard to be
 * open already, while the functions that take a window open it themselves and leave the closing to
 * a guard. Failed reads come back as a Lage or an empty optional, failed writes as a thrown
 * Fehler.
 */
#include "TrelvaniWindowsEingabe/Zwischenablage/Win32Ablage.h"

#include <algorithm>
#include <cstring>

#include <Win32Halter.h>

#include "Trelvani/Text/Unicode.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniWindowsRegeln/Zwischenablage/Ablagetext.h"

namespace TrelvaniWindowsEingabe::Win32Ablage {

namespace Formate = TrelvaniWindowsRegeln::Ablageformate;
namespace Ablagetext = TrelvaniWindowsRegeln::Ablagetext;

namespace {

// The pure rules keep their own copies of the standard formats; they must match the system's.
static_assert(Formate::Standard::text == CF_TEXT && Formate::Standard::bitmap == CF_BITMAP &&
              Formate::Standard::oemText == CF_OEMTEXT && Formate::Standard::dib == CF_DIB &&
              Formate::Standard::unicodeText == CF_UNICODETEXT && Formate::Standard::dateien == CF_HDROP &&
              Formate::Standard::dibV5 == CF_DIBV5);

// Windows treats registered format names as equal whatever their case, so the marker's name is
// compared the same way.
bool gleichOhneFall(const std::string& a, std::string_view b) {
  return Trelvani::Text::lowercased(a) == Trelvani::Text::lowercased(b);
}

// A movable block holding `bytes`; throws ("GlobalAlloc", code).
Win32Halter::Block block(const void* bytes, std::size_t laenge) {
  // SetClipboardData requires memory allocated with GMEM_MOVEABLE, which has to be locked before
  // its bytes can be written.
  Win32Halter::Block h(GlobalAlloc(GMEM_MOVEABLE, laenge));
  if (!h) throw Fehler("GlobalAlloc", GetLastError());
  const Win32Halter::Sperre sperre(h.griff());
  if (!sperre) throw Fehler("GlobalAlloc", GetLastError());
  std::memcpy(sperre.zeiger(), bytes, laenge);
  return h;
}

// On success the clipboard owns the block; on failure the guard frees it.
void setze(UINT format, Win32Halter::Block h, const std::string& was) {
  if (!SetClipboardData(format, h.griff())) throw Fehler(was, GetLastError());
  h.loese();
}

// Opens and empties the clipboard; throws ("OpenClipboard" or "EmptyClipboard", code).
Win32Halter::Ablage oeffneLeer(HWND fenster) {
  if (const auto code = oeffne(fenster)) throw Fehler("OpenClipboard", code);
  // The guard takes over right after the open, so a failing EmptyClipboard still closes the
  // clipboard. Its error code is read before the guard runs.
  Win32Halter::Ablage offen(true);
  if (!EmptyClipboard()) throw Fehler("EmptyClipboard", GetLastError());
  return offen;
}

// A copy of the first `anzahl` units of a clipboard block; none when it cannot be locked.
template <typename Einheit>
std::optional<std::vector<Einheit>> kopie(HANDLE h, std::size_t anzahl) {
  // The caller must keep `anzahl` units within the block's GlobalSize; nothing is checked here.
  const Win32Halter::Sperre sperre(h);
  if (!sperre) return std::nullopt;
  std::vector<Einheit> einheiten(anzahl);
  if (anzahl > 0) std::memcpy(einheiten.data(), sperre.zeiger(), anzahl * sizeof(Einheit));
  return einheiten;
}

}  // namespace

// Another program may hold the clipboard for a moment, so the open is tried again after 10 ms,
// with no pause after the last try. The default of 20 tries sleeps up to 19 times, about 190 ms,
// and blocks the calling thread meanwhile.
std::uint32_t oeffne(HWND fenster, int versuche) {
  if (versuche <= 0) return ERROR_ACCESS_DENIED;
  std::uint32_t zuletzt = 0;
  for (int i = 0; i < versuche; ++i) {
    if (OpenClipboard(fenster)) return 0;
    zuletzt = GetLastError();
    if (i + 1 < versuche) Sleep(10);
  }
  // 0 means open to the callers, so a failure that left no error code must still return something
  // else.
  return zuletzt != 0 ? zuletzt : ERROR_ACCESS_DENIED;
}

std::vector<Formate::Format> formate() {
  std::vector<Formate::Format> liste;
  // Each call takes the previous format and returns the next; 0 marks the end or a failure, so a
  // closed clipboard gives an empty list. The list stops at 512 entries.
  for (UINT n = EnumClipboardFormats(0); n != 0 && liste.size() < 512; n = EnumClipboardFormats(n)) {
    Formate::Format f{n, std::nullopt, std::nullopt};
    // Registered formats start at 0xC000 and have names; the standard formats below stay nameless
    // here.
    if (n >= 0xC000) {
      WCHAR puffer[256] = {};
      const int laenge = GetClipboardFormatNameW(n, puffer, 256);
      if (laenge > 0) {
        f.name = Trelvani::Text::utf8(std::wstring_view(puffer, static_cast<std::size_t>(laenge)));
        // Only formats whose value matters to the rules are fetched, because GetClipboardData can
        // make the owning program render its data first.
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
  const auto bytes = kopie<std::uint8_t>(h, 4);
  if (!bytes) return std::nullopt;
  const auto& b = *bytes;
  // The lowest byte comes first: 01 02 00 00 gives 0x0201, which is 513. schreibe lays out its
  // values in the same order.
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

Lage text(std::int64_t grenzeBytes) {
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  if (!h) return {Lage::Gesperrt{GetLastError()}};
  const std::size_t groesse = GlobalSize(h);
  if (groesse < 2) return {Lage::Leer{}};
  const auto grenze = static_cast<std::size_t>(std::max<std::int64_t>(grenzeBytes, 0));
  // One unit more than the limit is enough to notice an overrun. With a limit of 10 and a block of
  // 100 bytes, min(11, 50) = 11 units are copied; if none is 0, n is 11 and ZuGross carries 11,
  // not the full length.
  const auto gelesen = kopie<std::uint16_t>(h, std::min(grenze + 1, groesse / 2));
  if (!gelesen) return {Lage::Gesperrt{GetLastError()}};
  const auto& einheiten = *gelesen;
  const auto ende = std::find(einheiten.begin(), einheiten.end(), std::uint16_t{0});
  const auto n = static_cast<std::size_t>(ende - einheiten.begin());
  if (n > grenze) return {Lage::ZuGross{static_cast<std::int64_t>(n)}};
  if (n == 0) return {Lage::Leer{}};
  return {Lage::Text{Ablagetext::vomSystem(Ablagetext::bisNull(std::span(einheiten.data(), n)))}};
}

// With `markeZaehlt` the client's own marker takes part in the verdict; without it the marker is
// left out and the rest is judged as if it were foreign. `eigeneMarke` tells in both cases whether
// the marker was there.
Lesung lies(HWND fenster, std::int64_t grenzeBytes, bool markeZaehlt) {
  if (const auto code = oeffne(fenster)) return {{Lage::Gesperrt{code}}, 0, false};
  const Win32Halter::Ablage offen(true);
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
          // Only this verdict fetches the text, so the text of content judged confidential is not
          // copied.
          l.lage = text(grenzeBytes);
        }
      },
      urteil.fall);
  return l;
}

void schreibe(const std::string& inhalt, HWND fenster, const std::vector<Zusatz>& zusatz) {
  // The guard lives outside the try block, so the clipboard is still open when the handler empties
  // it.
  const auto offen = oeffneLeer(fenster);
  try {
    for (const auto& z : zusatz) {
      // A marker without a value is the single byte 0x01; a value takes four bytes, so 0x0201
      // becomes 01 02 00 00.
      std::vector<std::uint8_t> bytes{0x01};
      if (z.wert) {
        const auto w = *z.wert;
        bytes = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
                 static_cast<std::uint8_t>(w >> 24)};
      }
      setze(nummer(z.name), block(bytes.data(), bytes.size()), "SetClipboardData " + z.name);
    }
    const auto einheiten = Ablagetext::einheitenMitNull(inhalt);
    setze(CF_UNICODETEXT, block(einheiten.data(), einheiten.size() * 2), "SetClipboardData");
  } catch (const Fehler&) {
    EmptyClipboard();  // no half write stays behind
    throw;
  }
}

std::optional<std::vector<Formate::Format>> formatliste(HWND fenster) {
  if (oeffne(fenster) != 0) return std::nullopt;
  const Win32Halter::Ablage offen(true);
  return formate();
}

// The marker is filtered out first, so text written by the client itself is counted too. "a CR LF
// b LF c" gives crlf 1 and lf 1; a CR without LF counts as neither, and text without line ends
// gives two zeros.
std::optional<Zeilenenden> zeilenendenRoh(HWND fenster) {
  if (oeffne(fenster) != 0) return std::nullopt;
  const Win32Halter::Ablage offen(true);
  std::vector<Formate::Format> ohne;
  for (const auto& f : formate()) {
    if (!(f.name && gleichOhneFall(*f.name, Formate::eigeneMarke))) ohne.push_back(f);
  }
  std::optional<Zeilenenden> ergebnis;
  if (std::holds_alternative<Formate::Urteil::Text>(Formate::urteil(ohne).fall)) {
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      // The block may be larger than its text, so this is only an upper bound and the loop also
      // stops at the first 0 unit.
      const std::size_t n = GlobalSize(h) / 2;
      if (const auto gelesen = kopie<std::uint16_t>(h, n)) {
        const auto& einheiten = *gelesen;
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
  return ergebnis;
}

void schreibeNurFormat(const std::string& name, HWND fenster) {
  const auto offen = oeffneLeer(fenster);
  try {
    const std::uint8_t null[4] = {0, 0, 0, 0};
    setze(nummer(name), block(null, sizeof null), "SetClipboardData " + name);
  } catch (const Fehler&) {
    EmptyClipboard();
    throw;
  }
}

// The returned guard is dropped at the end of the statement, which closes the clipboard.
void leere(HWND fenster) { oeffneLeer(fenster); }

Win32Halter::Fenster hilfsfenster() {
  return Win32Halter::Fenster(CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                              GetModuleHandleW(nullptr), nullptr));
}

// Registering a name that already exists returns its existing number, so repeated calls agree; 0
// means failure.
std::uint32_t nummer(const std::string& name) { return RegisterClipboardFormatW(Trelvani::Text::wide(name).c_str()); }

}  // namespace TrelvaniWindowsEingabe::Win32Ablage
