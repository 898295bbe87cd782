#include "TrelvaniWindowsEingabe/Zwischenablage/Win32Ablagewache.h"

#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniWindowsEingabe/Faden/Wachfenster.h"
#include "TrelvaniWindowsRegeln/Zwischenablage/Ablageformate.h"

namespace TrelvaniWindowsEingabe {

namespace {

constexpr DWORD startWarteMs = 5000;
constexpr DWORD stoppWarteMs = 10000;

std::mutex aktivSchloss;
std::shared_ptr<Win32Ablagewache> aktivWache;

std::shared_ptr<Win32Ablagewache> aktiv() {
  std::lock_guard<std::mutex> sperre(aktivSchloss);
  return aktivWache;
}

}  // namespace

std::shared_ptr<Win32Ablagewache> Win32Ablagewache::make(std::int64_t grenzeBytes,
                                                         std::function<void(Lage)> beiAenderung) {
  return std::shared_ptr<Win32Ablagewache>(new Win32Ablagewache(grenzeBytes, std::move(beiAenderung)));
}

Win32Ablagewache::Win32Ablagewache(std::int64_t grenzeBytes, std::function<void(Lage)> beiAenderung)
    : grenzeBytes_(grenzeBytes), beiAenderung_(std::move(beiAenderung)) {}

// While the thread runs the process's active slot keeps the watch alive, so
// only a stopped watch (or one whose thread hangs) reaches here.
Win32Ablagewache::~Win32Ablagewache() {
  if (faden_.joinable()) faden_.detach();
}

Win32Ablagewache::Zaehler Win32Ablagewache::zaehler() const {
  return {meldungen_.load(), eigenFolge_.load(), eigenMarke_.load(), geschrieben_.load()};
}

void Win32Ablagewache::starte() {
  if (faden_.joinable()) return;
  {
    std::lock_guard<std::mutex> sperre(aktivSchloss);
    if (aktivWache) throw Fehler("schon eine Ablagewache", 0);
    aktivWache = shared_from_this();
  }
  const auto freigeben = [] {
    std::lock_guard<std::mutex> sperre(aktivSchloss);
    aktivWache.reset();
  };
  bereit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  beendet_ = bereit_ ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
  if (!bereit_ || !beendet_) {
    const auto code = GetLastError();
    if (bereit_) CloseHandle(bereit_);
    bereit_ = nullptr;
    freigeben();
    throw Fehler("CreateEvent", code);
  }
  startfehler_.reset();
  try {
    faden_ = std::thread([this] { lauf(); });
  } catch (const std::system_error&) {
    CloseHandle(bereit_);
    CloseHandle(beendet_);
    bereit_ = beendet_ = nullptr;
    freigeben();
    throw Fehler("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  }
  const DWORD warte = WaitForSingleObject(bereit_, startWarteMs);
  if (warte != WAIT_OBJECT_0) {
    stoppe();
    throw Fehler("Faden der Ablagewache meldet sich nicht", warte);
  }
  if (startfehler_) {
    const Fehler fehler = *startfehler_;
    stoppe();
    throw fehler;
  }
}

bool Win32Ablagewache::stoppe() {
  if (!faden_.joinable()) return true;
  PostThreadMessageW(fadenNummer_.load(), wmQuit, 0, 0);
  if (WaitForSingleObject(beendet_, stoppWarteMs) != WAIT_OBJECT_0) return false;
  faden_.join();
  CloseHandle(bereit_);
  CloseHandle(beendet_);
  bereit_ = beendet_ = nullptr;
  fenster_ = nullptr;
  {
    std::lock_guard<std::mutex> sperre(aktivSchloss);
    if (aktivWache.get() == this) aktivWache.reset();
  }
  for (auto& a : nimmAuftraege()) a.fertig(Fehler("Ablagewache beendet", 0));
  return true;
}

void Win32Ablagewache::schreibe(const std::string& text, Fertig fertig) {
  const HWND fenster = fenster_.load();
  if (!faden_.joinable() || !fenster) {
    fertig(Fehler("keine Ablagewache", 0));
    return;
  }
  {
    std::lock_guard<std::mutex> sperre(sperre_);
    auftraege_.push_back({text, GetTickCount64() + schreibfristMs, std::move(fertig)});
  }
  if (!PostMessageW(fenster, wmSchreibe, 0, 0)) {
    const auto code = GetLastError();
    for (auto& a : nimmAuftraege()) a.fertig(Fehler("PostMessage", code));
  }
}

std::vector<Win32Ablagewache::Auftrag> Win32Ablagewache::nimmAuftraege() {
  std::lock_guard<std::mutex> sperre(sperre_);
  std::vector<Auftrag> alle;
  alle.swap(auftraege_);
  return alle;
}

void Win32Ablagewache::lauf() {
  Trelvani::ThreadName::set("Ablagewache");
  fadenNummer_ = GetCurrentThreadId();
  MSG nachricht{};
  PeekMessageW(&nachricht, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue

  std::optional<Fehler> fehler;
  HWND fenster = nullptr;
  bool lauscht = false;
  const auto gelegt = Wachfenster::lege(klassenname, &Win32Ablagewache::fensterProzedur, HWND_MESSAGE);
  if (const auto* f = std::get_if<Wachfenster::Fehlschlag>(&gelegt)) {
    fehler = Fehler(f->was, f->code);
  } else {
    fenster = std::get<HWND>(gelegt);
  }
  if (fenster && !fehler) {
    if (AddClipboardFormatListener(fenster)) {
      lauscht = true;
    } else {
      fehler = Fehler("AddClipboardFormatListener", GetLastError());
    }
  }
  fenster_ = fenster;
  startfehler_ = fehler;
  SetEvent(bereit_);

  if (fenster && !fehler) Wachfenster::pumpeBisEnde();
  if (lauscht) RemoveClipboardFormatListener(fenster);
  if (fenster) DestroyWindow(fenster);
  SetEvent(beendet_);
}

LRESULT CALLBACK Win32Ablagewache::fensterProzedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  if (nachricht == wmSchreibe || nachricht == WM_CLIPBOARDUPDATE) {
    if (auto wache = aktiv()) {
      if (nachricht == wmSchreibe) {
        wache->fuehreAuftraegeAus();
      } else {
        wache->geaendert();
      }
      return 0;
    }
  }
  return DefWindowProcW(fenster, nachricht, w, l);
}

void Win32Ablagewache::geaendert() {
  ++meldungen_;
  const DWORD folge = GetClipboardSequenceNumber();
  if (eigeneFolge_ && folge != 0 && folge == *eigeneFolge_) {
    ++eigenFolge_;
    return;
  }
  const auto lesung = Win32Ablage::lies(fenster_.load(), grenzeBytes_, true);
  if (std::holds_alternative<Lage::Eigen>(lesung.lage.fall)) {
    ++eigenMarke_;
    return;
  }
  beiAenderung_(lesung.lage);
}

void Win32Ablagewache::fuehreAuftraegeAus() {
  auto alle = nimmAuftraege();
  if (alle.empty()) return;
  for (std::size_t i = 0; i + 1 < alle.size(); ++i) alle[i].fertig(Fehler("überholt", 0));
  auto& neu = alle.back();
  if (GetTickCount64() > neu.frist) {
    neu.fertig(Fehler("Schreibfrist verstrichen", ERROR_TIMEOUT));
    return;
  }
  try {
    Win32Ablage::schreibe(neu.text, fenster_.load(),
                          {{std::string(TrelvaniWindowsRegeln::Ablageformate::eigeneMarke), std::nullopt}});
  } catch (const Fehler& f) {
    neu.fertig(f);
    return;
  } catch (const std::exception& f) {
    neu.fertig(Fehler(f.what(), 0));
    return;
  }
  const DWORD folge = GetClipboardSequenceNumber();
  eigeneFolge_ = folge != 0 ? std::optional<std::uint32_t>(folge) : std::nullopt;
  ++geschrieben_;
  neu.fertig(std::nullopt);
}

}  // namespace TrelvaniWindowsEingabe
