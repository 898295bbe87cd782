/*
 * Reduces a low-level hook record to its origin flags, extra information and key codes, then
 * decides whose input it was. The order of the tests matters: missing injection flags settle it
 * first, then the marker, then the media key exception.
 */
#include "TrelvaniWindowsRegeln/Haken/Ereignisrichter.h"

namespace TrelvaniWindowsRegeln {

Mithoerereignis Mithoerereignis::taste(std::uint32_t vkCode, std::uint32_t scanCode, std::uint32_t flags,
                                       std::uint64_t dwExtraInfo) {
  Mithoerereignis e;
  e.art = Taste{scanCode, (flags & Hookkennzeichen::tasteErweitert) != 0, vkCode};
  e.eingespielt = (flags & Hookkennzeichen::tasteEingespielt) != 0;
  e.vonNiedrigererStufe = (flags & Hookkennzeichen::tasteNiedrigereStufe) != 0;
  e.zusatz = dwExtraInfo;
  return e;
}

// Mouse records need their own masks: bit 0x01 means injected here but extended key in a keyboard
// record.
Mithoerereignis Mithoerereignis::maus(std::uint32_t flags, std::uint64_t dwExtraInfo) {
  Mithoerereignis e;
  e.art = Maus{};
  e.eingespielt = (flags & Hookkennzeichen::mausEingespielt) != 0;
  e.vonNiedrigererStufe = (flags & Hookkennzeichen::mausNiedrigereStufe) != 0;
  e.zusatz = dwExtraInfo;
  return e;
}

Ereignisurteil Ereignisrichter::urteil(const Mithoerereignis& e) const {
  if (!e.eingespielt && !e.vonNiedrigererStufe) return Ereignisurteil::lokaleHand;
  // Tested before the media keys, so a volume key carrying the marker is not mistaken for the
  // local hand.
  if (e.zusatz == marke) return e.vonNiedrigererStufe ? markeVonNiedrigererStufe : Ereignisurteil::eigenes;
  if (const auto* t = std::get_if<Mithoerereignis::Taste>(&e.art)) {
    if (medientastenAlsHand && istMedientaste(t->scancode, t->erweitert, t->vk)) return Ereignisurteil::lokaleHand;
  }
  return Ereignisurteil::fremdEingespielt;
}

bool Ereignisrichter::istMedientaste(std::uint32_t scancode, bool erweitert, std::uint32_t vk) {
  if (vk >= Medientasten::ersteVk && vk <= Medientasten::letzteVk) return true;
  // Without the extended flag, the scan codes below belong to ordinary keys.
  if (!erweitert) return false;
  switch (scancode) {
    case 0x10: case 0x19: case 0x20: case 0x21: case 0x22: case 0x24: case 0x2E: case 0x30: case 0x32:
    case 0x65: case 0x66: case 0x67: case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D:
      return true;
    default:
      return false;
  }
}

}  // namespace TrelvaniWindowsRegeln
