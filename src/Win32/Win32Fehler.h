#pragma once
// A failed Windows call: the step that failed (usually the call's name) and
// the error or status code Windows gave for it. Its text is `was`, " fehler="
// and the code in decimal. The watches and stores derive their own failure
// types from it, so that a caller can still tell whose step failed; those
// types only add a name (and, where they carry more, their extra fields).
// Also the value a watch thread hands back when its set-up failed.
#include <cstdint>
#include <exception>
#include <string>

namespace Win32Fehler {

// `Code`: the Windows error (DWORD, the default) or a status such as LSTATUS.
template <typename Code = std::uint32_t>
class Fehlschlag : public std::exception {
 public:
  Fehlschlag(std::string was, Code code) : was(std::move(was)), code(code), text_(this->was + " fehler=" + std::to_string(code)) {}

  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& description() const noexcept { return text_; }
  bool operator==(const Fehlschlag& o) const { return was == o.was && code == o.code; }

  std::string was;
  Code code;

 protected:
  // For a derived type that writes more after the code.
  void haengeAn(const std::string& zusatz) { text_ += zusatz; }

 private:
  std::string text_;
};

}  // namespace Win32Fehler
