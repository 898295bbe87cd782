#pragma once
// Facts of the process environment that the log and the data folders use.
#include <map>
#include <string>

namespace Trelvani {

using EnvironmentMap = std::map<std::string, std::string>;

namespace Environment {
// The variables the program reads (LOCALAPPDATA, XDG_STATE_HOME) and the
// user's home folder, read through the platform.
EnvironmentMap current();
std::string homeFolder();
// The current user's Downloads folder as the platform names it; "" when it
// names none.
std::string downloadsFolder();
std::string variable(const std::string& name);  // "" when unset
std::string executablePath();
}  // namespace Environment

namespace WindowsLogDirectory {
inline constexpr const char* subdirectory = "Trelvani\\Logs";
// %LOCALAPPDATA%\Trelvani\Logs, or <home>\AppData\Local\Trelvani\Logs when
// LOCALAPPDATA is unset or empty. Joined with the platform's separator.
std::string path(const EnvironmentMap& environment, const std::string& home);
}  // namespace WindowsLogDirectory

namespace LinuxLogDirectory {
inline constexpr const char* subdirectory = "trelvani/protokoll";
std::string path(const EnvironmentMap& environment, const std::string& home);
}  // namespace LinuxLogDirectory

namespace TestHostEnvironment {
// True in unit-test executables: TRELVANI_TESTHOST is set, or the
// executable's name ends in "_tests", "-tests" or "-test-runner".
bool isRunningTests();
inline bool performsRealSystemEffects() { return !isRunningTests(); }
bool looksLikeTestRunner(const std::string& executableBaseName);
}  // namespace TestHostEnvironment

namespace EnvironmentSnapshot {
inline constexpr const char* processArchitecture = "x86_64";
inline std::map<std::string, std::string> currentFields() { return {}; }
}  // namespace EnvironmentSnapshot

}  // namespace Trelvani
