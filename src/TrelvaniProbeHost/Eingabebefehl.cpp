/*
 * Turns one text line into an input command and sends that command through a session. lies splits
 * the line at white space, picks the command by its first word and checks the arguments against
 * their ranges; fuehreAus then hands the value to the matching call of ProbeHostSitzung. Reading
 * needs no session, so a line can be checked before one exists.
 */
#include "TrelvaniProbeHost/Eingabebefehl.h"

#include <charconv>
#include <map>
#include <sstream>
#include <vector>

#include "TrelvaniProbeHost/ProbeHostSitzung.h"

namespace TrelvaniProbeHost {

namespace {

std::vector<std::string> woerter(const std::string& zeile) {
  std::istringstream in(zeile);
  std::vector<std::string> w;
  for (std::string wort; in >> wort;) w.push_back(wort);
  return w;
}

// A decimal whole number in [von, bis], with an optional leading minus.
std::optional<std::int64_t> zahl(const std::string& text, std::int64_t von, std::int64_t bis) {
  std::int64_t wert = 0;
  const char* ende = text.data() + text.size();
  const auto [stelle, fehler] = std::from_chars(text.data(), ende, wert);
  // from_chars stops at the first character that does not fit, so the end of the text must have
  // been reached: "12x" is refused, and so is "+5", since from_chars takes no plus sign.
  if (text.empty() || fehler != std::errc() || stelle != ende || wert < von || wert > bis) return std::nullopt;
  return wert;
}

}  // namespace

Eingabebefehl::Lesung Eingabebefehl::lies(const std::string& zeile) {
  const auto w = woerter(zeile);
  if (w.empty()) return {};
  const std::string& name = w[0];
  // A missing argument reads as empty text, which zahl and the button table both refuse. "bewege
  // 5" is therefore recognised but carries no command.
  const auto arg = [&](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
  if (name == "klick" && w.size() >= 2) {  // a bare "klick" is the left click of the older command
    static const std::map<std::string, Trelvani::MouseButton> knoepfe = {
        {"links", Trelvani::MouseButton::left},     {"rechts", Trelvani::MouseButton::right},
        {"mitte", Trelvani::MouseButton::middle},   {"x1", Trelvani::MouseButton::button4},
        {"x2", Trelvani::MouseButton::button5}};
    const auto knopf = knoepfe.find(arg(1));
    const auto anzahl = w.size() > 2 ? zahl(arg(2), 1, 3) : std::optional<std::int64_t>(1);
    if (knopf == knoepfe.end() || !anzahl || w.size() > 3) return {true, std::nullopt};
    return {true, Klick{knopf->second, static_cast<int>(*anzahl)}};
  }
  if (name == "taste-unten" || name == "taste-oben") {
    const auto code = zahl(arg(1), 0, 65535);
    const auto bits = w.size() > 2 ? zahl(arg(2), 0, 255) : std::optional<std::int64_t>(0);
    if (!code || !bits || w.size() > 3) return {true, std::nullopt};
    return {true, Taste{static_cast<std::uint16_t>(*code), name == "taste-unten", static_cast<std::uint32_t>(*bits)}};
  }
  if (name == "modifier") {
    const auto bits = zahl(arg(1), 0, 255);
    if (!bits || w.size() > 2) return {true, std::nullopt};
    return {true, Modifier{static_cast<std::uint32_t>(*bits)}};
  }
  if (name == "bewege") {
    const auto dx = zahl(arg(1), -32768, 32767), dy = zahl(arg(2), -32768, 32767);
    if (!dx || !dy || w.size() > 3) return {true, std::nullopt};
    return {true, Bewegung{static_cast<std::int32_t>(*dx), static_cast<std::int32_t>(*dy)}};
  }
  // An unknown first word, like a bare "klick", counts as not recognised, which differs from a
  // known command with bad arguments.
  return {};
}

void Eingabebefehl::fuehreAus(const Wert& befehl, ProbeHostSitzung& sitzung) {
  if (const auto* k = std::get_if<Klick>(&befehl)) return sitzung.sendeKlick(k->knopf, k->anzahl);
  if (const auto* t = std::get_if<Taste>(&befehl)) return sitzung.sendeTastenschritt(t->code, t->gedrueckt, t->bits);
  if (const auto* m = std::get_if<Modifier>(&befehl)) return sitzung.sendeModifier(m->bits);
  // Three alternatives are ruled out by now, so Bewegung is left; std::get would throw on another
  // one.
  const auto& b = std::get<Bewegung>(befehl);
  sitzung.bewege(static_cast<float>(b.dx), static_cast<float>(b.dy));
}

}  // namespace TrelvaniProbeHost
