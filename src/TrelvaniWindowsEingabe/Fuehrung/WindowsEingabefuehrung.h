#pragma once
// Replays the host's input on the Windows desktop: the pointer position in
// host points on a work area made from the monitors, every relative move an
// absolute write of the nearest desktop pixel, edge pressure reported so the
// session can hand the focus back, buttons, wheel, keys and special keys,
// and what is held down. Local pointer use drops the host pointer event at
// hand and makes it read the real cursor. At the end of the focus it
// releases everything; releases Windows does not take stay owed and are
// sent again later (release debt). Main thread (the thread of the first
// checked call, in debug builds); reports through callbacks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Trelvani/Runtime/ThreadAffinity.h"
#include "TrelvaniFuehrung/EingabeSenke.h"
#include "TrelvaniFuehrung/Kantendruck.h"
#include "TrelvaniFuehrung/Positionskette.h"
#include "TrelvaniFuehrung/Rollumrechner.h"
#include "TrelvaniFuehrung/Ziehriegel.h"
#include "TrelvaniFuehrung/Zugsammelregel.h"
#include "TrelvaniWindowsEingabe/Desktop/Riegelfuehrung.h"
#include "TrelvaniWindowsEingabe/Fuehrung/Punktraum.h"
#include "TrelvaniWindowsEingabe/Fuehrung/Startfehler.h"
#include "TrelvaniWindowsEingabe/Geraet/WindowsGeraet.h"
#include "TrelvaniWindowsEingabe/Hand/Handpuffer.h"
#include "TrelvaniWindowsRegeln/Koordinaten/WindowsDesktop.h"
#include "TrelvaniWindowsRegeln/Tasten/WindowsTastenfuehrung.h"

namespace TrelvaniWindowsEingabe {

using TrelvaniWindowsRegeln::WindowsDesktop;

class WindowsEingabefuehrung : public TrelvaniFuehrung::EingabeSenke,
                               public TrelvaniFuehrung::ZeigerQuelle,
                               public Riegelfuehrung {
 public:
  struct Offen {  // after the focus ended, n releases are owed
    std::int64_t n = 0;
    bool operator==(const Offen&) const = default;
  };
  struct Verfallen {  // n owed releases dropped because of local input
    std::int64_t n = 0;
    bool operator==(const Verfallen&) const = default;
  };
  struct Getilgt {  // every owed release was delivered
    bool operator==(const Getilgt&) const = default;
  };
  using Schuldmeldung = std::variant<Offen, Verfallen, Getilgt>;

  struct Zaehler {
    std::int64_t zeigerGeschrieben = 0, zeigerUnveraendert = 0, zeigerGelesen = 0, handZeiger = 0, handTastatur = 0,
                 wegenHandVerworfen = 0, loslassenGescheitert = 0, loslassenNachgeholt = 0, loslassenVerfallen = 0,
                 zeigerZusammengefasst = 0;
    bool operator==(const Zaehler&) const = default;
  };

  WindowsEingabefuehrung(std::shared_ptr<WindowsGeraet> geraet, const WindowsDesktop& desktop,
                         TrelvaniWindowsRegeln::TastaturBauart bauart, TrelvaniWindowsRegeln::KommandoZiel kommando,
                         double kantenweg);

  // Input sink. spiele and fokusErhalten throw Geraetefehler.
  TrelvaniFuehrung::Punkt fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) override;
  bool spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) override;
  void fokusVerloren(const std::string& grund) override;
  void hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) override;

  // Pointer source.
  TrelvaniFuehrung::Punkt position() const override { return kette_.position(); }
  bool positionBekannt() const override { return true; }
  TrelvaniFuehrung::Arbeitsbereich arbeitsbereich() const override { return kette_.bereich(); }

  // Owner operations (main thread).
  // Processes the waiting local-input reports; true when one came from the pointer.
  virtual bool verarbeiteHand();
  virtual void neuerDesktop(const WindowsDesktop& desktop);
  bool neuerDesktopFallsAnders(const WindowsDesktop& desktop);

  // While injection falls behind: between sammle and gibFrei the pointer
  // writes of consecutive moves are merged (the newest position goes out,
  // before the next button, key or wheel step or at gibFrei). Positions,
  // clamping and edge pressure are still worked out move by move. Local
  // pointer use seen before the waiting write went out drops it (gibFrei
  // looks at the local-input reports first); local typing does not. gibFrei
  // throws Geraetefehler when the waiting write fails.
  void sammle() { sammler_.sammle(); }
  void gibFrei();

  // Release debt. The three that send throw Geraetefehler after their bookkeeping.
  bool etwasUnten() const override;
  void allesLoslassenUndMerken() override;
  void allesLoslassen();
  std::int64_t begleicheSchuld() override;
  virtual std::int64_t offeneSchuld() const;
  virtual bool kannBegleichen() const;
  std::function<void(const Schuldmeldung&)> beiSchuld;

  virtual const Punktraum& raum() const { return raum_; }
  TrelvaniWindowsRegeln::WindowsTastenfuehrung& tasten() { return tasten_; }
  virtual Handpuffer& hand() { return *hand_; }
  std::shared_ptr<Handpuffer> handpuffer() const { return hand_; }
  virtual Zaehler zaehler() const { return zaehler_; }
  double punkteJeRaste() const { return rollenSenkrecht_.punkteJeRaste; }
  void setzePunkteJeRaste(double p) { rollenSenkrecht_.punkteJeRaste = rollenWaagrecht_.punkteJeRaste = p; }

 private:
  using Schritte = std::vector<TrelvaniWindowsRegeln::Eingabeschritt>;

  void fuehreAus(const std::vector<TrelvaniFuehrung::Zug>& zuege);
  void schreibePosition();
  TrelvaniFuehrung::Punkt liesZeiger();
  void knopf(TrelvaniFuehrung::Mausknopf k, bool gedrueckt);
  void rollen(std::int16_t dx, std::int16_t dy);
  void melde(const TrelvaniFuehrung::KettenSchritt& s, TrelvaniFuehrung::Punkt vorher, double f);
  void druckZuruecksetzen() { druck_.zuruecksetzen(); }
  void loslassen(bool merken);
  void sendeSchuld();
  void sendeVorZeiger();
  // The device, after the waiting pointer write (if any) went out.
  WindowsGeraet& vorGeraet();
  void schreibe(const std::vector<TrelvaniFuehrung::Zugsammelregel::Schritt>& schritte);

  std::shared_ptr<WindowsGeraet> geraet_;
  Punktraum raum_;
  TrelvaniFuehrung::Positionskette kette_;
  TrelvaniFuehrung::Kantendruck druck_;
  double kantenweg_;
  TrelvaniFuehrung::Ziehriegel ziehriegel_;
  TrelvaniFuehrung::Rollumrechner rollenSenkrecht_;
  TrelvaniFuehrung::Rollumrechner rollenWaagrecht_;
  std::optional<TrelvaniWindowsRegeln::Pixel> geschrieben_;
  TrelvaniFuehrung::Zugsammelregel sammler_;
  bool neuLesen_ = true;
  std::vector<TrelvaniFuehrung::Mausknopf> knoepfeUnten_;
  std::vector<TrelvaniWindowsRegeln::WindowsTaste> sondertastenUnten_;
  std::vector<TrelvaniFuehrung::Mausknopf> schuldKnoepfe_;
  Schritte schuldTasten_;
  TrelvaniWindowsRegeln::WindowsTastenfuehrung tasten_;
  std::shared_ptr<Handpuffer> hand_ = std::make_shared<Handpuffer>();
  Zaehler zaehler_;
  Trelvani::ThreadAffinity faden_;  // the main thread: bound by the first checked call
};

}  // namespace TrelvaniWindowsEingabe
