#include "TrelvaniWindowsEingabe/Faden/Wachfaden.h"

#include <memory>
#include <utility>

#include "Trelvani/Runtime/ThreadName.h"

namespace TrelvaniWindowsEingabe {

// What the new thread gets: its owner (read only before it reports) and its body.
struct Wachfaden::Auftrag {
  Wachfaden* faden;
  Koerper koerper;
};

bool Wachfaden::Start::bereit(std::optional<Wachfenster::Fehlschlag> fehler) {
  const bool gelungen = !fehler;
  if (Wachfaden* faden = std::exchange(faden_, nullptr)) {
    faden->startfehler_ = std::move(fehler);
    SetEvent(faden->bereit_);
  }
  return gelungen;
}

Wachfaden::Wachfaden(std::string name, std::function<void()> nachEnde)
    : Wachfaden(std::move(name), std::move(nachEnde), Fristen{}) {}

Wachfaden::Wachfaden(std::string name, std::function<void()> nachEnde, Fristen fristen)
    : name_(std::move(name)), nachEnde_(std::move(nachEnde)), fristen_(fristen) {}

Wachfaden::~Wachfaden() { schliesse(); }

std::optional<Wachfaden::Fehlschlag> Wachfaden::starte(Koerper koerper) {
  if (faden_) return std::nullopt;
  const auto gescheitert = [this](const char* was, DWORD code) {
    schliesse();
    if (nachEnde_) nachEnde_();
    return Fehlschlag{was, code, false};
  };
  bereit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!bereit_) return gescheitert("CreateEvent", GetLastError());
  startfehler_.reset();
  auto auftrag = std::make_unique<Auftrag>(Auftrag{this, std::move(koerper)});
  // Joined by stoppe(), which waits up to stoppWarteMs for the thread; one
  // that does not end in time is left running with the process.
  faden_ = CreateThread(nullptr, 0, einstieg, auftrag.get(), 0, &fadenNummer_);
  if (!faden_) return gescheitert("CreateThread", GetLastError());
  auftrag.release();  // the thread's now

  const DWORD warte = WaitForSingleObject(bereit_, fristen_.startMs);
  if (warte != WAIT_OBJECT_0) {
    stoppe();
    return Fehlschlag{"", warte, true};
  }
  if (startfehler_) {
    Fehlschlag fehler{startfehler_->was, startfehler_->code, false};
    stoppe();
    return fehler;
  }
  return std::nullopt;
}

bool Wachfaden::stoppe() {
  if (!faden_) return true;
  PostThreadMessageW(fadenNummer_, WM_QUIT, 0, 0);
  if (WaitForSingleObject(faden_, fristen_.stoppMs) != WAIT_OBJECT_0) return false;
  schliesse();
  if (nachEnde_) nachEnde_();
  return true;
}

void Wachfaden::schliesse() {
  if (faden_) CloseHandle(faden_);
  if (bereit_) CloseHandle(bereit_);
  faden_ = nullptr;
  bereit_ = nullptr;
  fadenNummer_ = 0;
}

DWORD WINAPI Wachfaden::einstieg(LPVOID roh) {
  // Freed when the body returns; its captures may hold the watch itself.
  const std::unique_ptr<Auftrag> auftrag(static_cast<Auftrag*>(roh));
  Trelvani::ThreadName::set(auftrag->faden->name_);
  MSG nachricht{};
  PeekMessageW(&nachricht, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts to it
  Start start(auftrag->faden);
  auftrag->koerper(start);
  return 0;
}

}  // namespace TrelvaniWindowsEingabe
