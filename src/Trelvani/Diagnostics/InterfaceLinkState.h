#pragma once
// The link state of a network interface, read from its flags.
#include <cstdint>
#include <optional>
#include <string_view>

namespace Trelvani {

enum class InterfaceLinkState { up, down, absent };

std::string_view rawValue(InterfaceLinkState state);
std::optional<InterfaceLinkState> interfaceLinkStateFromRaw(std::string_view raw);

namespace InterfaceLink {
// Up when both IFF_UP and IFF_RUNNING are set; never absent.
InterfaceLinkState fromFlags(std::uint32_t flags);
// From a BSD-style interface listing line: the hexadecimal number after the
// first "flags=". None without one, or when it does not fit 32 bits.
std::optional<InterfaceLinkState> fromIfconfigLine(std::string_view line);
}  // namespace InterfaceLink

}  // namespace Trelvani
