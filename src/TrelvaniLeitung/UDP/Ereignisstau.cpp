#include "TrelvaniLeitung/UDP/Ereignisstau.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "Trelvani/Domain/MouseButton.h"
#include "Trelvani/Protocol/ByteOrder.h"
#include "Trelvani/Protocol/InputEventCodec.h"

namespace TrelvaniLeitung {

namespace {

// Where a kind's two floats begin in its payload: after the button byte of a
// drag.
std::optional<std::size_t> versatz(std::uint8_t typ) {
  if (typ == Trelvani::TypeCode::mouseMove) return 0;
  if (typ == Trelvani::TypeCode::mouseDrag) return 1;
  return std::nullopt;
}

// A move as the main thread plays it: its kind (0 a plain move, 1 + the
// button a drag; a button it does not know is played as the left one),
// where its floats begin and their values; nothing when it is not played.
struct Zug {
  std::size_t art = 0;
  std::size_t ab = 0;
  float wert[2] = {0, 0};
};
std::optional<Zug> lies(const Trelvani::EventPacket& p) {
  const auto ab = versatz(p.eventType);
  if (!ab || p.payload.size() < *ab + 8) return std::nullopt;
  Zug z;
  z.ab = *ab;
  if (*ab == 1) {
    z.art = 1 + Trelvani::rawValue(Trelvani::mouseButtonFromRaw(p.payload[0]).value_or(Trelvani::MouseButton::left));
  }
  for (std::size_t i = 0; i < 2; ++i) {
    z.wert[i] = Trelvani::Wire::f32LE(p.payload, *ab + 4 * i);
    if (!std::isfinite(z.wert[i])) return std::nullopt;
  }
  return z;
}

void schreibe(Trelvani::EventPacket& p, std::size_t ab, const float (&werte)[2]) {
  for (std::size_t i = 0; i < 2; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(werte[i]);
    for (std::size_t k = 0; k < 4; ++k) p.payload[ab + 4 * i + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  }
}

}  // namespace

bool Ereignisstau::addiere(Trelvani::EventPacket& alt, const Trelvani::EventPacket& neu) {
  if (alt.eventType != neu.eventType) return false;
  const auto a = lies(alt);
  const auto b = lies(neu);
  if (!a || !b || (a->ab == 1 && alt.payload[0] != neu.payload[0])) return false;  // another button
  float summe[2];
  for (std::size_t i = 0; i < 2; ++i) {
    const float x = a->wert[i], y = b->wert[i];
    // Two steps that go opposite ways on an axis stay apart: played one by
    // one, the first may stop at a screen edge (and press against it) where
    // their sum would not move at all.
    if ((x < 0 && y > 0) || (x > 0 && y < 0)) return false;
    summe[i] = x + y;
    if (!std::isfinite(summe[i])) return false;
  }
  schreibe(alt, a->ab, summe);
  alt.timestamp = neu.timestamp;
  return true;
}

Ereignisstau::Summe Ereignisstau::addiereJedenfalls(Trelvani::EventPacket& alt, const Trelvani::EventPacket& neu) {
  const auto a = lies(alt);
  const auto b = lies(neu);
  if (!a || !b || a->art != b->art) return Summe::keine;
  constexpr double groesste = std::numeric_limits<float>::max();
  bool gewendet = false;
  float summe[2];
  for (std::size_t i = 0; i < 2; ++i) {
    const float x = a->wert[i], y = b->wert[i];
    if ((x < 0 && y > 0) || (x > 0 && y < 0)) gewendet = true;
    const double s = static_cast<double>(x) + static_cast<double>(y);
    if (s > groesste || s < -groesste) gewendet = true;  // far beyond any screen's edge either way
    summe[i] = static_cast<float>(std::clamp(s, -groesste, groesste));
  }
  schreibe(alt, a->ab, summe);
  alt.timestamp = neu.timestamp;
  return gewendet ? Summe::gewendet : Summe::gleichlaufend;
}

bool Ereignisstau::verschiebt(const Trelvani::EventPacket& paket) {
  const auto z = lies(paket);
  return z && (z->wert[0] != 0 || z->wert[1] != 0);
}

bool Ereignisstau::fasseZusammen(const Trelvani::EventPacket& paket) {
  if (wartend_.empty()) return false;
  auto& letzter = wartend_.back();
  if (!offen_.empty() && offen_.back() > letzter.platz) return false;
  return addiere(letzter.paket, paket);
}

Ereignisstau::Summe Ereignisstau::fasseJedenfallsZusammen(const Trelvani::EventPacket& paket) {
  const std::uint64_t nachPlatz = offen_.empty() ? 0 : offen_.back();
  std::size_t angesehen = 0;
  for (auto it = wartend_.rbegin(); it != wartend_.rend() && it->platz > nachPlatz && angesehen < arten;
       ++it, ++angesehen) {
    const auto summe = addiereJedenfalls(it->paket, paket);
    if (summe == Summe::keine) continue;
    return it == wartend_.rbegin() ? summe : Summe::gewendet;
  }
  return Summe::keine;
}

Ereignisstau::Zaehler Ereignisstau::zaehler() const {
  std::lock_guard guard(schloss_);
  return zaehler_;
}

std::size_t Ereignisstau::wartend() const {
  std::lock_guard guard(schloss_);
  return wartend_.size();
}

void Ereignisstau::nimm(std::vector<Eintrag>& aus) {
  aus.clear();
  std::lock_guard guard(schloss_);
  geplant_ = false;
  const std::uint64_t grenze = offen_.empty() ? std::numeric_limits<std::uint64_t>::max() : offen_.front();
  const auto ende = std::find_if(wartend_.begin(), wartend_.end(), [&](const Eintrag& e) { return e.platz > grenze; });
  if (ende == wartend_.end()) {
    std::swap(aus, wartend_);
    return;
  }
  aus.insert(aus.end(), std::make_move_iterator(wartend_.begin()), std::make_move_iterator(ende));
  wartend_.erase(wartend_.begin(), ende);
}

void Ereignisstau::erledigt(std::uint64_t platz) {
  std::lock_guard guard(schloss_);
  if (const auto it = std::find(offen_.begin(), offen_.end(), platz); it != offen_.end()) offen_.erase(it);
}

std::uint64_t Ereignisstau::jetztNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace TrelvaniLeitung
