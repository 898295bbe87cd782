#include "TrelvaniWindowsNetz/Prozess/Clientvorlauf.h"

#include <Win32.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniWindowsNetz {
namespace {

// How long the console handler holds Windows back after reporting an event.
constexpr std::chrono::milliseconds fristKonsole{4500};

// The running client for the console handler; set once by starte(). The
// client lives until the process ends.
std::atomic<Clientvorlauf*> laufender{nullptr};

BOOL WINAPI konsolenereignis(DWORD steuerart) {
  const char* wort = Clientvorlauf::ereigniswort(steuerart);
  Clientvorlauf* client = laufender.load();
  if (wort == nullptr || client == nullptr) return FALSE;
  client->meldeKonsole(wort);
  // The main thread ends the process after its orderly end; until then
  // Windows must not end it (close, logoff and shutdown end the process
  // once this handler returns).
  std::this_thread::sleep_for(fristKonsole);
  return TRUE;
}

}  // namespace

Clientvorlauf::Clientvorlauf(Einstellung e, Trelvani::MainQueue& hauptschlange)
    : einstellung(std::move(e)), hauptschlange_(hauptschlange) {}

const char* Clientvorlauf::ereigniswort(unsigned long steuerart) {
  switch (steuerart) {
    case CTRL_C_EVENT: return "ctrl-c";
    case CTRL_BREAK_EVENT: return "ctrl-break";
    case CTRL_CLOSE_EVENT: return "close";
    case CTRL_LOGOFF_EVENT: return "logoff";
    case CTRL_SHUTDOWN_EVENT: return "shutdown";
    default: return nullptr;
  }
}

void Clientvorlauf::starte() {
  TrelvaniLeitung::Protokoll::setzeSpiegeln(einstellung.spiegeln);
  Trelvani::DiagLog::setHost(einstellung.name);
  Trelvani::DiagLog::setRole("client");

  std::error_code fehler;
  const auto ordner = Trelvani::Text::path(einstellung.datenOrdner);
  std::filesystem::create_directories(ordner, fehler);
  if (fehler) throw std::filesystem::filesystem_error("Datenordner lässt sich nicht anlegen", ordner, fehler);

  laufender.store(this);
  SetConsoleCtrlHandler(konsolenereignis, TRUE);

  TrelvaniLeitung::Protokoll::ereignis(
      "app.start",
      {{"what", "trelvani-windows"},
       {"mode", einstellung.produkt ? "product" : "test"},
       {"name", einstellung.name},
       {"nameSrc", einstellung.namensquelle},
       {"cmd", einstellung.kommando == TrelvaniWindowsRegeln::KommandoZiel::strg ? "ctrl" : "win"},
       {"edgeGap", std::to_string(static_cast<long long>(einstellung.kantenweg))},
       {"build", einstellung.build}});
}

void Clientvorlauf::meldeKonsole(const char* wort) {
  const std::string grund = std::string("console-") + wort;
  hauptschlange_.post([this, grund] { beende(grund); });
}

void Clientvorlauf::beende(const std::string& grund) {
  if (endet_) return;
  endet_ = true;
  TrelvaniLeitung::Protokoll::ereignis("app.exit", {{"why", grund}});
  TrelvaniLeitung::Protokoll::leeren();
  hauptschlange_.stop();
}

}  // namespace TrelvaniWindowsNetz
