#include "TrelvaniWindowsEingabe/Fuehrung/WindowsEingabefuehrung.h"

#include <algorithm>

namespace TrelvaniWindowsEingabe {

namespace F = TrelvaniFuehrung;
namespace R = TrelvaniWindowsRegeln;
using F::Kante;
using F::Punkt;

namespace {

template <typename T>
void fuegeEinmalAn(std::vector<T>& liste, const T& wert) {
  if (std::find(liste.begin(), liste.end(), wert) == liste.end()) liste.push_back(wert);
}

template <typename T>
std::int64_t fehlende(const std::vector<T>& vorher, const std::vector<T>& jetzt) {
  return std::count_if(vorher.begin(), vorher.end(),
                       [&](const T& w) { return std::find(jetzt.begin(), jetzt.end(), w) == jetzt.end(); });
}

}  // namespace

WindowsEingabefuehrung::WindowsEingabefuehrung(std::shared_ptr<WindowsGeraet> geraet, const WindowsDesktop& desktop,
                                               R::TastaturBauart bauart, R::KommandoZiel kommando, double kantenweg)
    : geraet_(std::move(geraet)),
      raum_(desktop),
      kette_(raum_.arbeitsbereich(), std::nullopt, raum_.rand()),
      druck_(kantenweg),
      kantenweg_(kantenweg),
      tasten_(bauart, kommando) {}

// ---------------------------------------------------------------------------
// Host events

bool WindowsEingabefuehrung::spiele(const F::Eingabe& e, std::uint64_t zeitMs) {
  faden_.expect("WindowsEingabefuehrung::spiele");
  if (verarbeiteHand() && F::weichtDerHand(e)) {
    ++zaehler_.wegenHandVerworfen;
    return true;
  }
  if (const auto* z = e.als<F::Eingabe::Ziehen>()) {
    const auto zuege = ziehriegel_.ziehen(z->taste, z->dx, z->dy, zeitMs);
    if (!zuege.empty()) {
      sendeVorZeiger();
      fuehreAus(zuege);
    }
    return true;
  }
  fuehreAus(ziehriegel_.verfallene(zeitMs));
  if (const auto* b = e.als<F::Eingabe::Bewegung>()) {
    fuehreAus({F::Zug{b->dx, b->dy}});
    return true;
  }
  if (const auto* m = e.als<F::Eingabe::Maustaste>()) {
    const auto k = F::mausknopf(m->taste);
    if (!k) return false;
    knopf(*k, m->gedrueckt);
    fuehreAus(ziehriegel_.knopf(m->taste, m->gedrueckt, zeitMs));
    return true;
  }
  if (const auto* r = e.als<F::Eingabe::Rollen>()) {
    const auto klemme = [](std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); };
    rollen(klemme(r->dx), klemme(r->dy));
    return true;
  }
  if (const auto* t = e.als<F::Eingabe::Taste>()) {
    const R::LeitungsModifier bits{t->modifier};
    if (!t->gedrueckt) {
      vorGeraet().tasten(tasten_.tasteOben(t->code, bits));
      return true;
    }
    const auto vorher = tasten_.zaehler().unbekannt;
    vorGeraet().tasten(tasten_.tasteUnten(t->code, bits, t->zeichen));
    return tasten_.zaehler().unbekannt == vorher;
  }
  if (const auto* m = e.als<F::Eingabe::Modifier>()) {
    vorGeraet().tasten(tasten_.modifier(R::LeitungsModifier{m->bits}));
    return true;
  }
  if (const auto* s = e.als<F::Eingabe::Sondertaste>()) {
    const auto t = R::WindowsSondertasten::taste(s->nummer);
    if (!t) return false;
    if (s->gedrueckt && s->wiederholung) return true;
    if (s->gedrueckt) {
      fuegeEinmalAn(sondertastenUnten_, *t);
    } else {
      std::erase(sondertastenUnten_, *t);
    }
    vorGeraet().tasten({R::Eingabeschritt::taste(*t, s->gedrueckt)});
    return true;
  }
  return false;
}

void WindowsEingabefuehrung::sendeVorZeiger() {
  // Nothing to send is no barrier: drags merge like moves.
  const auto schritte = tasten_.vorZeigerereignis(tasten_.bits());
  if (!schritte.empty()) vorGeraet().tasten(schritte);
}

void WindowsEingabefuehrung::schreibe(const std::vector<F::Zugsammelregel::Schritt>& schritte) {
  for (const auto& s : schritte) {
    if (const auto* a = std::get_if<F::Zugsammelregel::Absolut>(&s)) {
      try {
        geraet_->zeigerAbsolut(a->x, a->y);
      } catch (const Geraetefehler&) {
        geschrieben_.reset();  // the next move writes again
        throw;
      }
      ++zaehler_.zeigerGeschrieben;
    }
  }
  zaehler_.zeigerZusammengefasst = sammler_.zusammengefasst();
}

WindowsGeraet& WindowsEingabefuehrung::vorGeraet() {
  try {
    schreibe(sammler_.schritt(F::Zugsammelregel::Sperre{}));
  } catch (const Geraetefehler&) {
    // A merged move that Windows refused does not hold back the button or
    // key behind it, as it would not have unmerged.
  }
  return *geraet_;
}

void WindowsEingabefuehrung::gibFrei() {
  faden_.expect("WindowsEingabefuehrung::gibFrei");
  // Local pointer use reported since the last host event drops the waiting
  // write before it could put the pointer back where the host had it.
  if (sammler_.wartet()) {
    try {
      verarbeiteHand();
    } catch (...) {
      // Whatever the session did on that report, collecting ends here: a
      // rule still collecting would hold back every later single move.
      sammler_.gibFrei();
      throw;
    }
  }
  if (const auto s = sammler_.gibFrei()) schreibe({*s});
}

void WindowsEingabefuehrung::fuehreAus(const std::vector<F::Zug>& zuege) {
  for (const auto& zug : zuege) {
    if (neuLesen_) liesZeiger();
    const Punkt vorher = kette_.position();
    const double f = raum_.deltafaktor(vorher);
    const auto s = kette_.bewege(zug.dx * f, zug.dy * f);
    schreibePosition();
    melde(s, vorher, f);
  }
}

void WindowsEingabefuehrung::schreibePosition() {
  const auto p = raum_.pixel(kette_.position());
  if (!p) return;
  const auto n = raum_.desktop.normiert(*p);
  if (!n) return;
  if (geschrieben_ == p) {
    ++zaehler_.zeigerUnveraendert;
    return;
  }
  geschrieben_ = p;
  schreibe(sammler_.schritt(F::Zugsammelregel::Absolut{n->first, n->second}));
}

Punkt WindowsEingabefuehrung::liesZeiger() {
  const auto c = vorGeraet().zeigerLesen();
  ++zaehler_.zeigerGelesen;
  neuLesen_ = false;
  geschrieben_ = raum_.desktop.naechster(c);
  kette_.setze(kette_.bereich().geklemmt(raum_.punkt(c), kette_.rand()));
  return kette_.position();
}

void WindowsEingabefuehrung::knopf(F::Mausknopf k, bool gedrueckt) {
  sendeVorZeiger();
  vorGeraet().mausknopf(Mausbefehl(k, gedrueckt));
  if (gedrueckt) {
    fuegeEinmalAn(knoepfeUnten_, k);
  } else {
    std::erase(knoepfeUnten_, k);
  }
}

void WindowsEingabefuehrung::rollen(std::int16_t dx, std::int16_t dy) {
  const std::int32_t senkrecht = rollenSenkrecht_.schritt(dy).fein;
  const auto gegen = static_cast<std::int16_t>(dx == -32768 ? 32767 : -dx);
  const std::int32_t waagrecht = rollenWaagrecht_.schritt(gegen).fein;
  if (senkrecht == 0 && waagrecht == 0) return;
  sendeVorZeiger();
  vorGeraet().rad(senkrecht, waagrecht);
}

void WindowsEingabefuehrung::melde(const F::KettenSchritt& s, Punkt vorher, double f) {
  const double fs = f > 0 ? f : 1.0;
  druck_.schwelle = kantenweg_ * fs;
  bool inZone = false;
  double einwaerts = 0;
  if (!s.kante && druck_.laufendeKante()) {
    const double u = F::Kantendruck::zone * fs + kette_.rand();
    Punkt probe = s.position;
    switch (*druck_.laufendeKante()) {
      case Kante::links:
        probe.x -= u;
        einwaerts = s.position.x - vorher.x;
        break;
      case Kante::rechts:
        probe.x += u;
        einwaerts = vorher.x - s.position.x;
        break;
      case Kante::oben:
        probe.y -= u;
        einwaerts = s.position.y - vorher.y;
        break;
      case Kante::unten:
        probe.y += u;
        einwaerts = vorher.y - s.position.y;
        break;
    }
    inZone = !kette_.bereich().enthaelt(probe);
  }
  const auto m = druck_.schritt(s, inZone, einwaerts);
  if (m && beiKante) beiKante(F::Kantenmeldung{m->kante, m->position, m->restweg / fs});
}

bool WindowsEingabefuehrung::verarbeiteHand() {
  faden_.expect("WindowsEingabefuehrung::verarbeiteHand");
  const auto eintraege = hand_->leere();
  if (eintraege.empty()) return false;
  bool zeiger = false;
  std::int64_t verworfen = 0;
  for (const auto& e : eintraege) {
    if (e.klasse == F::Geraeteklasse::zeiger) {
      zaehler_.handZeiger += e.anzahl;
      // A merged host write still waiting is older than the user's motion:
      // unmerged it would already be out, so it must not follow it now.
      if (sammler_.verwirf()) geschrieben_.reset();
      neuLesen_ = true;
      druckZuruecksetzen();
      verworfen += static_cast<std::int64_t>(schuldKnoepfe_.size());
      schuldKnoepfe_.clear();
      zeiger = true;
    } else {
      zaehler_.handTastatur += e.anzahl;
      verworfen += static_cast<std::int64_t>(schuldTasten_.size());
      schuldTasten_.clear();
    }
    if (beiLokalerEingabe) beiLokalerEingabe(e.klasse, e.zeitNs);
  }
  if (verworfen >= 1) {
    zaehler_.loslassenVerfallen += verworfen;
    if (beiSchuld) beiSchuld(Verfallen{verworfen});
  }
  return zeiger;
}

// ---------------------------------------------------------------------------
// Focus

Punkt WindowsEingabefuehrung::fokusErhalten(std::optional<Punkt> landepunkt) {
  faden_.expect("WindowsEingabefuehrung::fokusErhalten");
  vorGeraet();
  verarbeiteHand();
  druckZuruecksetzen();
  if (offeneSchuld() > 0) {
    try {
      if (begleicheSchuld() == 0 && beiSchuld) beiSchuld(Getilgt{});
    } catch (const Geraetefehler&) {
    }
  }
  if (const auto n = geraet_->numlockAn()) tasten_.numlockAn = *n;
  if (landepunkt) {
    kette_.setze(kette_.bereich().geklemmt(*landepunkt, kette_.rand()));
    geschrieben_.reset();
    neuLesen_ = false;
    schreibePosition();
    return kette_.position();
  }
  return liesZeiger();
}

void WindowsEingabefuehrung::fokusVerloren(const std::string&) {
  faden_.expect("WindowsEingabefuehrung::fokusVerloren");
  vorGeraet();  // the pointer stands where the host left it before the focus goes
  druckZuruecksetzen();
  ziehriegel_.vergiss();
  try {
    loslassen(false);
  } catch (const Geraetefehler&) {
  }
  if (offeneSchuld() >= 1 && beiSchuld) beiSchuld(Offen{offeneSchuld()});
}

void WindowsEingabefuehrung::hostVorgabe(const F::HostVorgabe& v) {
  faden_.expect("WindowsEingabefuehrung::hostVorgabe");
  if (v.zeichenweg) tasten_.zeichenweg = *v.zeichenweg;
}

void WindowsEingabefuehrung::neuerDesktop(const WindowsDesktop& d) {
  faden_.expect("WindowsEingabefuehrung::neuerDesktop");
  const auto alt = raum_.pixel(kette_.position());
  raum_ = Punktraum(d);
  const auto bereich = raum_.arbeitsbereich();
  const Punkt start = alt ? raum_.punkt(*alt)
                          : Punkt{bereich.umriss().x + bereich.umriss().breite / 2,
                                  bereich.umriss().y + bereich.umriss().hoehe / 2};
  kette_ = F::Positionskette(bereich, bereich.geklemmt(start, raum_.rand()), raum_.rand());
  druckZuruecksetzen();
  geschrieben_.reset();
  neuLesen_ = true;
  if (beiGeometrie) beiGeometrie(bereich);
}

bool WindowsEingabefuehrung::neuerDesktopFallsAnders(const WindowsDesktop& d) {
  if (d == raum_.desktop) return false;
  neuerDesktop(d);
  return true;
}

// ---------------------------------------------------------------------------
// Releases and the release debt

bool WindowsEingabefuehrung::etwasUnten() const {
  return tasten_.etwasUnten() || !knoepfeUnten_.empty() || !sondertastenUnten_.empty();
}

std::int64_t WindowsEingabefuehrung::offeneSchuld() const {
  return static_cast<std::int64_t>(schuldKnoepfe_.size() + schuldTasten_.size());
}

bool WindowsEingabefuehrung::kannBegleichen() const { return offeneSchuld() >= 1 && !etwasUnten(); }

void WindowsEingabefuehrung::allesLoslassen() { loslassen(false); }

void WindowsEingabefuehrung::allesLoslassenUndMerken() { loslassen(true); }

void WindowsEingabefuehrung::loslassen(bool merken) {
  faden_.expect("WindowsEingabefuehrung::loslassen");
  const auto vorherKnoepfe = schuldKnoepfe_;
  const auto vorherTasten = schuldTasten_;
  for (auto it = knoepfeUnten_.rbegin(); it != knoepfeUnten_.rend(); ++it) fuegeEinmalAn(schuldKnoepfe_, *it);
  knoepfeUnten_.clear();
  Schritte los;
  for (const auto& t : sondertastenUnten_) los.push_back(R::Eingabeschritt::taste(t, false));
  for (const auto& s : tasten_.allesLoesen()) los.push_back(s);
  sondertastenUnten_.clear();
  for (const auto& s : los) fuegeEinmalAn(schuldTasten_, s);
  const auto vollKnoepfe = schuldKnoepfe_;
  const auto vollTasten = schuldTasten_;
  std::optional<Geraetefehler> fehler;
  try {
    sendeSchuld();
  } catch (const Geraetefehler& f) {
    fehler = f;
  }
  zaehler_.loslassenNachgeholt += fehlende(vorherKnoepfe, schuldKnoepfe_) + fehlende(vorherTasten, schuldTasten_);
  zaehler_.loslassenGescheitert += fehlende(schuldKnoepfe_, vorherKnoepfe) + fehlende(schuldTasten_, vorherTasten);
  if (merken) {
    for (const auto& k : vollKnoepfe) fuegeEinmalAn(schuldKnoepfe_, k);
    for (const auto& s : vollTasten) fuegeEinmalAn(schuldTasten_, s);
  }
  if (fehler) throw *fehler;
}

void WindowsEingabefuehrung::sendeSchuld() {
  std::optional<Geraetefehler> fehler;
  std::vector<F::Mausknopf> bleiben;
  for (const auto k : schuldKnoepfe_) {
    try {
      vorGeraet().mausknopf(Mausbefehl(k, false));
      if (geraet_->gehalten(k) == true) bleiben.push_back(k);
    } catch (const Geraetefehler& f) {
      bleiben.push_back(k);
      if (!fehler) fehler = f;
    }
  }
  schuldKnoepfe_ = bleiben;
  if (!schuldTasten_.empty()) {
    const auto anzahl = static_cast<std::int64_t>(schuldTasten_.size());
    std::int64_t drin = anzahl;
    try {
      vorGeraet().tasten(schuldTasten_);
    } catch (const Geraetefehler& f) {
      drin = std::clamp<std::int64_t>(f.angenommen.value_or(0), 0, anzahl);
      if (!fehler) fehler = f;
    }
    Schritte rest;
    for (std::int64_t i = 0; i < anzahl; ++i) {
      const auto& s = schuldTasten_[static_cast<std::size_t>(i)];
      if (i >= drin) {
        rest.push_back(s);
        continue;
      }
      const auto* t = std::get_if<R::Eingabeschritt::Taste>(&s.wert);
      if (t && geraet_->gehalten(t->taste) == true) rest.push_back(s);
    }
    schuldTasten_ = rest;
  }
  if (fehler) throw *fehler;
}

std::int64_t WindowsEingabefuehrung::begleicheSchuld() {
  faden_.expect("WindowsEingabefuehrung::begleicheSchuld");
  verarbeiteHand();
  if (!kannBegleichen()) return offeneSchuld();
  const auto vorher = offeneSchuld();
  std::optional<Geraetefehler> fehler;
  try {
    sendeSchuld();
  } catch (const Geraetefehler& f) {
    fehler = f;
  }
  zaehler_.loslassenNachgeholt += std::max<std::int64_t>(0, vorher - offeneSchuld());
  if (fehler) throw *fehler;
  return offeneSchuld();
}

}  // namespace TrelvaniWindowsEingabe
