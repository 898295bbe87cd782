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
// console handler once; the start's number for `stoppe`, none when Windows
// refused the registration (nothing is stored then). The report runs on the
// console control thread and must return at once.
std::optional<std::uint64_t> starte(std::function<void(const std::string& wort)> melde);

// Withdraws the report function of that start and the console handler, so
// that console events get Windows' own handling again; nothing when a later
// start has replaced it. A handler call already waiting goes on waiting.
void stoppe(std::uint64_t start);

// Releases every handler call that waits, now and later.
void gibFrei();

// The handler's body, for tests: reports the event and waits; false for a
// control type that is not handled or when no report function is stored.
bool behandle(unsigned long steuerart);

}  // namespace TrelvaniWindowsEingabe::Win32Abbruchwache
