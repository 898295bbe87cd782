// Random host input sequences through the platform-free steering into a
// recording injector: moves and drags with extreme and non-finite values,
// buttons, scrolls, keys with and without a layout, host settings, local
// reports and focus changes. After every step the pointer lies inside the
// work area and every absolute write is on the device's axes; after a focus
// loss nothing is held.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "TrelvaniFuehrung/Eingabefuehrung.h"

using namespace TrelvaniFuehrung;

namespace {

// Recording device that stands in for the real one. It aborts on a value out of range and keeps
// the codes that are down in one set, shared by buttons and keys, which the focus-loss check
// reads.
struct Aufnahme : Einspieler {
  std::set<std::uint16_t> gehalten;
  std::int32_t achsenMax() const override { return 65535; }
  void zeigerAbsolut(std::int32_t x, std::int32_t y) override {
    if (x < 0 || x > 65535 || y < 0 || y > 65535) std::abort();
  }
  void zeigerRelativ(std::int32_t dx, std::int32_t dy) override {
    if (dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767) std::abort();
  }
  void knopf(std::uint16_t code, bool g) override {
    if (code < 272 || code > 276) std::abort();
    merke(code, g);
  }
  void taste(std::uint16_t code, bool g) override { merke(code, g); }
  void rollen(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
  // Empties the record at once, with no single releases, so held keys may end either this way or
  // through taste and knopf.
  void allesLoslassen() override { gehalten.clear(); }
  void merke(std::uint16_t code, bool g) {
    if (g) {
      gehalten.insert(code);
    } else {
      gehalten.erase(code);
    }
  }
};

struct Leser {
  const std::uint8_t* d;
  std::size_t n, at = 0;
  bool leer() const { return at >= n; }
  // Past the end this gives 0, so an operation cut short by the end of the input still runs, with
  // zeros for its missing arguments.
  std::uint8_t byte() { return at < n ? d[at++] : 0; }
  std::uint16_t wort() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::uint64_t lang() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return v;
  }
  // Mostly ordinary deltas, sometimes extreme or not a number.
  double wert() {
    // Selectors 4 to 7, half of the values, give ordinary steps from -960 to 952.5 (a signed byte
    // times 7.5). Case 2 takes any bit pattern, so denormals and further NaNs turn up too.
    switch (byte() % 8) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return (byte() & 1 ? 1 : -1) * std::numeric_limits<double>::infinity();
      case 2: {
        const std::uint64_t bits = lang();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
      }
      case 3: return (byte() & 1 ? 1 : -1) * std::numeric_limits<float>::max();
      default: return static_cast<std::int8_t>(byte()) * 7.5;
    }
  }
};

// A small layout with a plain, a shifted and a third-level entry, and one composition of key 26
// followed by key 18. Codes 1 to 248 are allowed although few have an entry, so keys without a
// character in the layout are played as well.
Tastenbelegung belegung() {
  const EbenenModifier ohne{0}, umschalt{1}, dritte{2};
  std::set<std::uint16_t> erlaubt;
  for (std::uint16_t c = 1; c < 249; ++c) erlaubt.insert(c);
  return Tastenbelegung("fuzz",
                        {{22, ohne, "u", false},
                         {3, ohne, "2", false},
                         {11, ohne, "0", false},
                         {30, ohne, "a", false},
                         {30, umschalt, "A", false},
                         {46, ohne, "c", false},
                         {18, ohne, "e", false},
                         {18, dritte, "\xE2\x82\xAC", false},
                         {26, ohne, "^", true}},
                        {{{26, ohne}, {18, ohne}, "\xC3\xAA"}}, 100, ",", erlaubt);
}

// The first five can be found in the layout, directly or by composition. The last is a lone 0xFF,
// which is not valid UTF-8. The z < 8 test below must match the number of entries.
const char* const zeichen[] = {"a", "A", "\xC3\xAA", "\xE2\x82\xAC", "^", "", "\xF0\x9F\x98\x80", "\xFF"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Leser l{data, size};
  auto geraet = std::make_shared<Aufnahme>();
  Arbeitsbereich bereich = Arbeitsbereich::einer(1920, 1080);
  // The second screen joins the first on the right but starts 200 lower and is less tall, so the
  // work area is no rectangle: (2500, 100) lies inside the bounding box but on neither screen.
  if (l.byte() & 1) {
    Bildschirm zweiter = bereich.bildschirme[0];
    zweiter.flaeche = {1920, 200, 1280, 720};
    bereich.bildschirme.push_back(zweiter);
  }
  Eingabefuehrung f(geraet, bereich, TastaturBauart::iso, KommandoZuordnung::strg, 1.0, 65.0, {0.14, 0.3, 1.0, 2.0},
                    true);
  int kanten = 0;
  f.beiKante = [&](const Kantenmeldung& m) {
    // Written as a negated >= so that a NaN aborts too; m.restweg < 65.0 would let it pass. The
    // bound repeats the 65.0 given to the constructor and has to change with it.
    if (!(m.restweg >= 65.0)) std::abort();
    ++kanten;
  };
  std::uint64_t zeit = 1;
  bool fokus = false;
  while (!l.leer()) {
    const std::uint8_t op = l.byte();
    // Time never runs backwards here, but a byte of 0 gives two operations the same time.
    zeit += l.byte();
    switch (op % 16) {
      case 0:
      case 1:
      // Braces evaluate their initialisers left to right, so the two values are taken from the
      // input in a fixed order.
      case 2: f.spiele(Eingabe::Bewegung{l.wert(), l.wert()}, zeit); break;
      // Seven button numbers meet a device that takes only five codes, 272 to 276, so numbers
      // without a button of their own are covered.
      case 3: f.spiele(Eingabe::Ziehen{static_cast<std::uint8_t>(l.byte() % 7), l.wert(), l.wert()}, zeit); break;
      case 4:
        // A last byte with its low three bits clear passes time 0, which lies before all other
        // times of the run.
        f.spiele(Eingabe::Maustaste{static_cast<std::uint8_t>(l.byte() % 7), (l.byte() & 1) != 0, l.wert(), l.wert()},
                 (l.byte() & 7) ? zeit : 0);
        break;
      case 5:
        f.spiele(Eingabe::Rollen{static_cast<std::int64_t>(l.lang()), static_cast<std::int16_t>(l.wort())}, zeit);
        break;
      case 6:
      case 7: {
        const auto kVK = static_cast<std::uint16_t>(l.byte() % 0x80);
        const bool unten = (l.byte() & 1) != 0;
        const std::uint32_t mods = l.byte();
        const std::uint8_t z = l.byte();
        // Only 8 of the 256 values of z pick a text; with the others the key comes without one.
        f.spiele(Eingabe::Taste{kVK, unten, mods, z < 8 ? std::optional<std::string>(zeichen[z]) : std::nullopt},
                 zeit);
        break;
      }
      case 8: f.spiele(Eingabe::Modifier{l.byte()}, zeit); break;
      case 9: f.spiele(Eingabe::Sondertaste{static_cast<std::uint8_t>(l.byte() % 32), (l.byte() & 1) != 0,
                                             (l.byte() & 1) != 0, l.byte()},
                       zeit);
        break;
      case 10:
        if (l.byte() & 1) {
          f.fokusErhalten(Punkt{l.wert(), l.wert()});
        } else {
          f.fokusErhalten(std::nullopt);
        }
        fokus = true;
        break;
      case 11:
        f.fokusVerloren("fuzz");
        // Three records have to agree that nothing is left: the device's own set, the modifiers
        // the key steering believes are down, and the drag latch's waiting count.
        if (!geraet->gehalten.empty() || !f.tasten().gedrueckteModifier().empty() || f.ziehriegel().wartet() != 0)
          std::abort();
        fokus = false;
        break;
      case 12: {
        const std::uint8_t wahl = l.byte();
        // Bit 0 says whether the number is present, bit 1 whether the switch is, and bit 2 is the
        // switch's value: 6 gives no number and a switch set to true. The number may be NaN or
        // infinite.
        f.hostVorgabe({wahl & 1 ? std::optional<double>(l.wert()) : std::nullopt,
                       wahl & 2 ? std::optional<bool>((wahl & 4) != 0) : std::nullopt});
        break;
      }
      case 13:
        if (l.byte() & 1) {
          // The layout may change while keys are down; their later releases must still leave the
          // record empty at a focus loss.
          f.neueBelegung(belegung());
        } else {
          f.neueBelegung(std::nullopt);
        }
        f.tasten().ausweg = static_cast<ZeichenAusweg>(l.byte() % 3);
        break;
      case 14: f.meldeLokaleBenutzung(l.byte() & 1 ? Geraeteklasse::zeiger : Geraeteklasse::tastatur, zeit); break;
      case 15: {
        // The result is dereferenced without a test, so wegart must know each number from 0 to 3.
        const auto art = wegart(l.byte() % 4);
        f.meldeLokalenWeg(*art, static_cast<std::int32_t>(l.lang()), static_cast<std::int32_t>(l.lang()), zeit);
        break;
      }
    }
    // Checked after each operation, so a failure belongs to the operation just played.
    if (!f.arbeitsbereich().enthaelt(f.position())) std::abort();
  }
  (void)fokus;
  (void)kanten;
  return 0;
}
