#pragma once
// The client's run as far as it goes yet: it takes its settings, makes sure
// the data folder exists, logs the start and ends in order on a console
// event (ctrl-c, ctrl-break, close, logoff, shutdown) by stopping the main
// run loop after logging "app.exit".
#include <string>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniWindowsNetz/Prozess/Einstellung.h"

namespace TrelvaniWindowsNetz {

class Clientvorlauf {
 public:
  Clientvorlauf(Einstellung einstellung, Trelvani::MainQueue& hauptschlange);
  Clientvorlauf(const Clientvorlauf&) = delete;
  Clientvorlauf& operator=(const Clientvorlauf&) = delete;

  // Main thread, once. Throws when the data folder cannot be created.
  void starte();
  // Main thread; the first call logs "app.exit" with the reason and stops
  // the run loop, later calls do nothing.
  void beende(const std::string& grund);

  const Einstellung einstellung;

  // The console event's word ("ctrl-c", "ctrl-break", "close", "logoff",
  // "shutdown"), or null for another control type.
  static const char* ereigniswort(unsigned long steuerart);
  // Any thread: hands the end for a console event to the main thread.
  void meldeKonsole(const char* wort);

 private:
  Trelvani::MainQueue& hauptschlange_;
  bool endet_ = false;
};

}  // namespace TrelvaniWindowsNetz
