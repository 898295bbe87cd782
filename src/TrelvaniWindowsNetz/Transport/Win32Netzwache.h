#pragma once
// Tells the transport watch that the machine's own unicast addresses may have
// changed, and reads the current list of them.
#include <Win32.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TrelvaniWindowsNetz {

class Win32Netzwache {
 public:
  // Runs on a thread of the system's notification service; it must only
  // hand the notice on.
  explicit Win32Netzwache(std::function<void()> beiAenderung);
  ~Win32Netzwache();
  Win32Netzwache(const Win32Netzwache&) = delete;
  Win32Netzwache& operator=(const Win32Netzwache&) = delete;

  // The registration's result: 0 on success, also when already registered.
  std::uint32_t starte();
  void stoppe();

  // The numeric texts of every own unicast address (adapters up, no
  // tunnels, loopback included), without duplicates, sorted.
  static std::vector<std::string> alleAdressen();

 private:
  static void WINAPI rueckruf(PVOID kontext, PMIB_UNICASTIPADDRESS_ROW zeile, MIB_NOTIFICATION_TYPE art);

  HANDLE meldung_ = nullptr;
  const std::shared_ptr<const std::function<void()>> beiAenderung_;
};

}  // namespace TrelvaniWindowsNetz
