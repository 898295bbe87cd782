/*
 * Replays host events on the injecting device while keeping track of where the pointer is.
 * spiele() is the entry and sorts events into moves, buttons, wheel and keys. Moves take one of
 * two paths: while schaetzung_ is empty the position is known, kette_ computes the new point and
 * it goes out as absolute axis values; while it is set, relative counts go out and a box of
 * possible positions is carried along until it is small enough or walls pin it down. Local use of
 * a pointer device can switch to the second path, a landing point switches back.
 */
#include "TrelvaniFuehrung/Eingabefuehrung.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "TrelvaniFuehrung/Evdev.h"

namespace TrelvaniFuehrung {

namespace {

// A host delta that is not a number, or infinite, moves nothing.
double endlich(double v) { return std::isfinite(v) ? v : 0.0; }

// Saturates instead of wrapping: 40000 becomes 32767, not -25536.
std::int16_t sattSechzehn(std::int64_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// Truncated towards zero and held to the 16-bit range before the conversion.
std::int32_t zaehlwert(double v) { return static_cast<std::int32_t>(std::clamp(std::trunc(v), -32768.0, 32767.0)); }

}  // namespace

// abbildung_ is built from kette_ and einspieler_, and members are initialised in declaration
// order, so both must stay declared before it. The injector is used here already and must not be
// null.
Eingabefuehrung::Eingabefuehrung(std::shared_ptr<Einspieler> einspieler, Arbeitsbereich bereich,
                                 TastaturBauart bauart, KommandoZuordnung kommando, double rand, double kantenweg,
                                 Beschleunigungsgrenzen grenzen, bool druckWeitergeben)
    : einspieler_(std::move(einspieler)),
      kette_(std::move(bereich), std::nullopt, rand),
      abbildung_{kette_.bereich().umriss(), einspieler_->achsenMax()},
      druck_(kantenweg),
      tasten_(bauart, kommando, std::nullopt),
      grenzen_(grenzen),
      druckWeitergeben_(druckWeitergeben) {}

void Eingabefuehrung::meldeBekannt(bool bekannt, const std::string& warum) {
  if (beiPositionBekannt) beiPositionBekannt(bekannt, warum);
}

Punkt Eingabefuehrung::fokusErhalten(std::optional<Punkt> landepunkt) {
  druck_.zuruecksetzen();
  if (landepunkt) return zeigerSetzen(*landepunkt);
  return position();
}

Punkt Eingabefuehrung::zeigerSetzen(Punkt p) {
  // A coordinate that is not finite keeps the current one.
  const Punkt jetzt = position();
  if (!std::isfinite(p.x)) p.x = jetzt.x;
  if (!std::isfinite(p.y)) p.y = jetzt.y;
  kette_.setze(p);
  const bool warUnsicher = schaetzung_.has_value();
  // The estimate has to go before the write, as later moves take the relative path for as long as
  // it is set. The report comes last, when the device has the new position.
  schaetzung_.reset();
  absolutErzwingen_ = true;
  schreibePosition(std::nullopt);
  if (warUnsicher) meldeBekannt(true, "landing");
  return position();
}

void Eingabefuehrung::fokusVerloren(const std::string&) {
  druck_.zuruecksetzen();
  try {
    allesLoslassen();
  } catch (...) {
    // The focus goes back whatever the device says; the state is clear.
  }
}

void Eingabefuehrung::allesLoslassen() {
  // The own records are cleared before the device is called, so they are empty even if that call
  // throws.
  tasten_.vergiss();
  ziehriegel_.vergiss();
  einspieler_->allesLoslassen();
}

void Eingabefuehrung::hostVorgabe(const HostVorgabe& v) {
  tasten_.neuerHost();
  if (v.doppelklickSekunden && *v.doppelklickSekunden > 0) {
    // Only a millisecond count that fits 64 bits is taken; NaN fails the
    // comparison above, infinity and huge values fail this one.
    const double ms = *v.doppelklickSekunden * 1000.0;
    if (ms < 18446744073709551616.0) klicks_.fristMs = static_cast<std::uint64_t>(ms);
  }
  if (v.zeichenweg) tasten_.zeichenweg = *v.zeichenweg;
}

bool Eingabefuehrung::spiele(const Eingabe& e, std::uint64_t zeitMs) {
  // Moves the latch gives up by now are played ahead of the current event, which keeps them in
  // order before a later click or key. A drag event skips this, as ziehen() gets the time itself.
  if (!e.als<Eingabe::Ziehen>() && ziehriegel_.wartet() > 0) spieleZuege(ziehriegel_.verfallene(zeitMs), std::nullopt);

  if (const auto* b = e.als<Eingabe::Bewegung>()) {
    spieleZug({b->dx, b->dy}, zeitMs);
    return true;
  }
  if (const auto* m = e.als<Eingabe::Maustaste>()) {
    if (m->taste >= 5) return false;
    if (m->gedrueckt) {
      const auto k = klicks_.druecke(m->taste, m->x, m->y, zeitMs);
      letzterKlick_ = {k.zaehler, k.abstandMs};
      richteModifier();
    }
    einspieler_->knopf(static_cast<std::uint16_t>(Evdev::BTN_LEFT + m->taste), m->gedrueckt);
    // The button has already gone out at this point, so moves handed back by the latch follow the
    // press or release.
    spieleZuege(ziehriegel_.knopf(m->taste, m->gedrueckt, zeitMs), std::nullopt);
    return true;
  }
  if (const auto* r = e.als<Eingabe::Rollen>()) {
    rollen(sattSechzehn(r->dx), sattSechzehn(r->dy));
    return true;
  }
  if (const auto* t = e.als<Eingabe::Taste>()) {
    return taste(t->code, t->gedrueckt, ModifierBits(t->modifier), t->zeichen);
  }
  if (const auto* mo = e.als<Eingabe::Modifier>()) {
    modifier(ModifierBits(mo->bits));
    return true;
  }
  if (const auto* s = e.als<Eingabe::Sondertaste>()) {
    // The key is already down, so a repeat sends nothing and only answers whether the number is
    // known.
    if (s->gedrueckt && s->wiederholung) return Sondertasten::evdev(s->nummer).has_value();
    const auto r = tasten_.sondertaste(s->nummer, s->gedrueckt, ModifierBits(s->modifier));
    schreibeTasten(r.schritte);
    return r.bekannt;
  }
  if (const auto* z = e.als<Eingabe::Ziehen>()) {
    const auto zuege = ziehriegel_.ziehen(z->taste, z->dx, z->dy, zeitMs);
    if (zuege.empty()) return true;
    richteModifier();
    // Of several moves handed back together only the last carries a time. The earlier ones arrive
    // late in one burst, and with a time they would look like very fast motion to the speed
    // measurement in relativerZug().
    for (std::size_t i = 0; i + 1 < zuege.size(); ++i) spieleZug(zuege[i], std::nullopt);
    spieleZug(zuege.back(), zeitMs);
    return true;
  }
  return false;
}

void Eingabefuehrung::spieleZuege(const std::vector<Zug>& zuege, std::optional<std::uint64_t> zeitMs) {
  for (const auto& z : zuege) spieleZug(z, zeitMs);
}

void Eingabefuehrung::spieleZug(Zug z, std::optional<std::uint64_t> zeitMs) {
  // Read before the move, since kantendruck() needs the old point to tell how far the pointer went
  // inwards.
  const Punkt alt = position();
  const KettenSchritt s = zug(z.dx, z.dy, zeitMs);
  kantendruck(s, alt);
}

KettenSchritt Eingabefuehrung::bewegung(double dx, double dy, std::optional<std::uint64_t> zeitMs) {
  return zug(dx, dy, zeitMs);
}

KettenSchritt Eingabefuehrung::zug(double dx, double dy, std::optional<std::uint64_t> zeitMs) {
  dx = endlich(dx);
  dy = endlich(dy);
  if (schaetzung_) return relativerZug(dx, dy, zeitMs);
  const Punkt alt = position();
  const KettenSchritt s = kette_.bewege(dx, dy);
  schreibePosition(alt);
  // What the desktop border cut off can still be passed on as relative motion. The first move that
  // is not cut off drops the collected fraction, so it does not leak into a later push.
  if (druckWeitergeben_ && (s.abgeschnittenX != 0 || s.abgeschnittenY != 0)) {
    sendeRelativ(druckRest_, s.abgeschnittenX, s.abgeschnittenY);
  } else {
    druckRest_ = {};
  }
  return s;
}

void Eingabefuehrung::kantendruck(const KettenSchritt& s, Punkt alt) {
  if (s.kante) {
    // A push against an edge; a report comes back only from some steps, and without a listener it
    // is dropped.
    if (const auto meldung = druck_.schritt(s, false, 0); meldung && beiKante) beiKante(*meldung);
    return;
  }
  const auto k = druck_.laufendeKante();
  if (schaetzung_ || !k) {
    druck_.zuruecksetzen();
    return;
  }
  // A push in progress survives small moves near its edge. The point is shifted outwards by this
  // depth: if it then lies on a screen, the pointer has left the edge zone and the push ends.
  const double tiefe = kette_.rand() + Kantendruck::zone;
  const Punkt neu = s.position;
  Punkt probe = neu;
  double einwaerts = 0;
  switch (*k) {
    // einwaerts is positive when moving away from the edge: at the left edge, from x = 0 to x = 3
    // gives 3.
    case Kante::links: probe.x -= tiefe; einwaerts = neu.x - alt.x; break;
    case Kante::rechts: probe.x += tiefe; einwaerts = alt.x - neu.x; break;
    case Kante::oben: probe.y -= tiefe; einwaerts = neu.y - alt.y; break;
    case Kante::unten: probe.y += tiefe; einwaerts = alt.y - neu.y; break;
  }
  if (kette_.bereich().enthaelt(probe)) {
    druck_.zuruecksetzen();
  } else {
    druck_.schritt(s, true, einwaerts);
  }
}

void Eingabefuehrung::sendeRelativ(Punkt& rest, double dx, double dy) {
  rest.x += dx;
  rest.y += dy;
  // A remainder that overflowed to infinity or NaN is dropped.
  if (!std::isfinite(rest.x)) rest.x = 0;
  if (!std::isfinite(rest.y)) rest.y = 0;
  // Only whole counts go out and the fraction waits for the next call: three moves of 0.4 send 0,
  // 0 and 1 and leave about 0.2. Of a whole part beyond 16 bits the excess is dropped, so 40000.5
  // sends 32767 and keeps 0.5.
  const double ganzX = std::trunc(rest.x), ganzY = std::trunc(rest.y);
  rest.x -= ganzX;
  rest.y -= ganzY;
  const std::int32_t x = zaehlwert(ganzX), y = zaehlwert(ganzY);
  if (x != 0 || y != 0) einspieler_->zeigerRelativ(x, y);
}

void Eingabefuehrung::schreibePosition(std::optional<Punkt> ursprung) {
  unsicherheit_ = {};
  const auto [ax, ay] = abbildung_.achsenwerte(position());
  if (absolutErzwingen_) {
    absolutErzwingen_ = false;
    if (eckenZerlegen) {
      einspieler_->zeigerRelativ(0, 1);
      einspieler_->zeigerRelativ(1, 0);
    }
    // An input layer may swallow an axis value equal to the last one, as the Linux input core
    // does, even though the pointer has moved since. A neighbouring x first makes the real value a
    // change: 500 goes out as 499, 500 and 0 as 1, 0.
    einspieler_->zeigerAbsolut(ax > 0 ? ax - 1 : ax + 1, ay);
    einspieler_->zeigerAbsolut(ax, ay);
    return;
  }
  if (ursprung && eckenZerlegen) {
    if (const auto ecke = eckschritt(*ursprung, position())) {
      const auto [ex, ey] = abbildung_.achsenwerte(*ecke);
      einspieler_->zeigerAbsolut(ex, ey);
    }
  }
  einspieler_->zeigerAbsolut(ax, ay);
}

std::optional<Punkt> Eingabefuehrung::eckschritt(Punkt a, Punkt c) const {
  if (a.x == c.x || a.y == c.y) return std::nullopt;
  const auto& b = kette_.bereich();
  const double r = kette_.rand();
  const bool oben = b.enthaelt({a.x, a.y - r}), unten = b.enthaelt({a.x, a.y + r});
  const bool links = b.enthaelt({a.x - r, a.y}), rechts = b.enthaelt({a.x + r, a.y});
  std::optional<Punkt> kandidat;
  // At a side wall with room above and below, the horizontal part goes first: from (0, 500) to
  // (40, 520) on a single screen by way of (40, 500). With room on all four sides no corner is
  // needed; otherwise, as at a top or bottom border, the vertical part goes first.
  if (oben && unten && (!links || !rechts)) {
    kandidat = Punkt{c.x, a.y};
  } else if (oben && unten && links && rechts) {
    return std::nullopt;
  } else {
    kandidat = Punkt{a.x, c.y};
  }
  if (!b.enthaelt(*kandidat)) return std::nullopt;
  return kandidat;
}

void Eingabefuehrung::schreibeTasten(const std::vector<TastenSchritt>& schritte) {
  if (schritte.empty()) return;
  const std::uint64_t jetzt = tastenuhr.jetztNs ? tastenuhr.jetztNs() : 0;
  // Keeps the pause that taste() starts after text sent by the Unicode path. It is waited once
  // before the whole batch, not between steps, and not at all without a wait function.
  if (const std::uint64_t w = tastenruhe.wartezeit(jetzt); w > 0 && tastenuhr.warteNs) tastenuhr.warteNs(w);
  for (const auto& s : schritte) einspieler_->taste(s.code, s.gedrueckt);
}

void Eingabefuehrung::knopf(Mausknopf k, bool gedrueckt) {
  if (gedrueckt) richteModifier();
  einspieler_->knopf(evdev(k), gedrueckt);
}

void Eingabefuehrung::rollen(std::int16_t dx, std::int16_t dy) {
  const auto senkrecht = rollenSenkrecht_.schritt(dy);
  // The horizontal direction is reversed for the device. Negating -32768 gives 32768, which does
  // not fit 16 bits, so 32767 stands in.
  const auto waagrecht = rollenWaagrecht_.schritt(dx == -32768 ? std::int16_t{32767} : static_cast<std::int16_t>(-dx));
  if (senkrecht.fein == 0 && waagrecht.fein == 0) return;
  richteModifier();
  einspieler_->rollen(senkrecht.fein, senkrecht.rasten, waagrecht.fein, waagrecht.rasten);
}

bool Eingabefuehrung::taste(std::uint16_t kVK, bool gedrueckt, ModifierBits modifier,
                            const std::optional<std::string>& zeichen) {
  // A change of this counter across the call is how the Unicode path is recognised. The pause is
  // started only after the steps are written, so it counts from the end of the input.
  const auto vorher = tasten_.zaehler().ueberUnicode;
  const auto r = tasten_.taste(kVK, gedrueckt, modifier, zeichen);
  schreibeTasten(r.schritte);
  if (tasten_.zaehler().ueberUnicode != vorher)
    tastenruhe.eingabeBeendet(tastenuhr.jetztNs ? tastenuhr.jetztNs() : 0);
  return r.bekannt;
}

void Eingabefuehrung::modifier(ModifierBits bits) { schreibeTasten(tasten_.modifier(bits)); }

void Eingabefuehrung::neueBelegung(std::optional<Tastenbelegung> belegung) {
  tasten_.belegung = std::move(belegung);
  if (beiBelegung) beiBelegung(tasten_.belegung);
}

void Eingabefuehrung::neuerArbeitsbereich(const Arbeitsbereich& b) {
  kette_.neuerBereich(b);
  // The same point has other axis values on another outline: with achsenMax 65535, x = 960 is
  // 32768 on a width of 1920 but 16384 on 3840. The mapping must therefore be replaced before the
  // position is written again below.
  abbildung_ = {b.umriss(), einspieler_->achsenMax()};
  druck_.zuruecksetzen();
  if (beiGeometrie) beiGeometrie(b);
  if (!schaetzung_) {
    absolutErzwingen_ = true;
    schreibePosition(std::nullopt);
  } else {
    schaetzung_.emplace(b, kette_.rand());
    kette_.setze(schaetzung_->mitte());
  }
}

void Eingabefuehrung::vergissWege() {
  relativRest_ = {};
  druckRest_ = {};
  letzteRelativZeitMs_.reset();
  letzteGeschwindigkeit_.reset();
}

void Eingabefuehrung::geraeteNeu() {
  // Held keys and drags are forgotten without sending releases, unlike in allesLoslassen(). No
  // position is written here either; the next write is forced and uses the axis range read again
  // below.
  tasten_.vergiss();
  ziehriegel_.vergiss();
  vergissWege();
  absolutErzwingen_ = true;
  druck_.zuruecksetzen();
  abbildung_ = {kette_.bereich().umriss(), einspieler_->achsenMax()};
}

void Eingabefuehrung::stelleUnbekannt(const std::string& grund) {
  // Must be read before the estimate is set. Repeated calls start the estimate afresh, but only
  // the change from known to unknown is reported.
  const bool warBekannt = !schaetzung_;
  schaetzung_.emplace(kette_.bereich(), kette_.rand());
  unsicherheit_ = {};
  unsicherheitBekannterAusgang_ = false;
  vergissWege();
  absolutErzwingen_ = true;
  druck_.zuruecksetzen();
  if (warBekannt) meldeBekannt(false, grund);
}

void Eingabefuehrung::meldeLokaleBenutzung(Geraeteklasse klasse, std::uint64_t zeitNs) {
  if (klasse == Geraeteklasse::zeiger && !wegFolgen) stelleUnbekannt("local-hand");
  if (beiLokalerEingabe) beiLokalerEingabe(klasse, zeitNs);
}

namespace {
Punkt inBox(Punkt p, const Zeigerschaetzung& s) {
  // std::clamp requires an upper bound not below the lower one, which the inner std::max ensures.
  return {std::clamp(p.x, s.von.x, std::max(s.von.x, s.bis.x)), std::clamp(p.y, s.von.y, std::max(s.von.y, s.bis.y))};
}
}  // namespace

KettenSchritt Eingabefuehrung::relativerZug(double dx, double dy, std::optional<std::uint64_t> zeitMs) {
  const Punkt alt = position();
  sendeRelativ(relativRest_, dx, dy);

  std::optional<double> genutzt;
  // A speed needs three timed moves at most 100 ms apart: at 0, 10 and 20 ms the second gives the
  // first speed, the third compares two and passes on the smaller. A longer gap, a missing time or
  // one running backwards starts over.
  if (zeitMs && letzteRelativZeitMs_ && *zeitMs >= *letzteRelativZeitMs_ && *zeitMs - *letzteRelativZeitMs_ <= 100) {
    // At least 1 ms, so two moves in the same millisecond do not divide by zero.
    const auto luecke = static_cast<double>(std::max<std::uint64_t>(1, *zeitMs - *letzteRelativZeitMs_));
    const double v = std::hypot(dx, dy) / luecke;
    if (letzteGeschwindigkeit_) genutzt = std::min(v, *letzteGeschwindigkeit_);
    letzteRelativZeitMs_ = zeitMs;
    letzteGeschwindigkeit_ = v;
  } else {
    letzteRelativZeitMs_ = zeitMs;
    letzteGeschwindigkeit_.reset();
  }
  const auto f = grenzen_.faktoren(genutzt);
  const KettenSchritt s = schaetzung_->bewege(dx, dy, f.kleinster, f.groesster);

  if (schaetzung_->sicherX() && schaetzung_->sicherY()) {
    // Both axes are pinned, so the corner of the box is the position. It is copied before reset()
    // destroys the box, and the forced absolute write then brings the device to it.
    const Punkt von = schaetzung_->von;
    schaetzung_.reset();
    kette_.setze(von);
    absolutErzwingen_ = true;
    schreibePosition(std::nullopt);
    meldeBekannt(true, "walls");
    return s;
  }
  if (unsicherheitBekannterAusgang_) {
    // When the uncertainty began at a known point, that point is carried on with the motion and
    // held inside the box; otherwise the middle of the box is the best guess.
    kette_.setze(inBox({alt.x + dx, alt.y + dy}, *schaetzung_));
  } else {
    kette_.setze(schaetzung_->mitte());
  }
  return s;
}

void Eingabefuehrung::meldeLokalenWeg(Wegart art, std::int32_t a, std::int32_t b, std::uint64_t) {
  if (art == Wegart::ohneWeg) {
    stelleUnbekannt("local-untracked");
    return;
  }
  const Arbeitsbereich& bereich = kette_.bereich();
  const double rand = kette_.rand();
  const bool warUnsicher = schaetzung_.has_value();
  if (art == Wegart::absolut) {
    const Rechteck u = bereich.umriss();
    const double teil = 1.0 / Zeigerweg::absolutTeiler;
    // The values are fractions of the whole outline: half of absolutTeiler on an outline 1920 wide
    // starting at 0 gives x = 960.
    kette_.setze({u.x + a * teil * u.breite, u.y + b * teil * u.hoehe});
    schaetzung_.reset();
    unsicherheit_ = {vertrauen.absolut, vertrauen.absolut};
    vergissWege();
    // The local device has already moved the pointer, so nothing is sent now; the next absolute
    // write is forced instead.
    absolutErzwingen_ = true;
    druck_.zuruecksetzen();
    if (warUnsicher) meldeBekannt(true, "local-absolute");
    return;
  }

  const Punkt alt = position();
  const Bildschirm* hier = bereich.halter(alt);
  const double f = hier ? hier->relativFaktor() : 1.0;
  const bool oberflaeche = art == Wegart::relativOberflaeche && einstellungBekannt;
  // Bounds for how far the pointer went per reported unit. With known settings they lie closely
  // around 1, so a share of 0.1 gives 0.9 to 1.1; otherwise the full range of the acceleration
  // limits applies.
  const double k1 = oberflaeche ? 1 - vertrauen.anteilOberflaeche : grenzen_.kleinsterFaktorLangsam;
  const double k2 = oberflaeche ? 1 + vertrauen.anteilOberflaeche : grenzen_.groessterFaktor;
  // A known position starts as a box widened by the error left from earlier local moves, so small
  // errors add up across calls instead of being forgotten.
  Zeigerschaetzung box = schaetzung_ ? *schaetzung_
                                     : Zeigerschaetzung(bereich, rand, {alt.x - unsicherheit_.x, alt.y - unsicherheit_.y},
                                                        {alt.x + unsicherheit_.x, alt.y + unsicherheit_.y});
  const double mx = f * a / Zeigerweg::relativTeiler, my = f * b / Zeigerweg::relativTeiler;
  box.bewege(mx, my, k1, k2);
  vergissWege();
  absolutErzwingen_ = true;
  druck_.zuruecksetzen();

  const Punkt halb = box.halbeAusdehnung();
  // The larger half extent decides. Up to the threshold the middle counts as known, and the half
  // extent is kept as the error for the next call.
  if (std::max(halb.x, halb.y) <= vertrauen.schwelle) {
    kette_.setze(box.mitte());
    schaetzung_.reset();
    unsicherheit_ = halb;
    if (warUnsicher) meldeBekannt(true, box.sicherX() && box.sicherY() ? "walls" : "local-path");
    return;
  }
  const bool warBekannt = !warUnsicher;
  schaetzung_ = box;
  unsicherheit_ = {};
  if (warBekannt || unsicherheitBekannterAusgang_) {
    kette_.setze(inBox({alt.x + mx, alt.y + my}, box));
  } else {
    kette_.setze(box.mitte());
  }
  if (warBekannt) {
    // Set only when leaving a known position, so that relativerZug() and later calls here follow
    // the carried point rather than the middle of the box.
    unsicherheitBekannterAusgang_ = true;
    meldeBekannt(false, art == Wegart::relativRoh ? "local-raw" : (einstellungBekannt ? "local-drift" : "local-raw"));
  }
}

}  // namespace TrelvaniFuehrung
