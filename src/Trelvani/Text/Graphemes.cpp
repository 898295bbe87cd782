#include "Trelvani/Text/Graphemes.h"

#include <vector>

#if defined(_WIN32)
#include <Win32.h>

#include "Trelvani/Text/Utf8.h"
#else
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>

#include <memory>
#endif

namespace Trelvani::Text {

namespace {

#if defined(_WIN32)
// Windows 10 ships ICU as icu.dll; its C interface is loaded at run time.
// Without it, a cluster is a scalar with the combining marks, variation
// selectors, joiners and modifiers that follow it.
struct SystemIcu {
  using Open = void* (*)(int, const char*, const wchar_t*, int, int*);
  using Next = int (*)(void*);
  using Close = void (*)(void*);
  Open open = nullptr;
  Next next = nullptr;
  Close close = nullptr;

  SystemIcu() {
    HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!icu) return;
    open = reinterpret_cast<Open>(reinterpret_cast<void*>(GetProcAddress(icu, "ubrk_open")));
    next = reinterpret_cast<Next>(reinterpret_cast<void*>(GetProcAddress(icu, "ubrk_next")));
    close = reinterpret_cast<Close>(reinterpret_cast<void*>(GetProcAddress(icu, "ubrk_close")));
    if (!open || !next || !close) open = nullptr;
  }
  static const SystemIcu& instance() {
    static const SystemIcu icu;
    return icu;
  }
};

char32_t decodeAt(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  char32_t cp = len == 1 ? b : (b & (0x7F >> len));
  std::size_t k = 1;
  for (; k < static_cast<std::size_t>(len) && i + k < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += k;
  return cp;
}

bool extends(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
         (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || c == 0x200D;
}

std::vector<std::size_t> boundaries(std::string_view s) {
  std::vector<std::size_t> out{0};
  if (s.empty()) return out;
  const auto& icu = SystemIcu::instance();
  if (icu.open) {
    const std::wstring w = wide(s);
    int status = 0;
    void* it = icu.open(0 /* UBRK_CHARACTER */, "", w.data(), static_cast<int>(w.size()), &status);
    if (it && status <= 0) {
      // Map UTF-16 offsets back to UTF-8 offsets.
      std::vector<std::size_t> byteAt(w.size() + 1, s.size());
      std::size_t u8 = 0, u16 = 0;
      while (u8 < s.size() && u16 < w.size()) {
        byteAt[u16] = u8;
        std::size_t i = u8;
        const char32_t cp = decodeAt(s, i);
        u16 += cp >= 0x10000 ? 2 : 1;
        u8 = i;
      }
      for (int b = icu.next(it); b > 0; b = icu.next(it))
        out.push_back(static_cast<std::size_t>(b) <= w.size() ? byteAt[static_cast<std::size_t>(b)] : s.size());
      icu.close(it);
      return out;
    }
    if (it) icu.close(it);
  }
  std::size_t i = 0;
  bool joined = false;
  while (i < s.size()) {
    std::size_t j = i;
    const char32_t cp = decodeAt(s, j);
    if (i > 0 && !joined && !extends(cp) && !(cp == 0x0A && s[i - 1] == 0x0D)) out.push_back(i);
    joined = cp == 0x200D;
    i = j;
  }
  out.push_back(s.size());
  return out;
}
#else
std::vector<std::size_t> boundaries(std::string_view s) {
  std::vector<std::size_t> out{0};
  if (s.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    utext_close(text);
    out.push_back(s.size());
    return out;
  }
  it->setText(text, status);
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(static_cast<std::size_t>(b));
  utext_close(text);
  if (out.back() != s.size()) out.push_back(s.size());
  return out;
}
#endif

}  // namespace

std::string nfc(std::string_view utf8) {
#if defined(_WIN32)
  const std::wstring w = wide(utf8);
  if (w.empty()) return std::string(utf8);
  int n = NormalizeString(NormalizationC, w.data(), static_cast<int>(w.size()), nullptr, 0);
  for (int attempt = 0; attempt < 4 && n > 0; ++attempt) {
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    const int got = NormalizeString(NormalizationC, w.data(), static_cast<int>(w.size()), out.data(), n);
    if (got > 0) {
      out.resize(static_cast<std::size_t>(got));
      return Trelvani::Text::utf8(out);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    n = -got;
  }
  return std::string(utf8);
#else
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(utf8);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8.size()));
  norm->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(utf8);
  return out;
#endif
}

std::size_t characterCount(std::string_view utf8) { return boundaries(utf8).size() - 1; }

std::string_view characterPrefix(std::string_view utf8, std::size_t count) {
  const auto b = boundaries(utf8);
  if (count + 1 >= b.size()) return utf8;
  return utf8.substr(0, b[count]);
}

std::string_view characterPrefixWithinBytes(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  const auto b = boundaries(utf8);
  std::size_t cut = 0;
  for (std::size_t end : b) {
    if (end > maxBytes) break;
    cut = end;
  }
  return utf8.substr(0, cut);
}

}  // namespace Trelvani::Text
