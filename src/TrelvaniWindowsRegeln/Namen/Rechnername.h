#pragma once
// Which name the client announces for this computer, how a name is cut to a
// DNS label, and which names count as the client's own.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TrelvaniWindowsRegeln::Rechnername {

inline constexpr std::size_t dnsTeilLaenge = 63;  // bytes of one DNS label
inline constexpr std::size_t netbiosLaenge = 15;  // characters of a NetBIOS name
inline constexpr std::array<const char*, 3> wege = {"lan", "awdl", "bluetooth"};

// Where the announced name came from.
enum class Quelle { dns, dnsGekuerzt, netbios, ersatz };
std::string text(Quelle quelle);  // "dns", "dns-gekuerzt", "netbios", "ersatz"
std::optional<Quelle> quelle(std::string_view text);

struct Meldename {
  std::string name;
  Quelle quelle;
  bool operator==(const Meldename&) const = default;
};

// The first label of the DNS name cut to 63 bytes, else the first label of
// the NetBIOS name, else the fallback.
Meldename meldename(std::string_view dnsHostname, const std::optional<std::string>& netbios, std::string_view ersatz);
// Blanks, tabs, line ends and NUL trimmed at both ends, then up to the first ".".
std::string ersterTeil(std::string_view text);
// The longest run of whole user-perceived characters within `hoechstens` UTF-8 bytes.
std::string aufByte(std::string_view text, std::size_t hoechstens);
std::vector<std::string> eigeneNamen(const std::string& meldename, const std::optional<std::string>& registriert,
                                     const std::vector<std::string>& adressen);
std::string kennungsquelle(const std::string& name, const std::optional<std::string>& weg);
std::vector<std::string> eigeneKennungsquellen(const std::string& meldename, const std::optional<std::string>& registriert,
                                               const std::vector<std::string>& adressen);
std::string netbios(std::string_view ausDns);
bool netbiosWeichtAb(std::string_view dnsHostname);

}  // namespace TrelvaniWindowsRegeln::Rechnername
