#pragma once
// Fixed values and pure rules of the service advertising: service type,
// domain, TXT pairs, retry stages, instance-name cleaning and the validity
// of a service type, a TXT pair and a host name. No state, no I/O.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace TrelvaniWindowsWerbung::WerbungRegel {

inline constexpr const char* diensttyp = "_trelvani._tcp";
inline constexpr const char* domaene = "local";
inline constexpr std::size_t teilLaenge = 63;
inline const std::array<std::pair<std::string, std::string>, 2> txtClient = {
    std::pair<std::string, std::string>{"role", "client"}, std::pair<std::string, std::string>{"platform", "windows"}};
inline constexpr std::array<double, 6> stufen = {2, 3, 5, 10, 15, 30};

struct Umbenannt {
  std::string name;
  bool operator==(const Umbenannt&) const = default;
};
struct Ok {
  bool operator==(const Ok&) const = default;
};
using Ergebnis = std::variant<Umbenannt, Ok>;

// The cleaned instance name, or nothing when nothing usable is left.
std::optional<std::string> dienstname(std::string_view name);
bool typGueltig(std::string_view typ);
// The computer name's first label followed by ".local", or nothing.
std::optional<std::string> rechnerVoll(std::string_view rechner);
bool txtGueltig(std::string_view schluessel, std::string_view wert);
double abstand(int versuch);
Ergebnis ergebnis(std::string_view gewollt, std::string_view erhalten);

}  // namespace TrelvaniWindowsWerbung::WerbungRegel
