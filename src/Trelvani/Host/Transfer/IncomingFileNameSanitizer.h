#pragma once
// Names of files that arrive from another machine: accepted only in one
// canonical form (NFC) and only when they cannot escape the drop folder,
// hide their real shape or clash with a name the Windows file system
// reserves; and the name to use when a file of that name already exists.
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Trelvani {

enum class IncomingFileNameRejection : std::uint8_t {
  empty,
  control,
  bidi,
  invisible,
  absolute,
  traversal,
  separator,
  colon,
  dotName,
  leadingDot,
  tooLong,
  backslash,
  reserved,
  trailing,
};

std::string_view rawValue(IncomingFileNameRejection r);
std::optional<IncomingFileNameRejection> incomingFileNameRejection(std::string_view raw);

struct IncomingFileNameError : std::runtime_error {
  explicit IncomingFileNameError(IncomingFileNameRejection r)
      : std::runtime_error(std::string(rawValue(r))), rejection(r) {}
  IncomingFileNameRejection rejection;
};

// What a transfer asks of its naming: the canonical name, or a thrown
// IncomingFileNameError.
class IncomingFileNaming {
 public:
  virtual ~IncomingFileNaming() = default;
  virtual std::string sanitizedName(std::string_view name) const = 0;
};

struct IncomingFileNameSanitizer final : IncomingFileNaming {
  static constexpr std::size_t maxUTF8Bytes = 255;
  static const std::set<char32_t>& bidiControls();
  static const std::set<char32_t>& invisibleCharacters();

  std::string sanitizedName(std::string_view name) const override;
  static std::optional<IncomingFileNameRejection> rejection(std::string_view nfcName);
  // Never longer than 255 bytes.
  static std::string collisionName(std::string_view name, std::int64_t attempt);
};

}  // namespace Trelvani
