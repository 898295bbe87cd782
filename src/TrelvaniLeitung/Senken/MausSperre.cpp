/*
 * Keeps the lock as two optional deadlines and a drop counter, with each caller supplying the
 * current instant. Arming sets the deadlines, verwirft() counts while the lock is active, and
 * loese() clears everything and hands back the count.
 */
#include "TrelvaniLeitung/Senken/MausSperre.h"

#include <cmath>

namespace TrelvaniLeitung {

using TrelvaniFuehrung::Eingabe;

MausSperre::Zeitpunkt MausSperre::ende(Zeitpunkt jetzt) const {
  return jetzt + std::chrono::duration_cast<Zeitpunkt>(std::chrono::duration<double>(dauer));
}

void MausSperre::schaerfe(Zeitpunkt jetzt) {
  schaerfeOhneHalt(jetzt);
  // Only this way of arming moves the hold. With 3 s, arming here at 10 s sets both ends to 13 s;
  // schaerfeOhneHalt at 12 s moves bis to 15 s and leaves haltBis at 13 s.
  haltBis = bis;
}

void MausSperre::schaerfeOhneHalt(Zeitpunkt jetzt) {
  // Re-arming an active lock keeps its count; an expired one starts again at zero.
  if (!aktiv(jetzt)) verworfen = 0;
  bis = ende(jetzt);
}

bool MausSperre::verwirft(const Eingabe& eingabe, Zeitpunkt jetzt) {
  if (!aktiv(jetzt)) return false;
  const bool fallen = TrelvaniFuehrung::weichtDerHand(eingabe);
  if (fallen) ++verworfen;
  return fallen;
}

int MausSperre::restMs(Zeitpunkt jetzt) const {
  if (!aktiv(jetzt)) return 0;
  // Rounds to the nearest millisecond, so an active lock with 0.4 ms left reports 0.
  return static_cast<int>(std::lround(std::chrono::duration<double, std::milli>(*bis - jetzt).count()));
}

int MausSperre::loese() {
  const int n = verworfen;
  bis.reset();
  haltBis.reset();
  verworfen = 0;
  return n;
}

RemoteInputKind MausSperre::art(const Eingabe& e) {
  if (e.als<Eingabe::Bewegung>()) return RemoteInputKind::mouseMove;
  if (e.als<Eingabe::Ziehen>()) return RemoteInputKind::mouseDrag;
  if (const auto* m = e.als<Eingabe::Maustaste>()) return m->gedrueckt ? RemoteInputKind::mouseDown : RemoteInputKind::mouseUp;
  if (e.als<Eingabe::Rollen>()) return RemoteInputKind::scroll;
  if (const auto* t = e.als<Eingabe::Taste>()) return t->gedrueckt ? RemoteInputKind::keyDown : RemoteInputKind::keyUp;
  if (const auto* s = e.als<Eingabe::Sondertaste>()) {
    return s->gedrueckt ? RemoteInputKind::keyDown : RemoteInputKind::keyUp;
  }
  return RemoteInputKind::other;
}

}  // namespace TrelvaniLeitung
