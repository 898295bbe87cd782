/*
 * Answers which character a key gives under a keyboard layout, and names the layout.
 * Win32Tastaturlayout holds the system queries, and Layoutkennung checks and formats a KLID.
 * Belegungsspeicher asks its layout callable on each query and its character callable only for
 * answers it has not stored. belegungVordergrund joins them into a cache that follows the
 * foreground window.
 */
#include "TrelvaniWindowsEingabe/Tastatur/Win32Tastaturlayout.h"

#include <Win32.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsEingabe {

namespace {

// UTF-16 units (also held in a 32-bit wchar_t) to UTF-8; lone surrogates become U+FFFD.
std::string utf8(const std::vector<std::uint32_t>& einheiten) {
  std::string aus;
  for (std::size_t i = 0; i < einheiten.size(); ++i) {
    const std::uint32_t c = einheiten[i] & 0xFFFF;
    const bool paar = i + 1 < einheiten.size() && (einheiten[i + 1] & 0xFFFF) >= 0xDC00 &&
                      (einheiten[i + 1] & 0xFFFF) < 0xE000;
    if (c >= 0xD800 && c < 0xDC00 && paar) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The increment consumes the second
      // half, so the loop does not see it again.
      Trelvani::Text::appendUtf8(aus, 0x10000 + ((c - 0xD800) << 10) + ((einheiten[++i] & 0xFFFF) - 0xDC00));
    } else {
      Trelvani::Text::appendUtf8(aus, c);  // a lone surrogate becomes U+FFFD
    }
  }
  return aus;
}

// Stops at the first null or at `groesse`, so a completely filled buffer needs no terminator.
std::string bisNull(const WCHAR* puffer, std::size_t groesse) {
  std::vector<std::uint32_t> einheiten;
  for (std::size_t i = 0; i < groesse && puffer[i] != 0; ++i) einheiten.push_back(static_cast<std::uint32_t>(puffer[i]));
  return utf8(einheiten);
}

}  // namespace

std::optional<std::string> Layoutkennung::aus(const std::string& klid) {
  if (klid.size() != 8 ||
      !std::all_of(klid.begin(), klid.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) {
    return std::nullopt;
  }
  std::string t = vorsatz;
  // "0000040c" becomes "win:0000040C", so both spellings yield the same identifier.
  for (const unsigned char c : klid) t += static_cast<char>(std::toupper(c));
  return t;
}

std::optional<std::uint16_t> Layoutkennung::sprache(const std::string& klid) {
  if (!aus(klid)) return std::nullopt;
  // aus has already checked the digits, so stoul cannot fail here: "00000407" leaves "0407", which
  // is 1031.
  return static_cast<std::uint16_t>(std::stoul(klid.substr(4), nullptr, 16));
}

Belegungsspeicher::Belegungsspeicher(Layout layout, Zeichen zeichen)
    : layout_(std::move(layout)), zeichen_(std::move(zeichen)) {}

std::optional<std::string> Belegungsspeicher::belegung(WindowsTaste taste, bool mitUmschalt) {
  // The lock stays held while both callables run, so neither may call back into this cache.
  std::lock_guard<std::mutex> sperre(riegel_);
  std::uint64_t h = layout_ ? layout_() : 0;
  if (h != 0) {
    if (h != zuletzt_) {
      // The first layout is not a change, and a 0 in between is skipped: the sequence A, A, 0, B,
      // A counts 2.
      if (zuletzt_ != 0) ++wechselGezaehlt_;
      zuletzt_ = h;
    }
  } else {
    // Without a current layout the last known one goes on answering; before the first there is
    // nothing to ask.
    h = zuletzt_;
    if (h == 0) return std::nullopt;
  }
  const Stelle stelle{taste, mitUmschalt};
  const auto it = gemerkt_.find(h);
  if (it != gemerkt_.end()) {
    if (const auto t = it->second.find(stelle); t != it->second.end()) return t->second;
  } else if (gemerkt_.size() >= hoechstens) {
    // A ninth layout empties the whole cache rather than evicting one entry; returning to a stored
    // layout clears nothing.
    gemerkt_.clear();
  }
  auto antwort = zeichen_ ? zeichen_(taste, mitUmschalt, h) : std::nullopt;
  // An empty answer is stored too, so a dead key is not queried again for this layout.
  gemerkt_[h][stelle] = antwort;
  return antwort;
}

std::function<std::optional<std::string>(WindowsTaste, bool)> Belegungsspeicher::alsBelegung() {
  // shared_from_this would throw for a cache that no shared_ptr owns, so that case captures the
  // bare pointer.
  if (weak_from_this().expired()) return [selbst = this](WindowsTaste t, bool u) { return selbst->belegung(t, u); };
  return [selbst = shared_from_this()](WindowsTaste t, bool u) { return selbst->belegung(t, u); };
}

std::int64_t Belegungsspeicher::wechsel() const {
  std::lock_guard<std::mutex> sperre(riegel_);
  return wechselGezaehlt_;
}

std::uint64_t Belegungsspeicher::geltendes() const {
  std::lock_guard<std::mutex> sperre(riegel_);
  return zuletzt_;
}

namespace Win32Tastaturlayout {

std::optional<std::string> klid() {
  std::array<WCHAR, 16> puffer{};
  if (!GetKeyboardLayoutNameW(puffer.data())) return std::nullopt;
  return bisNull(puffer.data(), puffer.size());
}

std::uint64_t hklEigen() { return reinterpret_cast<std::uint64_t>(GetKeyboardLayout(0)); }

std::uint64_t hklVordergrund() {
  HWND vorne = GetForegroundWindow();
  if (!vorne) return 0;
  // Windows keeps a layout per thread, so the thread that owns the foreground window is asked, not
  // the caller.
  return reinterpret_cast<std::uint64_t>(GetKeyboardLayout(GetWindowThreadProcessId(vorne, nullptr)));
}

std::optional<std::string> name(const std::string& k) {
  std::wstring pfad = L"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\";
  for (const char c : k) pfad += static_cast<wchar_t>(static_cast<unsigned char>(c));
  std::array<WCHAR, 256> puffer{};
  // RegGetValueW counts in bytes: 256 units are 512 bytes. A longer text is an error and gives
  // none.
  DWORD groesse = static_cast<DWORD>(puffer.size() * sizeof(WCHAR));
  if (RegGetValueW(HKEY_LOCAL_MACHINE, pfad.c_str(), L"Layout Text", RRF_RT_REG_SZ, nullptr, puffer.data(),
                   &groesse) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return bisNull(puffer.data(), puffer.size());
}

std::optional<std::string> zeichen(WindowsTaste taste, bool mitUmschalt, std::uint64_t hkl) {
  const HKL layout = reinterpret_cast<HKL>(hkl);
  // The prefixed scan code keeps extended keys apart, and the mapping uses the given layout
  // instead of the calling thread's.
  const UINT vk = MapVirtualKeyExW(taste.mitVorsatz(), MAPVK_VSC_TO_VK_EX, layout);
  if (vk == 0) return std::nullopt;
  std::array<BYTE, 256> zustand{};
  // The high bit marks a key as down. All other entries stay 0, so Caps Lock or a held Ctrl does
  // not affect the answer.
  if (mitUmschalt) zustand[VK_SHIFT] = 0x80;
  std::array<WCHAR, 8> puffer{};
  // Flag 4 asks ToUnicodeEx to leave the kernel's keyboard state alone, so a query does not
  // disturb a dead key the user has just typed.
  const int n =
      ToUnicodeEx(vk, taste.scancode, zustand.data(), puffer.data(), static_cast<int>(puffer.size()), 4, layout);
  // Negative means a dead key and 0 no translation; both give none.
  if (n < 1) return std::nullopt;
  std::vector<std::uint32_t> einheiten;
  for (int i = 0; i < std::min(n, 8); ++i) einheiten.push_back(static_cast<std::uint32_t>(puffer[i]));
  return utf8(einheiten);
}

// Bound to one fixed layout and uncached, so each call asks Windows again.
std::function<std::optional<std::string>(WindowsTaste, bool)> belegung(std::uint64_t hkl) {
  return [hkl](WindowsTaste t, bool u) { return zeichen(t, u, hkl); };
}

std::shared_ptr<Belegungsspeicher> belegungVordergrund() {
  return std::make_shared<Belegungsspeicher>(
      [] {
        // Runs on every query, so a switch of window or layout takes effect with the next key
        // asked for.
        const auto h = hklVordergrund();
        return h != 0 ? h : hklEigen();
      },
      zeichen);
}

}  // namespace Win32Tastaturlayout

}  // namespace TrelvaniWindowsEingabe
