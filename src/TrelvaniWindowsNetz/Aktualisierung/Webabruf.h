#pragma once
// One ephemeral HTTPS session for the version feed: no cache, no cookies, no
// stored credentials, certificate and host name checked, no redirects, https
// only, a time-out per request, a capped body. Each request runs on a thread
// of its own and reports once; `brichAb` cancels every running request at
// once, also one that waits for an answer (they report the cancellation and
// close their connections). libcurl on Linux, WinHTTP on Windows.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace TrelvaniWindowsNetz {

class Webabruf {
 public:
  static constexpr std::size_t hoechstensBytes = 1 << 20;

  struct Einstellung {
    std::map<std::string, std::string> kopfzeilen;
    // The whole request's deadline, from its start to the last byte.
    int zeitlimitMs = 20000;
    // A file of trusted root certificates in place of the system's (tests).
    std::optional<std::string> zertifikate;
  };
  struct Antwort {
    std::optional<std::string> daten;
    std::optional<long> status;       // none: no HTTP answer
    std::optional<long> fehler;       // the library's error code
    bool abgebrochen = false;
  };

  explicit Webabruf(Einstellung einstellung);
  ~Webabruf();
  Webabruf(const Webabruf&) = delete;
  Webabruf& operator=(const Webabruf&) = delete;

  // GET; `fertig` runs on the request's thread.
  void hole(const std::string& adresse, std::function<void(Antwort)> fertig);
  // Any thread.
  void brichAb();

  struct Zustand;

 private:
  std::shared_ptr<Zustand> zustand_;
};

// The operating system's version as major, minor and build; none when it
// cannot be read.
std::optional<std::array<std::uint32_t, 3>> systemversionRoh();

}  // namespace TrelvaniWindowsNetz
