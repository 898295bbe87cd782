/*
 * Sits between the caller and the real input sink, passes focus and input on, and logs where the
 * cursor really is compared with where it should be. Each grant and loss of focus takes its
 * figures at once and queues a check that reads the cursor a little later and writes the log
 * entry. The first grant with a readable cursor also stores the starting place and the local hand
 * count, which stelleZurueck uses to put the cursor back at the end. The access functions are
 * optional, and a missing one yields an empty or zero value.
 */
#include "TrelvaniWindowsNetz/Prozess/Zeigerbeleg.h"

#include <chrono>
#include <cstdio>

#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniWindowsNetz {

using TrelvaniFuehrung::Punkt;
using TrelvaniLeitung::Protokoll::ereignis;

Zeigerbeleg::Zeigerbeleg(Trelvani::MainQueue& queue, std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter,
                         Zugriff zugriff)
    : queue_(queue), weiter_(std::move(weiter)), zugriff_(std::move(zugriff)) {}

std::string Zeigerbeleg::text(const std::optional<Pixel>& p) {
  return p ? std::to_string(p->x) + "," + std::to_string(p->y) : "-";
}

// An exception while reading counts as an unknown position, so the logging can't disturb the focus
// change it accompanies.
std::optional<Zeigerbeleg::Pixel> Zeigerbeleg::lies() const {
  if (!zugriff_.zeigerLesen) return std::nullopt;
  try {
    return zugriff_.zeigerLesen();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Zeigerbeleg::Pixel> Zeigerbeleg::pixel(Punkt p) const {
  return zugriff_.pixel ? zugriff_.pixel(p) : std::nullopt;
}

std::int64_t Zeigerbeleg::geschrieben() const { return zugriff_.zeigerGeschrieben ? zugriff_.zeigerGeschrieben() : 0; }
std::int64_t Zeigerbeleg::hand() const { return zugriff_.handZeiger ? zugriff_.handZeiger() : 0; }

Punkt Zeigerbeleg::fokusErhalten(std::optional<Punkt> landepunkt) {
  // Pending local movement is processed first, so that the position and hand count read next
  // already include it.
  if (zugriff_.verarbeiteHand) zugriff_.verarbeiteHand();
  const auto vorher = lies();
  // Only the first readable position is kept. Later grants leave it alone, because by then the
  // cursor may stand where a host has moved it.
  if (!ausgang_ && vorher) ausgang_ = Ausgang{*vorher, hand()};
  ++fokusNr_;
  const Punkt gelandet = weiter_->fokusErhalten(landepunkt);  // a failure goes to the caller, unlogged
  // Read after the sink has landed the cursor, so writes made while landing don't count towards
  // "written" at the loss. With 12 here and 40 at the loss, "written" is 28.
  geschriebenBeiFokus_ = geschrieben();
  belege({{"at", "grant"},
          {"n", std::to_string(fokusNr_)},
          {"before", text(vorher)},
          {"landed", text(pixel(gelandet))},
          {"landing", landepunkt ? "1" : "0"}},
         geschriebenBeiFokus_);
  return gelandet;
}

bool Zeigerbeleg::spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) {
  return weiter_->spiele(eingabe, zeitMs);
}

// The figures are taken before the loss is passed on, so writes the sink makes in response show up
// under "moved" and not under "written".
void Zeigerbeleg::fokusVerloren(const std::string& grund) {
  const auto jetzt = geschrieben();
  belege({{"at", "lost"},
          {"n", std::to_string(fokusNr_)},
          {"written", std::to_string(jetzt - geschriebenBeiFokus_)},
          {"hand", std::to_string(hand() - (ausgang_ ? ausgang_->hand : 0))},
          {"why", grund}},
         jetzt);
  weiter_->fokusVerloren(grund);
}

void Zeigerbeleg::hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) { weiter_->hostVorgabe(vorgabe); }

void Zeigerbeleg::belege(std::map<std::string, std::string> felder, std::int64_t beimEreignis) {
  const auto abstand = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(pruefAbstand));
  // The shared pointer keeps this object alive until the delayed check has run, so the object must
  // itself be owned by a shared_ptr.
  queue_.postDelayed(abstand, [selbst = shared_from_this(), felder = std::move(felder), beimEreignis]() mutable {
    const auto pos = selbst->lies();
    const Punkt glaube = selbst->zugriff_.position ? selbst->zugriff_.position() : Punkt{};
    const auto soll = selbst->pixel(glaube);
    char kette[64];
    std::snprintf(kette, sizeof kette, "%.1f,%.1f", glaube.x, glaube.y);
    felder["pos"] = text(pos);
    felder["want"] = text(soll);
    // An unknown position on either side counts as a miss, not as a match of two empty values.
    felder["hit"] = pos && soll && *pos == *soll ? "1" : "0";
    felder["chain"] = kette;
    felder["moved"] = std::to_string(selbst->geschrieben() - beimEreignis);
    ereignis("cursor.proof", felder);
  });
}

// Puts the cursor back only if the local hand has not moved it since the start. With a count of 5
// then and 8 now, the difference is 3 and the cursor stays where the user left it. The starting
// place is not cleared, so another call compares against the same one.
void Zeigerbeleg::stelleZurueck() {
  if (!ausgang_) return;
  if (zugriff_.verarbeiteHand) zugriff_.verarbeiteHand();
  const auto bewegt = hand() - ausgang_->hand;
  if (bewegt != 0) {
    ereignis("cursor.proof", {{"at", "restore"}, {"done", "0"}, {"why", "local-hand"}, {"hand", std::to_string(bewegt)}});
    return;
  }
  const bool gesetzt = zugriff_.zeigerSetzen && zugriff_.zeigerSetzen(ausgang_->stelle);
  ereignis("cursor.proof",
           {{"at", "restore"}, {"done", gesetzt ? "1" : "0"}, {"to", text(ausgang_->stelle)}, {"after", text(lies())}});
}

}  // namespace TrelvaniWindowsNetz
