#pragma once
// The Windows keyboard layout: its name (KLID) and display name for the
// host, the character a layout gives for a key, and a per-layout cache of
// those answers behind a lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "TrelvaniWindowsRegeln/Tasten/WindowsTaste.h"

namespace TrelvaniWindowsEingabe {

using TrelvaniWindowsRegeln::WindowsTaste;

// The layout identifier sent to the host: "win:" and the KLID in upper case.
namespace Layoutkennung {
inline constexpr const char* vorsatz = "win:";
// None unless the KLID is exactly 8 hexadecimal digits.
std::optional<std::string> aus(const std::string& klid);
// The language id: the last four hexadecimal digits.
std::optional<std::uint16_t> sprache(const std::string& klid);
}  // namespace Layoutkennung

// Cached layout queries for the layout in force; safe on any thread.
class Belegungsspeicher : public std::enable_shared_from_this<Belegungsspeicher> {
 public:
  using Layout = std::function<std::uint64_t()>;  // 0: none
  using Zeichen = std::function<std::optional<std::string>(WindowsTaste, bool mitUmschalt, std::uint64_t hkl)>;
  static constexpr std::size_t hoechstens = 8;  // layouts held at most

  Belegungsspeicher(Layout layout, Zeichen zeichen);

  std::optional<std::string> belegung(WindowsTaste taste, bool mitUmschalt);
  // The query as the key steering's layout callable; it keeps a cache owned
  // by a shared_ptr alive (one that is not must outlive the callable).
  std::function<std::optional<std::string>(WindowsTaste, bool)> alsBelegung();
  std::int64_t wechsel() const;
  std::uint64_t geltendes() const;

 private:
  struct Stelle {
    WindowsTaste taste;
    bool mitUmschalt;
    bool operator<(const Stelle& o) const {
      return std::tuple(taste.scancode, taste.erweitert, mitUmschalt) <
             std::tuple(o.taste.scancode, o.taste.erweitert, o.mitUmschalt);
    }
  };
  Layout layout_;
  Zeichen zeichen_;
  mutable std::mutex riegel_;
  std::unordered_map<std::uint64_t, std::map<Stelle, std::optional<std::string>>> gemerkt_;
  std::uint64_t zuletzt_ = 0;
  std::int64_t wechselGezaehlt_ = 0;
};

namespace Win32Tastaturlayout {
// The calling thread's layout name; none when the call fails.
std::optional<std::string> klid();
std::uint64_t hklEigen();
// The layout of the foreground window's thread; 0 without one.
std::uint64_t hklVordergrund();
// The registry's "Layout Text" of the layout; none on any error.
std::optional<std::string> name(const std::string& klid);
// The character a layout gives for a key; none for a dead key or none at all.
std::optional<std::string> zeichen(WindowsTaste taste, bool mitUmschalt, std::uint64_t hkl);
std::function<std::optional<std::string>(WindowsTaste, bool)> belegung(std::uint64_t hkl);
// A cache over the foreground layout (the own one without a foreground window).
std::shared_ptr<Belegungsspeicher> belegungVordergrund();
}  // namespace Win32Tastaturlayout

}  // namespace TrelvaniWindowsEingabe
