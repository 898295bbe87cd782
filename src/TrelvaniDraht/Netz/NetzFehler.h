#pragma once
// The error thrown by socket, TLS-context and identity operations: a text
// and the Winsock code (0 where none applies). The description is the text,
// then what the code means in words and the code in brackets:
// "UDP-Port 47266: schon belegt (Winsock 10048)".
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace TrelvaniDraht {

class NetzFehler : public std::exception {
 public:
  // Without a code, the calling thread's last socket error is taken.
  explicit NetzFehler(const std::string& text, std::optional<std::int32_t> errnoWert = std::nullopt);

  const char* what() const noexcept override { return description.c_str(); }

  std::string description;
  std::int32_t code = 0;
};

}  // namespace TrelvaniDraht
