/*
 * Builds, encodes and judges the identity record. Writing goes from the constructor, which turns
 * certificate and sealed key into text, to the JSON bytes. Reading runs the other way through a
 * chain of checks that stops at the first failure and names its reason, and the verdict then maps
 * to what the caller should do next. Whether the sealed key can be opened is not tested here.
 */
#include "TrelvaniWindowsRegeln/Identitaet/Identitaetsdatei.h"

#include <openssl/evp.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "Trelvani/Text/Utf8.h"
#include "Trelvani/Text/IsoDate.h"

namespace TrelvaniWindowsRegeln {
namespace {

using Trelvani::Crypto::ByteView;
using Trelvani::Crypto::Bytes;
using nlohmann::json;

constexpr const char* kZertifikatAnfang = "-----BEGIN CERTIFICATE-----";

std::string basis64(ByteView daten) {
  // Each started group of three bytes takes four characters, so 32 bytes give 44. EVP_EncodeBlock
  // also writes a closing zero, which lands on the string's own terminator.
  std::string text(4 * ((daten.size() + 2) / 3), '\0');
  if (!daten.empty()) {
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), daten.data(), static_cast<int>(daten.size()));
  }
  return text;
}

bool basis64Zeichen(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard alphabet with padding, nothing else (no whitespace, no line breaks).
std::optional<Bytes> ausBasis64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return Bytes{};
  std::size_t auffuellung = 0;
  if (text.back() == '=') ++auffuellung;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++auffuellung;
  // EVP_DecodeBlock tolerates surrounding white space, so the characters are checked beforehand.
  // This also rejects a "=" anywhere but in the last two places, and "AB=C".
  for (std::size_t i = 0; i < text.size() - auffuellung; ++i) {
    if (!basis64Zeichen(text[i])) return std::nullopt;
  }
  Bytes daten(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(daten.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // EVP_DecodeBlock counts padding as decoded zero bytes, so the full size is expected here and
  // the padding is cut off afterwards: "QQ==" gives 3 bytes, of which 1 remains.
  if (n < 0 || static_cast<std::size_t>(n) != daten.size()) return std::nullopt;
  daten.resize(daten.size() - auffuellung);
  return daten;
}

// Valid text passes unchanged; anything else takes a round trip through wide text to become valid
// UTF-8, without which the JSON encoding would fail.
std::string alsUtf8Text(ByteView bytes) {
  const std::string_view roh(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (Trelvani::Text::isValidUtf8(roh)) return std::string(roh);
  return Trelvani::Text::utf8(Trelvani::Text::wide(roh));
}

// The header every version shares: a required integer "version".
std::optional<std::int64_t> kopfVersion(const json& dokument) {
  if (!dokument.is_object()) return std::nullopt;
  const auto it = dokument.find("version");
  if (it == dokument.end() || !it->is_number_integer()) return std::nullopt;
  // A larger unsigned number, such as 9223372036854775808, would turn negative in the conversion
  // and pass for an old version.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return it->get<std::int64_t>();
}

bool textFeld(const json& dokument, const char* schluessel, std::string& ziel) {
  const auto it = dokument.find(schluessel);
  if (it == dokument.end() || !it->is_string()) return false;
  ziel = it->get<std::string>();
  return true;
}

}  // namespace

// Inside the initialisers the parameters hide the members of the same name, so zeit() receives the
// time point and not the text member.
Identitaetsdatei::Identitaetsdatei(std::string name, Zeit erzeugt, ByteView zertifikatPEM,
                                   ByteView versiegelterSchluessel)
    : version(aktuelleVersion),
      name(std::move(name)),
      erzeugt(zeit(erzeugt)),
      schutz(schutzBenutzer),
      zertifikat(alsUtf8Text(zertifikatPEM)),
      schluessel(basis64(versiegelterSchluessel)) {}

std::string Identitaetsdatei::zeit(Zeit zeit) { return Trelvani::IsoDate::seconds(zeit); }

Bytes Identitaetsdatei::zertifikatPEM() const { return Bytes(zertifikat.begin(), zertifikat.end()); }

std::optional<Bytes> Identitaetsdatei::versiegelterSchluessel() const { return ausBasis64(schluessel); }

std::optional<Bytes> Identitaetsdatei::kodiert() const {
  // The name is stored as given, and dump() throws when a string is not valid UTF-8. The key order
  // comes from the json object type, not from this list.
  try {
    const json dokument = {{"version", version}, {"name", name},           {"erzeugt", erzeugt},
                           {"schutz", schutz},   {"zertifikat", zertifikat}, {"schluessel", schluessel}};
    const std::string text = dokument.dump(2);
    return Bytes(text.begin(), text.end());
  } catch (const json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

Identitaetsdatei::Urteil Identitaetsdatei::urteile(const std::optional<Bytes>& daten) {
  if (!daten) return {Urteil::Fehlt{}};
  if (daten->empty()) return {Urteil::Unlesbar{"empty"}};
  // With exceptions switched off, a syntax error gives a discarded value, which must be tested
  // before use.
  const json dokument = json::parse(daten->begin(), daten->end(), nullptr, false);
  const auto version = dokument.is_discarded() ? std::nullopt : kopfVersion(dokument);
  if (!version) return {Urteil::Unlesbar{"no-json"}};
  // The version is judged before the other fields, so a newer file with a different layout is
  // reported as too new rather than as unreadable.
  if (*version > aktuelleVersion) return {Urteil::ZuNeu{*version}};
  if (*version < aktuelleVersion) return {Urteil::Unlesbar{"version"}};

  Identitaetsdatei datei;
  datei.version = *version;
  if (!textFeld(dokument, "name", datei.name) || !textFeld(dokument, "erzeugt", datei.erzeugt) ||
      !textFeld(dokument, "schutz", datei.schutz) || !textFeld(dokument, "zertifikat", datei.zertifikat) ||
      !textFeld(dokument, "schluessel", datei.schluessel)) {
    return {Urteil::Unlesbar{"fields"}};
  }
  if (datei.schutz != schutzBenutzer) return {Urteil::Unlesbar{"protection"}};
  // Only the opening line is looked for, anywhere in the text; the certificate itself is not
  // parsed.
  if (datei.zertifikat.find(kZertifikatAnfang) == std::string::npos) return {Urteil::Unlesbar{"certificate"}};
  auto versiegelt = datei.versiegelterSchluessel();
  // An empty text decodes successfully to no bytes, so emptiness needs its own test to keep
  // Lesbar's promise.
  if (!versiegelt || versiegelt->empty()) return {Urteil::Unlesbar{"key"}};
  return {Urteil::Lesbar{std::move(datei), std::move(*versiegelt)}};
}

// Only an unreadable file is set aside before a new one is created; one that is too new stops the
// start, so it is not replaced. A further alternative in the variant will not compile until it
// gets an overload here.
Identitaetsdatei::Folge Identitaetsdatei::Urteil::folge() const {
  struct Besucher {
    Folge operator()(const Lesbar&) const { return Folge::oeffnen; }
    Folge operator()(const ZuNeu&) const { return Folge::nichtStarten; }
    Folge operator()(const Unlesbar&) const { return Folge::sichernDannErzeugen; }
    Folge operator()(const Fehlt&) const { return Folge::erzeugen; }
  };
  return std::visit(Besucher{}, wert);
}

// "identitaet.json" with nummer 2 becomes "identitaet.unlesbar-20260305T070809Z-2.json". The split
// is at the last dot; a name without one gets no extension.
std::string Identitaetsdatei::sicherungsname(const std::string& name, Zeit zeit, int nummer) {
  const auto punkt = name.rfind('.');
  const std::string stamm = punkt == std::string::npos ? name : name.substr(0, punkt);
  const std::string endung = punkt == std::string::npos ? std::string() : name.substr(punkt);
  std::string stempel;
  for (char c : Identitaetsdatei::zeit(zeit)) {
    // Windows file names may not contain a colon.
    if (c != '-' && c != ':') stempel += c;
  }
  return stamm + ".unlesbar-" + stempel + (nummer >= 1 ? "-" + std::to_string(nummer) : std::string()) + endung;
}

}  // namespace TrelvaniWindowsRegeln
