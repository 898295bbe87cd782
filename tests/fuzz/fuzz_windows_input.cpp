// Random host input through the Windows steering into a recording device,
// with local-hand reports, refused batches and desktop changes mixed in.
// Invariants: the pointer stays in the work area, every absolute move is in
// 0...65535, every key or button the device saw pressed is released once the
// focus ends with a device that takes everything, and then nothing is owed.
// A release refused during play is not owed, and local input
// drops owed releases, so the device's own record is only checked for runs
// without either.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "TrelvaniWindowsEingabe/Fuehrung/WindowsEingabefuehrung.h"

namespace {

namespace F = TrelvaniFuehrung;
namespace R = TrelvaniWindowsRegeln;
using namespace TrelvaniWindowsEingabe;

// Recording device that can be told to refuse. With weigert set, button calls fail outright and
// key batches are taken only in part; the sets hold what was really taken, not what was asked for.
class Geraet : public WindowsGeraet {
 public:
  // Only x varies. It is set from a signed 16-bit value, so the cursor read here may lie far
  // outside the desktop.
  Pixel zeigerLesen() override { return {cursorX, 300}; }
  void zeigerAbsolut(std::int64_t x, std::int64_t y) override {
    if (x < 0 || x > 65535 || y < 0 || y > 65535) std::abort();
  }
  void mausknopf(const Mausbefehl& m) override {
    // Throws before the record changes, so a refused press never counts as down.
    pruefe(1);
    const bool unten = (m.kennzeichen & 0xAA) != 0;  // LEFT/RIGHT/MIDDLE/X down
    // In the Windows mouse flags each up bit is its down bit shifted left by one, so shifting back
    // gives both the same id: left down is 2, left up is 4, and 4 >> 1 is 2. The data value is
    // kept beside it because the X buttons share one flag.
    const std::uint32_t id = unten ? m.kennzeichen : m.kennzeichen >> 1;
    if (unten) {
      knoepfe.insert({id, m.daten});
    } else {
      knoepfe.erase({id, m.daten});
    }
  }
  void rad(std::int32_t, std::int32_t) override {}
  void tasten(const std::vector<R::Eingabeschritt>& s) override {
    std::int64_t genommen = static_cast<std::int64_t>(s.size());
    // Half, rounded down: of 5 steps 2 are taken, of a single step none.
    if (weigert && !s.empty()) genommen = static_cast<std::int64_t>(s.size()) / 2;
    for (std::int64_t i = 0; i < genommen; ++i) {
      if (const auto* t = std::get_if<R::Eingabeschritt::Taste>(&s[static_cast<std::size_t>(i)].wert)) {
        const auto k = static_cast<std::uint32_t>(t->taste.mitVorsatz());
        if (t->gedrueckt) {
          tastenUnten.insert(k);
        } else {
          tastenUnten.erase(k);
        }
      }
    }
    // Comes after the loop, so the steps taken are already recorded, and the error carries their
    // number.
    if (genommen < static_cast<std::int64_t>(s.size())) throw Geraetefehler("SendInput", 5, genommen);
  }
  std::optional<bool> gehalten(R::WindowsTaste t) const override {
    return tastenUnten.count(t.mitVorsatz()) > 0;
  }

  void pruefe(int) {
    if (weigert) throw Geraetefehler("SendInput(0/1)", 5, 0);
  }

  bool weigert = false;
  std::int64_t cursorX = 100;
  std::set<std::uint32_t> tastenUnten;
  std::set<std::pair<std::uint32_t, std::uint32_t>> knoepfe;
};

struct Leser {
  const std::uint8_t* d;
  std::size_t n, i = 0;
  bool leer() const { return i >= n; }
  std::uint8_t byte() { return i < n ? d[i++] : 0; }
  std::int16_t wort() { return static_cast<std::int16_t>(byte() | (byte() << 8)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  auto geraet = std::make_shared<Geraet>();
  // The second screen starts at y = -200 and ends at 824, so negative positions are valid and
  // (2000, 900) is outside.
  const R::WindowsDesktop zwei{{{{0, 0, 1920, 1080}, 144}, {{1920, -200, 1280, 1024}, 96}}};
  WindowsEingabefuehrung f(geraet, zwei, R::TastaturBauart::iso, R::KommandoZiel::strg, 65.0);
  f.tasten().belegung = [](R::WindowsTaste t, bool u) -> std::optional<std::string> {
    // Ten scancodes give the letters a to j, or A to J when u is set: 0x12 gives c. Other keys
    // have no character.
    if (t.scancode >= 0x10 && t.scancode <= 0x19) return std::string(1, static_cast<char>((u ? 'A' : 'a') + t.scancode - 0x10));
    return std::nullopt;
  };
  Leser l{daten, groesse};
  std::uint64_t zeit = 0;
  bool gestoert = false;
  const auto imBereich = [&] {
    const auto p = f.position();
    if (!f.arbeitsbereich().enthaelt(p)) std::abort();
  };
  try {
    f.fokusErhalten(std::nullopt);
  } catch (const Geraetefehler&) {
  }
  while (!l.leer()) {
    const auto art = l.byte();
    zeit += l.byte();
    // The top bit decides refusal and the low four bits the operation, so 0x84 plays a key on a
    // refusing device and 0x04 the same on a willing one.
    geraet->weigert = (art & 0x80) != 0;
    // Stays set for the rest of the run. A new operation that reports local input or makes the
    // device refuse has to be added here, or the last check below no longer holds.
    gestoert = gestoert || geraet->weigert || (art & 0x0F) == 7;
    try {
      switch (art & 0x0F) {
        // Dividing by 8 gives fractional steps, from -4096 to 4095.875.
        case 0: f.spiele(F::Eingabe::Bewegung{l.wort() / 8.0, l.wort() / 8.0}, zeit); break;
        case 1: f.spiele(F::Eingabe::Ziehen{static_cast<std::uint8_t>(l.byte() % 6), l.wort() / 8.0, l.wort() / 8.0}, zeit); break;
        case 2: f.spiele(F::Eingabe::Maustaste{static_cast<std::uint8_t>(l.byte() % 6), (l.byte() & 1) != 0, 0, 0}, zeit); break;
        case 3: f.spiele(F::Eingabe::Rollen{l.wort(), l.wort()}, zeit); break;
        case 4: {
          const std::uint16_t code = l.byte();
          const bool unten = l.byte() & 1;
          const std::uint32_t bits = l.byte() & 0x3F;
          std::optional<std::string> text;
          // The top bit says whether there is a text, the low seven are its one ASCII character:
          // 0xE1 gives a, 0x61 none.
          if (const auto z = l.byte(); z & 0x80) text = std::string(1, static_cast<char>(z & 0x7F));
          f.spiele(F::Eingabe::Taste{code, unten, bits, text}, zeit);
          break;
        }
        case 5: f.spiele(F::Eingabe::Modifier{static_cast<std::uint32_t>(l.byte() & 0x3F)}, zeit); break;
        case 6: f.spiele(F::Eingabe::Sondertaste{static_cast<std::uint8_t>(l.byte() % 24), (l.byte() & 1) != 0, false, 0}, zeit); break;
        case 7: f.hand().melde((l.byte() & 1) ? F::Geraeteklasse::zeiger : F::Geraeteklasse::tastatur, zeit); break;
        case 8: f.fokusVerloren("fuzz"); break;
        case 9: f.fokusErhalten(F::Punkt{l.wort() * 1.0, l.wort() * 1.0}); break;
        case 10: f.allesLoslassenUndMerken(); break;
        case 11: f.begleicheSchuld(); break;
        // The desktop may shrink under the pointer: from x = 2500 it has to be back inside 800 by
        // 600 before the check that follows.
        case 12: f.neuerDesktop(l.byte() & 1 ? zwei : R::WindowsDesktop{{{{0, 0, 800, 600}, 96}}}); break;
        default: geraet->cursorX = l.wort(); break;
      }
    } catch (const Geraetefehler&) {
    }
    // Stands outside the try, so the position is checked even when the device has just refused.
    imBereich();
  }
  // The focus ends on a device that takes everything: nothing stays down.
  geraet->weigert = false;
  // Refusal has to be switched off first. No try surrounds this call, so a Geraetefehler here
  // would end the run.
  f.fokusVerloren("ende");
  // This asks the steering's own books, whatever happened before; the next line compares the
  // device's record.
  if (f.etwasUnten() || f.offeneSchuld() != 0) std::abort();
  if (!gestoert && (!geraet->tastenUnten.empty() || !geraet->knoepfe.empty())) std::abort();
  return 0;
}
