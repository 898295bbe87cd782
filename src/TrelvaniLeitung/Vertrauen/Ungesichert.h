#pragma once
// Why the latest change of the trusted-host list did not reach its store: it
// holds in memory only, until the process ends.
#include <string>

namespace TrelvaniLeitung {

enum class Ungesichert { schreibfehler, unlesbarBehalten, neuereVersion };
// "write-failed", "unreadable-kept", "newer-version".
std::string text(Ungesichert grund);

}  // namespace TrelvaniLeitung
