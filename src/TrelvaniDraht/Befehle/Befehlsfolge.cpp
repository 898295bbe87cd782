/*
 * Cuts a growing file's bytes into trimmed lines, carrying state from call to call. `schritt`
 * counts misses in a row, or passes the bytes beyond `gelesen` to `weiter`. There each complete
 * line that is not too long goes through `nimm`, while an unfinished tail waits in `rest` for the
 * next call.
 */
#include "TrelvaniDraht/Befehle/Befehlsfolge.h"

#include <string_view>

#include "Trelvani/Text/Utf8.h"

namespace TrelvaniDraht {
namespace {

// Length of a UTF-8 white-space or line-end character at `i`, or 0.
std::size_t leerAb(std::string_view t, std::size_t i) {
  const auto b = static_cast<unsigned char>(t[i]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  auto at = [&](std::size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u; };
  if (b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;
  if (b == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF)) {
    return 3;
  }
  if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;
  if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;
  return 0;
}

std::string bereinigt(std::string_view zeile) {
  std::size_t a = 0, e = zeile.size();
  while (a < e) {
    const auto n = leerAb(zeile, a);
    if (n == 0) break;
    a += n;
  }
  while (e > a) {
    std::size_t n = 0;
    // A blank is 1 to 3 bytes long, so each length is tried; it must equal k to end exactly at
    // `e`. For E3 80 80, only k = 3 matches.
    for (std::size_t k = 1; k <= 3 && k <= e - a; ++k) {
      if (leerAb(zeile, e - k) == k) {
        n = k;
        break;
      }
    }
    if (n == 0) break;
    e -= n;
  }
  std::string text(zeile.substr(a, e - a));
  // Only A to Z change; bytes of multi-byte characters lie outside that range and stay intact.
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// One complete line, without its line feed: invalid UTF-8 replaced, trimmed
// and lower-cased; empty lines are dropped.
void nimm(std::string_view zeile, std::vector<std::string>& zeilen) {
  auto text = Trelvani::Text::isValidUtf8(zeile) ? bereinigt(zeile)
                                                 : bereinigt(Trelvani::Text::utf8(Trelvani::Text::wide(zeile)));
  if (!text.empty()) zeilen.push_back(std::move(text));
}

}  // namespace

void Befehlsfolge::vonVorn() {
  gelesen = 0;
  uebergehen = false;
  std::string().swap(rest);
}

Befehlsfolge::Schritt Befehlsfolge::schritt(const Lage& lage) {
  Schritt ergebnis;
  // Ends the run of misses but keeps the position and `rest`, so reading can go on where it
  // stopped.
  if (std::holds_alternative<NichtLesbar>(lage)) {
    fehltInFolge = 0;
    return ergebnis;
  }
  if (std::holds_alternative<Fehlt>(lage)) {
    ++fehltInFolge;
    // Misses 1 and 2 keep the position, so a brief gap does not make old lines run again; from the
    // third on, a returning file is read from its start.
    if (fehltInFolge >= zuruecksetzenNach) vonVorn();
    ergebnis.endet = fehltInFolge >= endeNach;
    return ergebnis;
  }
  const auto& bytes = std::get<Inhalt>(lage).bytes;
  fehltInFolge = 0;
  if (bytes.size() < gelesen) vonVorn();
  const auto ab = static_cast<std::size_t>(gelesen);
  return weiter(std::string_view(reinterpret_cast<const char*>(bytes.data()) + ab, bytes.size() - ab));
}

Befehlsfolge::Schritt Befehlsfolge::weiter(std::string_view neu) {
  Schritt ergebnis;
  fehltInFolge = 0;
  gelesen += neu.size();
  std::size_t pos = 0;
  while (pos < neu.size()) {
    const auto bruch = neu.find('\n', pos);
    const std::size_t stueckEnde = bruch == std::string_view::npos ? neu.size() : bruch;
    const auto stueck = neu.substr(pos, stueckEnde - pos);
    // The line feed counts: 4095 bytes plus line feed fit. 4096 bytes without one are still held,
    // then skipped once the line feed makes 4097.
    if (!uebergehen && rest.size() + stueck.size() + (bruch == std::string_view::npos ? 0 : 1) > laengsteZeile) {
      uebergehen = true;
      ++ergebnis.uebersprungen;
      std::string().swap(rest);
    }
    if (uebergehen) {
      // passed over
    } else if (bruch == std::string_view::npos) {
      rest += stueck;
    } else if (rest.empty()) {
      nimm(stueck, ergebnis.zeilen);
    } else {
      rest += stueck;
      nimm(rest, ergebnis.zeilen);
      rest.clear();
    }
    if (bruch == std::string_view::npos) break;
    // The line feed ends the skipped line too, so the next one is taken normally.
    uebergehen = false;
    pos = bruch + 1;
  }
  return ergebnis;
}

}  // namespace TrelvaniDraht
