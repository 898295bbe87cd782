/*
 * Decides whether an update feed's entry is worth offering, working on strings alone without
 * network or system calls. Version texts become lists of numbers, the feed's JSON becomes an
 * entry, and a download address is split into host, port and path. The verdict at the end draws on
 * all three: it reads both versions, checks the address against the host list and then compares
 * system versions. Malformed input comes back as an empty optional, which the verdict turns into a
 * result of its own.
 */
#include "TrelvaniWindowsRegeln/Aktualisierung/Aktualisierung.h"

#include <nlohmann/json.hpp>

#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsRegeln {

namespace {

// Tab and Unicode space separators, but no line breaks: "1.2" followed by a newline is refused as
// a version.
bool istLeer(char32_t z) {
  return z == U'\t' || z == U' ' || z == 0xA0 || z == 0x1680 || (z >= 0x2000 && z <= 0x200A) || z == 0x202F ||
         z == 0x205F || z == 0x3000;
}

char klein(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<Programmversion> Programmversion::lies(std::string_view text) {
  auto z = Trelvani::Text::scalars(text);
  std::size_t a = 0, e = z.size();
  while (a < e && istLeer(z[a])) ++a;
  while (e > a && istLeer(z[e - 1])) --e;
  std::vector<std::uint32_t> teile;
  std::uint32_t wert = 0;
  int ziffern = 0;
  // Runs one step past the last character so that the end closes the final part just as a dot
  // does; i == e is tested first, so z[e] is not read. Empty text, "1..2" and "1." fail on a part
  // without digits, a fifth part on the size check.
  for (std::size_t i = a; i <= e; ++i) {
    if (i == e || z[i] == U'.') {
      if (ziffern == 0 || teile.size() == 4) return std::nullopt;
      teile.push_back(wert);
      wert = 0;
      ziffern = 0;
      continue;
    }
    // Nine digits at most, leading zeros included, keep the value at or below 999999999, which
    // fits 32 bits.
    if (z[i] < U'0' || z[i] > U'9' || ++ziffern > 9) return std::nullopt;
    wert = wert * 10 + static_cast<std::uint32_t>(z[i] - U'0');
  }
  return Programmversion(std::move(teile));
}

std::optional<std::uint32_t> Programmversion::teil(std::size_t i) const {
  if (i >= teile.size()) return std::nullopt;
  return teile[i];
}

// Always three parts: "1.2" gives "1.2.0", and a fourth part is dropped.
std::string Programmversion::description() const {
  std::string text;
  for (std::size_t i = 0; i < 3; ++i) text += (i ? "." : "") + std::to_string(teil(i).value_or(0));
  return text;
}

std::optional<std::int64_t> Programmversion::feedBuild() const {
  if (teile.empty()) return 0;
  const std::int64_t a = teil(0).value_or(0), b = teil(1).value_or(0), c = teil(2).value_or(0);
  // These limits keep the decimal fields of the sum apart: 1.2.3 becomes 100200003. A non-zero
  // fourth part has no place in the number, so there is no result.
  if (a > 20 || b > 255 || c > 65535 || teil(3).value_or(0) != 0) return std::nullopt;
  return a * 100000000 + b * 100000 + c;
}

// Missing parts count as 0, so "1.2" equals "1.2.0"; parts compare as numbers, so 1.10 is above
// 1.9.
int vergleiche(const Programmversion& a, const Programmversion& b) {
  const std::size_t n = std::max(a.teile.size(), b.teile.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = a.teil(i).value_or(0), y = b.teil(i).value_or(0);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::optional<Feedeintrag> Feedeintrag::lies(std::string_view daten) {
  // With exceptions switched off, broken JSON yields a discarded value instead of a throw.
  const auto j = nlohmann::json::parse(daten.begin(), daten.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto v = j.find("version");
  if (v == j.end() || !v->is_string()) return std::nullopt;
  Feedeintrag e;
  e.version = v->get<std::string>();
  // Only the version is required. An optional field of the wrong type is treated as absent and
  // does not reject the entry.
  if (const auto b = j.find("build"); b != j.end() && b->is_number_integer()) e.build = b->get<std::int64_t>();
  if (const auto u = j.find("download_url"); u != j.end() && u->is_string()) e.downloadURL = u->get<std::string>();
  if (const auto m = j.find("min_os_version"); m != j.end() && m->is_string()) e.minOS = m->get<std::string>();
  return e;
}

namespace Aktualisierung {

const std::set<std::string>& erlaubteHosts() {
  static const std::set<std::string> hosts{"trelvani.example", "downloads.trelvani.example"};
  return hosts;
}

std::optional<HttpsAdresse> leseHttps(std::string_view text) {
  constexpr std::string_view schema = "https://";
  if (text.size() < schema.size()) return std::nullopt;
  for (std::size_t i = 0; i < schema.size(); ++i) {
    if (klein(text[i]) != schema[i]) return std::nullopt;
  }
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Printable ASCII only; characters that parsers disagree about are refused.
    if (u <= 0x20 || u >= 0x7F || c == '\\' || c == '"' || c == '<' || c == '>' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}') {
      return std::nullopt;
    }
  }
  const std::string_view rest = text.substr(schema.size());
  const std::size_t ende = rest.find_first_of("/?#");
  const std::string_view herkunft = rest.substr(0, ende);
  HttpsAdresse a;
  a.pfad = ende == std::string_view::npos ? "/" : std::string(rest.substr(ende));
  if (a.pfad.front() != '/') a.pfad.insert(a.pfad.begin(), '/');
  // An '@' would make the text before it user information and move the real host behind it. Both
  // characters are refused only in this part; a path may contain them.
  if (herkunft.find('@') != std::string_view::npos || herkunft.find('%') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view host = herkunft;
  std::string_view port;
  // A bracketed IPv6 address contains colons itself, so the port is looked for only after the
  // closing bracket. The brackets stay part of the host.
  if (!host.empty() && host.front() == '[') {
    const std::size_t zu = host.find(']');
    if (zu == std::string_view::npos) return std::nullopt;
    const std::string_view innen = host.substr(1, zu - 1);
    if (innen.empty() || innen.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view danach = host.substr(zu + 1);
    if (!danach.empty()) {
      if (danach.front() != ':') return std::nullopt;
      port = danach.substr(1);
      if (port.empty()) return std::nullopt;
    }
    host = host.substr(0, zu + 1);
  } else {
    // Splits at the first colon; any further one lands in the port and fails the digit check.
    const std::size_t doppel = host.find(':');
    if (doppel != std::string_view::npos) {
      port = host.substr(doppel + 1);
      host = host.substr(0, doppel);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-' ||
        host.find("..") != std::string_view::npos ||
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
            std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (!port.empty()) {
    // The length limit comes before the conversion, so std::stoul cannot overflow or throw.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const unsigned long n = std::stoul(std::string(port));
    if (n == 0 || n > 65535) return std::nullopt;
    a.port = static_cast<std::uint16_t>(n);
  }
  for (const char c : host) a.host += klein(c);
  // Both branches above leave the host non-empty, so back() is valid. Without this step
  // "trelvani.example." would not match its entry in the host list.
  if (a.host.back() == '.') a.host.pop_back();  // the root label
  if (a.host.empty()) return std::nullopt;
  return a;
}

// The whole host must match, in lower case; a subdomain passes only if it is listed itself.
bool adresseErlaubt(std::string_view text) {
  const auto a = leseHttps(text);
  return a && erlaubteHosts().count(a->host) > 0;
}

Aktualisierungsurteil urteile(const std::optional<std::string>& eigene, const Feedeintrag& eintrag,
                              const std::optional<std::string>& system) {
  const auto meine = eigene ? Programmversion::lies(*eigene) : std::nullopt;
  if (!meine) return {Aktualisierungsurteil::EigeneUnbekannt{}};
  const auto feed = Programmversion::lies(eintrag.version);
  if (!feed) return {Aktualisierungsurteil::Unbrauchbar{"version"}};
  // Tested before the address, so an entry that is not newer counts as current even when its
  // download address is missing or refused.
  if (*meine >= *feed) return {Aktualisierungsurteil::Aktuell{}};
  if (!eintrag.downloadURL || !adresseErlaubt(*eintrag.downloadURL)) return {Aktualisierungsurteil::Unbrauchbar{"url"}};
  if (eintrag.minOS && system) {
    const auto braucht = Programmversion::lies(*eintrag.minOS);
    const auto hat = Programmversion::lies(*system);
    // Only two readable versions can block the update; an unknown system or an unreadable minimum
    // lets it through.
    if (braucht && hat && *hat < *braucht) {
      return {Aktualisierungsurteil::SystemZuAlt{feed->description(), *eintrag.minOS}};
    }
  }
  return {Aktualisierungsurteil::Neu{feed->description(), *eintrag.downloadURL}};
}

}  // namespace Aktualisierung

}  // namespace TrelvaniWindowsRegeln
