#pragma once
// The desktop bridge of the injecting input mode: around the desktop bolt
// of the input chain (Eingabekette), starts and stops the desktop watch, brings each
// of its reports to the main thread, logs it and hands it to the bolt, logs
// every event of the bolt, and carries out what needs the client: hand the
// focus back, allow a new hand-back, have the watch read again. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsEingabe/Desktop/Desktopriegel.h"
#include "TrelvaniWindowsEingabe/Desktop/Win32Desktopwache.h"
#include "TrelvaniWindowsNetz/Prozess/Neuaufbau.h"

namespace TrelvaniWindowsNetz {

class Desktopanschluss : public std::enable_shared_from_this<Desktopanschluss> {
 public:
  using Abschirmgrund = TrelvaniWindowsRegeln::Abschirmgrund;
  using Felder = TrelvaniLeitung::Protokoll::Felder;

  // The bridge around the chain's bolt; takes over its event and read-error reports.
  static std::shared_ptr<Desktopanschluss> make(Trelvani::MainQueue& queue,
                                                std::shared_ptr<TrelvaniWindowsEingabe::Desktopriegel> riegel);

  // Starts the watch. A failure is logged, the bolt then holds input back
  // as for an unreadable desktop, and the start is tried again on the
  // listener's back-off (1, 2, 5, 10 s, then every 30 s) until the watch
  // runs or the bridge is stopped. The retries run on a thread of their own
  // and post their outcome: the main thread never waits for a watch thread
  // that hangs. A watch thread left by a start that timed out is stopped
  // before the next start.
  void starte();
  void stoppe();
  // One report of the watch with its reading's fields.
  void melde(const TrelvaniWindowsRegeln::Desktopmeldung& meldung, const Felder& felder);
  // One event of the bolt.
  void schreibe(const TrelvaniWindowsEingabe::Desktopriegel::Ereignis& ereignis);

  // The log word of a shield reason.
  static std::string name(Abschirmgrund grund);

  const std::shared_ptr<TrelvaniWindowsEingabe::Desktopriegel>& riegel() const { return riegel_; }
  bool abgeschirmt() const { return riegel_->abgeschirmt(); }
  std::int64_t verworfen() const { return riegel_->verworfen(); }
  bool wacheLaeuft() const { return wache_ != nullptr; }
  // The watch thread's waits (tests shorten them); set before starte().
  TrelvaniWindowsEingabe::Wachfaden::Fristen wachfristen;

  // Installed by the client: hands the focus back and gives the session's
  // answer; allows the session a new hand-back.
  std::function<std::string(Abschirmgrund)> gibAb;
  std::function<void()> neuerAnlass;
  // Installed by the client: the watch's window was asked to close (taskkill
  // without /f); the client ends in order.
  std::function<void()> beiSchliessen;

  Desktopanschluss(Trelvani::MainQueue& queue, std::shared_ptr<TrelvaniWindowsEingabe::Desktopriegel> riegel);

 private:
  void abgabe(Abschirmgrund grund);
  void geschlossen();
  // One retry of the start off the main thread; its outcome reaches
  // versucht() (as the first start's does), which logs "desk.watch" and
  // plans the next attempt.
  void versuche(int versuch);
  void versucht(int versuch, const std::shared_ptr<TrelvaniWindowsEingabe::Win32Desktopwache>& laeuft,
                const std::shared_ptr<TrelvaniWindowsEingabe::Win32Desktopwache>& uebrig, const std::string& fehler);
  std::shared_ptr<TrelvaniWindowsEingabe::Win32Desktopwache> neueWache();

  Trelvani::MainQueue& queue_;
  const std::shared_ptr<TrelvaniWindowsEingabe::Desktopriegel> riegel_;
  std::shared_ptr<TrelvaniWindowsEingabe::Win32Desktopwache> wache_;
  std::shared_ptr<Neuaufbau> nachstart_;  // while the watch is down after a failed start
  // A watch whose start timed out and whose thread did not end: stopped
  // before the next start.
  std::shared_ptr<TrelvaniWindowsEingabe::Win32Desktopwache> haengend_;
  bool startLaeuft_ = false;
  bool gestoppt_ = false;
};

}  // namespace TrelvaniWindowsNetz
