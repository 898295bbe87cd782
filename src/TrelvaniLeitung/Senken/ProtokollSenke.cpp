/*
 * Forwards each input event to the next sink and then logs its outcome, age and, with a pointer
 * source, the pointer position. Motion is gathered into a window that a later motion, a button
 * event or focus loss writes out; other events get their own lines without closing it. The window,
 * the counters and the time of the last press are shared between calls, and the thread check at
 * each sink entry point keeps them to one thread.
 */
#include "TrelvaniLeitung/Senken/ProtokollSenke.h"

#include <limits>

#include "TrelvaniFuehrung/Eingabefuehrung.h"
#include "TrelvaniLeitung/Protokoll/Adresse.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniLeitung {

using TrelvaniFuehrung::Eingabe;
using TrelvaniFuehrung::Punkt;

using Protokoll::bit;
using Protokoll::format;

ProtokollSenke::ProtokollSenke(std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter,
                               std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> quelle, std::string name,
                               const Trelvani::Clock& uhr, WandMs wandMs)
    : weiter_(std::move(weiter)),
      quelle_(std::move(quelle)),
      name_(std::move(name)),
      uhr_(uhr),
      wandMs_(wandMs ? std::move(wandMs) : WandMs(&Adresse::jetztMilli)),
      fensterBeginn_(uhr.now()) {
  if (!quelle_) return;
  // The callback is stored in the source itself, so a strong pointer here would form a cycle and
  // keep the source alive. It does not capture the sink either, so it can still run after the sink
  // is gone.
  std::weak_ptr<TrelvaniFuehrung::ZeigerQuelle> schwach = quelle_;
  quelle_->beiPositionBekannt = [schwach](bool bekannt, const std::string& warum) {
    Protokoll::Felder f{{"known", bit(bekannt)}, {"why", warum}, {"mode", bekannt ? "absolute" : "relative"}};
    if (auto q = schwach.lock()) {
      const Punkt p = q->position();
      f["x"] = format("%.0f", p.x);
      f["y"] = format("%.0f", p.y);
    }
    Protokoll::ereignis("cursor.chain", f);
  };
}

Punkt ProtokollSenke::fokusErhalten(std::optional<Punkt> landepunkt) {
  faden_.expect("ProtokollSenke::fokusErhalten");
  // Time spent without focus should not count towards the one-second window.
  fensterBeginn_ = uhr_.now();
  if (weiter_) return weiter_->fokusErhalten(landepunkt);
  // With no next sink, the proposed point is taken as it is, or the origin when there is none.
  return landepunkt.value_or(Punkt{0, 0});
}

bool ProtokollSenke::spiele(const Eingabe& eingabe, std::uint64_t zeitMs) {
  faden_.expect("ProtokollSenke::spiele");
  // Forwarding comes first because the lines below report its result, and the click count and
  // pointer position are read after the chain has handled the event. Without a next sink every
  // event counts as accepted.
  const bool ok = weiter_ ? weiter_->spiele(eingabe, zeitMs) : true;
  constexpr auto groesste = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Both times are capped at the largest signed value before the cast, so neither turns negative
  // and their difference cannot overflow. The age itself may be negative: an event stamped 1200
  // read at 1000 gives -200. The clock is read after forwarding, so the age includes the time the
  // chain took.
  const auto jetzt = static_cast<std::int64_t>(std::min(wandMs_(), groesste));
  const std::int64_t alterMs = jetzt - static_cast<std::int64_t>(std::min(zeitMs, groesste));
  const std::string alter = std::to_string(alterMs);

  if (const auto* b = eingabe.als<Eingabe::Bewegung>()) {
    zaehle("move");
    sammle(b->dx, b->dy, alterMs);
  } else if (const auto* z = eingabe.als<Eingabe::Ziehen>()) {
    zaehle("drag");
    sammle(z->dx, z->dy, alterMs);
  } else if (const auto* m = eingabe.als<Eingabe::Maustaste>()) {
    zaehle("button");
    // Writes the pending motion first, so the log shows it ahead of the button event that followed
    // it.
    leereFenster();
    Protokoll::Felder f{{"btn", std::to_string(m->taste)}, {"down", bit(m->gedrueckt)},
                        {"hostX", format("%.1f", m->x)},   {"hostY", format("%.1f", m->y)},
                        {"ageMs", alter},                  {"sink", name_},
                        {"ok", bit(ok)}};
    if (m->gedrueckt) klickFelder(f, jetzt);
    zeigerFelder(f);
    Protokoll::ereignis("rx.button", f);
  } else if (const auto* r = eingabe.als<Eingabe::Rollen>()) {
    zaehle("scroll");
    Protokoll::ereignis("rx.scroll", {{"dx", std::to_string(r->dx)},
                                      {"dy", std::to_string(r->dy)},
                                      {"ageMs", alter},
                                      {"sink", name_}});
  } else if (const auto* t = eingabe.als<Eingabe::Taste>()) {
    zaehle("key");
    // Counted in addition to "key", so "key" remains the total.
    if (!ok) zaehle("keyUnknown");
    Protokoll::ereignis("rx.key", {{"down", bit(t->gedrueckt)},
                                   {"mods", std::to_string(t->modifier)},
                                   {"char", bit(t->zeichen.has_value())},
                                   {"known", bit(ok)},
                                   {"ageMs", alter},
                                   {"sink", name_}});
  } else if (const auto* mo = eingabe.als<Eingabe::Modifier>()) {
    zaehle("mods");
    Protokoll::ereignis("rx.mods", {{"mods", std::to_string(mo->bits)}, {"ageMs", alter}, {"sink", name_}});
  } else if (const auto* s = eingabe.als<Eingabe::Sondertaste>()) {
    zaehle("syskey");
    // Repeats raise the counter but write no line, which keeps a held key from filling the log.
    if (!s->wiederholung) {
      Protokoll::ereignis("rx.syskey", {{"down", bit(s->gedrueckt)},
                                        {"mods", std::to_string(s->modifier)},
                                        {"known", bit(ok)},
                                        {"ageMs", alter},
                                        {"sink", name_}});
    }
  }
  return ok;
}

void ProtokollSenke::fokusVerloren(const std::string& grund) {
  faden_.expect("ProtokollSenke::fokusVerloren");
  // The rest of the window and the key statistics are logged before the chain hears of the loss,
  // so the pointer fields show the position before it reacts.
  leereFenster();
  meldeTasten();
  if (weiter_) weiter_->fokusVerloren(grund);
}

void ProtokollSenke::hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) {
  faden_.expect("ProtokollSenke::hostVorgabe");
  if (weiter_) weiter_->hostVorgabe(vorgabe);
}

void ProtokollSenke::sammle(double dx, double dy, std::int64_t alterMs) {
  ++bewegungen_;
  summeX_ += dx;
  summeY_ += dy;
  // The maximum starts at 0, so a window whose ages are all negative reports 0.
  if (alterMs > groessteVerspaetungMs_) groessteVerspaetungMs_ = alterMs;
  // No timer closes the window; only a call can. For a window begun at 0 s, motions at 0.2 s and
  // 0.5 s stay pending, and one at 3 s is added before all three go out as n=3.
  if (uhr_.now() - fensterBeginn_ >= std::chrono::seconds(1)) leereFenster();
}

void ProtokollSenke::leereFenster() {
  if (bewegungen_ > 0) {
    Protokoll::Felder f{{"n", std::to_string(bewegungen_)},
                        {"dx", format("%.1f", summeX_)},
                        {"dy", format("%.1f", summeY_)},
                        {"maxAgeMs", std::to_string(groessteVerspaetungMs_)},
                        {"sink", name_}};
    zeigerFelder(f);
    Protokoll::ereignis("rx.move", f);
  }
  bewegungen_ = 0;
  summeX_ = summeY_ = 0;
  groessteVerspaetungMs_ = 0;
  // The start moves even when nothing was pending, so a button event also restarts an empty
  // window.
  fensterBeginn_ = uhr_.now();
}

void ProtokollSenke::klickFelder(Protokoll::Felder& f, std::int64_t jetztMs) {
  if (fuehrung_) {
    const auto& klick = fuehrung_->letzterKlick();
    f["n"] = std::to_string(klick.zaehler);
    // A host gap of 4999 ms is written, one of 5000 ms is left out; the local gap below has no
    // such limit.
    if (klick.hostAbstandMs && *klick.hostAbstandMs < 5000) f["hostGapMs"] = std::to_string(*klick.hostAbstandMs);
    if (letzterDruckMs_) f["hereGapMs"] = std::to_string(jetztMs - *letzterDruckMs_);
  }
  // Stored even without the steering, so the local gap is right from the first press after it is
  // attached. Presses of all buttons share this one time.
  letzterDruckMs_ = jetztMs;
}

void ProtokollSenke::meldeTasten() {
  if (!fuehrung_) return;
  const auto& tasten = fuehrung_->tasten();
  const auto& z = tasten.zaehler();
  // Unchanged statistics write nothing, so repeated focus losses without new key activity add no
  // lines. When they differ, the current values are logged, not the difference.
  if (z == gemeldeteTasten_) return;
  gemeldeteTasten_ = z;
  Protokoll::ereignis("kbd.keys", {{"n", std::to_string(z.tasten)},
                                   {"chars", std::to_string(z.ueberZeichen)},
                                   {"xlat", std::to_string(z.andereTaste)},
                                   {"seq", std::to_string(z.folgen)},
                                   {"missing", std::to_string(z.ohneTaste)},
                                   {"unknown", std::to_string(z.unbekannt)},
                                   {"hostDead", std::to_string(z.totDesHosts)},
                                   {"uni", std::to_string(z.ueberUnicode)},
                                   {"layout", tasten.belegung ? tasten.belegung->name() : "-"},
                                   {"sink", name_}});
}

void ProtokollSenke::zeigerFelder(Protokoll::Felder& f) const {
  if (!quelle_) return;
  const Punkt p = quelle_->position();
  f["x"] = format("%.0f", p.x);
  f["y"] = format("%.0f", p.y);
  // The field appears only while the source does not know its position; its absence means the
  // coordinates are known.
  if (!quelle_->positionBekannt()) f.insert_or_assign("est", std::string("1"));
}

}  // namespace TrelvaniLeitung
