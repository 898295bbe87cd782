#pragma once
// The console-control watch: turns a console event (ctrl-c, ctrl-break,
// close, logoff, shutdown) into a report and holds Windows back until the
// client's own shut-down has finished, at most `fristMs`. One per process.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace TrelvaniWindowsEingabe::Win32Abbruchwache {

inline constexpr std::uint32_t fristMs = 4500;

// "ctrl-c", "ctrl-break", "close", "logoff", "shutdown"; nothing for any
// other control type.
std::optional<std::string> ereigniswort(unsigned long steuerart);

// Stores the report function (replacing an earlier one) and registers the
// console handler once; false when Windows refused the registration. The
// report runs on the console control thread and must return at once.
bool starte(std::function<void(const std::string& wort)> melde);

// Releases every handler call that waits, now and later.
void gibFrei();

// The handler's body, for tests: reports the event and waits; false for a
// control type that is not handled or when no report function is stored.
bool behandle(unsigned long steuerart);

}  // namespace TrelvaniWindowsEingabe::Win32Abbruchwache
