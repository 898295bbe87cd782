#pragma once
// Winsock error codes in words, for the messages a person reads: "schon
// belegt" for 10048, "abgewiesen, dort lauscht niemand" for 10061. The code
// itself stays in the text, in brackets, so logs and searches still find it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TrelvaniDraht::Fehlerwort {

// The words for a Winsock code; nothing for a code without an entry.
std::optional<std::string_view> wort(std::int32_t code);

// "schon belegt (Winsock 10048)"; "Winsock 12345" for a code without words.
std::string angabe(std::int32_t code);

// A failed name look-up by getaddrinfo, whose result codes are the
// platform's EAI_ values (Winsock codes on Windows, small negative numbers
// elsewhere): "Rechnername unbekannt (getaddrinfo -2)"; "getaddrinfo <n>"
// for a code without words.
std::string namensangabe(int code);

}  // namespace TrelvaniDraht::Fehlerwort
