#pragma once
// The start failure of a watch thread (hooks, display watch): the failed step
// and the Windows error or wait code. Text: `was` " fehler=" `code`.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace TrelvaniWindowsEingabe {

struct Startfehler : std::runtime_error {
  Startfehler(std::string was, std::uint32_t code)
      : std::runtime_error(was + " fehler=" + std::to_string(code)), was(std::move(was)), code(code) {}
  std::string was;
  std::uint32_t code;
  std::string description() const { return what(); }
  bool operator==(const Startfehler& o) const { return was == o.was && code == o.code; }
};

}  // namespace TrelvaniWindowsEingabe
