#pragma once
// The autostart entry's fixed names: the registry value "Trelvani" under a
// Run key, whose data starts this program with "--autostart".
namespace TrelvaniWindowsOberflaeche::Autostart {

inline constexpr const char* runSchluessel = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The current user's key that the window writes outside product mode.
inline constexpr const char* testSchluessel = "Software\\TrelvaniTest";
inline constexpr const char* wertname = "Trelvani";
inline constexpr const char* schaltername = "autostart";
inline constexpr const char* schalter = "--autostart";

}  // namespace TrelvaniWindowsOberflaeche::Autostart
