#pragma once
// What the Windows clipboard holds, judged from the list of its formats
// alone: confidential, the client's own write, text, no text, or empty.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace TrelvaniWindowsRegeln::Ablageformate {

inline constexpr std::string_view eigeneMarke = "Trelvani.Zwischenablage.Eigen";
inline constexpr std::string_view ausschluss = "ExcludeClipboardContentFromMonitorProcessing";
inline constexpr std::string_view betrachterIgnoriert = "Clipboard Viewer Ignore";
inline constexpr std::string_view verlauf = "CanIncludeInClipboardHistory";
inline constexpr std::string_view wolke = "CanUploadToCloudClipboard";

// The registered formats whose first 32-bit value is read when listing.
bool mitWert(std::string_view name);

namespace Standard {
inline constexpr std::uint32_t text = 1;
inline constexpr std::uint32_t bitmap = 2;
inline constexpr std::uint32_t oemText = 7;
inline constexpr std::uint32_t dib = 8;
inline constexpr std::uint32_t unicodeText = 13;
inline constexpr std::uint32_t dateien = 15;
inline constexpr std::uint32_t dibV5 = 17;
}  // namespace Standard

struct Format {
  std::uint32_t nummer = 0;
  std::optional<std::string> name;  // registered formats (0xC000 and above) only
  std::optional<std::uint32_t> wert;
  bool operator==(const Format&) const = default;
};

struct Urteil {
  struct Vertraulich {
    std::string grund;  // "exclude", "viewer-ignore", "no-history", "no-cloud"
    bool operator==(const Vertraulich&) const = default;
  };
  struct OhneText {
    std::string art;  // "files", "image", "other"
    bool operator==(const OhneText&) const = default;
  };
  struct Eigen {
    bool operator==(const Eigen&) const = default;
  };
  struct Text {
    bool operator==(const Text&) const = default;
  };
  struct Leer {
    bool operator==(const Leer&) const = default;
  };
  std::variant<Vertraulich, OhneText, Eigen, Text, Leer> fall;
  bool operator==(const Urteil&) const = default;
};

// `formate` in clipboard order.
Urteil urteil(const std::vector<Format>& formate);

// More UTF-16 units than bytes allowed can never fit.
inline bool sicherZuGross(std::int64_t einheiten, std::int64_t grenzeBytes) { return einheiten > grenzeBytes; }

}  // namespace TrelvaniWindowsRegeln::Ablageformate
