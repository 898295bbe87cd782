/*
 * Holds the state behind pointer, wheel and key input in one object and hands the finished events
 * to a shared injector. The position chain answers where the pointer is, and an optional estimate
 * beside it marks that position as uncertain for as long as it exists. Key events go through the
 * key steering, whose returned steps have to reach the injector in order because its record of
 * held keys is already updated when it returns them. Pointer events use the same record to bring
 * the modifiers down first.
 */
#pragma once
// The complete platform-free input sink over an evdev-speaking injector:
// keeps the pointer in a position chain and writes it as absolute axis
// values, turns cut-off movement into edge reports, counts multi-clicks,
// latches early drags, converts scrolling and leaves keys to the key
// steering. Not thread-safe: one thread drives it, and its callbacks run
// inside the operation that triggered them. Every failure is the
// injector's, passed on unchanged.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TrelvaniFuehrung/AbsolutAbbildung.h"
#include "TrelvaniFuehrung/EingabeSenke.h"
#include "TrelvaniFuehrung/Kantendruck.h"
#include "TrelvaniFuehrung/Klickzaehler.h"
#include "TrelvaniFuehrung/Positionskette.h"
#include "TrelvaniFuehrung/Rollumrechner.h"
#include "TrelvaniFuehrung/Tastenfuehrung.h"
#include "TrelvaniFuehrung/Zeigerschaetzung.h"
#include "TrelvaniFuehrung/Ziehriegel.h"

namespace TrelvaniFuehrung {

// A count of 0 means no press so far, since the click counter starts its results at 1. An empty
// interval means the host time was missing or ran backwards, which differs from an interval of 0
// ms.
struct LetzterKlick {
  int zaehler = 0;
  std::optional<std::uint64_t> hostAbstandMs;
  bool operator==(const LetzterKlick&) const = default;
};

class Eingabefuehrung : public EingabeSenke, public ZeigerQuelle {
 public:
  Eingabefuehrung(std::shared_ptr<Einspieler> einspieler, Arbeitsbereich bereich, TastaturBauart bauart,
                  KommandoZuordnung kommando, double rand, double kantenweg, Beschleunigungsgrenzen grenzen,
                  bool druckWeitergeben);

  // EingabeSenke
  Punkt fokusErhalten(std::optional<Punkt> landepunkt) override;
  bool spiele(const Eingabe& eingabe, std::uint64_t zeitMs) override;
  void fokusVerloren(const std::string& grund) override;
  void hostVorgabe(const HostVorgabe& vorgabe) override;

  // ZeigerQuelle
  Punkt position() const override { return kette_.position(); }
  // There is no separate flag: setting or clearing the estimate is what switches between unknown
  // and known.
  bool positionBekannt() const override { return !schaetzung_.has_value(); }
  Arbeitsbereich arbeitsbereich() const override { return kette_.bereich(); }

  Punkt zeigerSetzen(Punkt p);
  // One move without edge handling.
  KettenSchritt bewegung(double dx, double dy, std::optional<std::uint64_t> zeitMs);
  void knopf(Mausknopf k, bool gedrueckt);
  void rollen(std::int16_t dx, std::int16_t dy);
  bool taste(std::uint16_t kVK, bool gedrueckt, ModifierBits modifier, const std::optional<std::string>& zeichen);
  void modifier(ModifierBits bits);
  void allesLoslassen();
  // An empty layout is a valid state for the key steering: it then plays keys by their code and
  // looks up no characters.
  void neueBelegung(std::optional<Tastenbelegung> belegung);
  void neuerArbeitsbereich(const Arbeitsbereich& b);
  void meldeLokaleBenutzung(Geraeteklasse klasse, std::uint64_t zeitNs);
  void meldeLokalenWeg(Wegart art, std::int32_t a, std::int32_t b, std::uint64_t zeitNs);
  // The injector's devices were recreated.
  void geraeteNeu();

  TastaturBauart bauart() const { return tasten_.bauart; }
  // Applies from the next key event. A key held across the change is still released correctly,
  // because the release uses the code recorded at the press.
  void setzeBauart(TastaturBauart b) { tasten_.bauart = b; }
  KommandoZuordnung kommando() const { return tasten_.kommando; }
  // Held modifiers are not touched here. With command down, the next call that realigns the
  // modifiers swaps LEFTCTRL for LEFTMETA or back.
  void setzeKommando(KommandoZuordnung k) { tasten_.kommando = k; }
  double punkteJeRaste() const { return rollenSenkrecht_.punkteJeRaste; }
  // Both axes are written together, which is why the getter can read the vertical one alone.
  // Remainders carried so far stay as they are.
  void setzePunkteJeRaste(double p) { rollenSenkrecht_.punkteJeRaste = rollenWaagrecht_.punkteJeRaste = p; }

  const Tastenfuehrung& tasten() const { return tasten_; }
  // Whoever calls this directly must also inject the steps it returns, or the record of held keys
  // no longer matches the device.
  Tastenfuehrung& tasten() { return tasten_; }
  const LetzterKlick& letzterKlick() const { return letzterKlick_; }
  const Klickzaehler& klicks() const { return klicks_; }
  const Ziehriegel& ziehriegel() const { return ziehriegel_; }
  const Kantendruck& druck() const { return druck_; }
  Punkt unsicherheit() const { return unsicherheit_; }
  const std::optional<Zeigerschaetzung>& schaetzung() const { return schaetzung_; }

  bool wegFolgen = false;
  Wegvertrauen vertrauen;
  bool einstellungBekannt = true;
  bool eckenZerlegen = true;
  Tastenruhe tastenruhe;
  Tastenuhr tastenuhr = Tastenuhr::keine();
  std::function<void(const std::optional<Tastenbelegung>&)> beiBelegung;

 private:
  void spieleZuege(const std::vector<Zug>& zuege, std::optional<std::uint64_t> zeitMs);
  void spieleZug(Zug z, std::optional<std::uint64_t> zeitMs);
  KettenSchritt zug(double dx, double dy, std::optional<std::uint64_t> zeitMs);
  KettenSchritt relativerZug(double dx, double dy, std::optional<std::uint64_t> zeitMs);
  void kantendruck(const KettenSchritt& schritt, Punkt alt);
  void schreibePosition(std::optional<Punkt> ursprung);
  std::optional<Punkt> eckschritt(Punkt a, Punkt c) const;
  void schreibeTasten(const std::vector<TastenSchritt>& schritte);
  // A pointer event needs Shift and Option really down, whereas the key steering otherwise holds
  // them back until a key shows how they are used.
  void richteModifier() { schreibeTasten(tasten_.vorZeigerereignis()); }
  void sendeRelativ(Punkt& rest, double dx, double dy);
  void stelleUnbekannt(const std::string& grund);
  void vergissWege();
  void meldeBekannt(bool bekannt, const std::string& warum);

  std::shared_ptr<Einspieler> einspieler_;
  Positionskette kette_;
  AbsolutAbbildung abbildung_;
  // One converter per axis, because each carries its own remainders. At 120 points per detent, 60
  // points give 60 fine units and no detent, and the next 60 give 60 units and one detent.
  Rollumrechner rollenSenkrecht_, rollenWaagrecht_;
  Kantendruck druck_;
  std::optional<Zeigerschaetzung> schaetzung_;
  Punkt relativRest_, druckRest_;
  std::optional<std::uint64_t> letzteRelativZeitMs_;
  std::optional<double> letzteGeschwindigkeit_;
  bool absolutErzwingen_ = true;
  Punkt unsicherheit_;
  bool unsicherheitBekannterAusgang_ = false;
  Tastenfuehrung tasten_;
  Klickzaehler klicks_;
  Ziehriegel ziehriegel_;
  LetzterKlick letzterKlick_;
  Beschleunigungsgrenzen grenzen_;
  bool druckWeitergeben_;
};

}  // namespace TrelvaniFuehrung
