/*
 * Runs a message loop on a thread of its own, where a message-only window receives both clipboard
 * changes and write orders, so the two are handled one after the other. Starting puts the watch
 * into a process-wide slot, through which the static window procedure finds it. schreibe queues an
 * order under a lock and posts a message; the thread then takes the whole queue and writes the
 * newest order. A change is reported to the callback unless its sequence number or the marker
 * shows it to be the client's own.
 */
#include "TrelvaniWindowsEingabe/Zwischenablage/Win32Ablagewache.h"

#include "TrelvaniWindowsEingabe/Faden/Wachfenster.h"
#include "TrelvaniWindowsRegeln/Zwischenablage/Ablageformate.h"

namespace TrelvaniWindowsEingabe {

namespace {

std::mutex aktivSchloss;
std::shared_ptr<Win32Ablagewache> aktivWache;

// Returns an owning copy, so the watch outlives the handling of a message even if the slot is
// cleared meanwhile.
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
    : grenzeBytes_(grenzeBytes), beiAenderung_(std::move(beiAenderung)), faden_("trelvani.clipboard", [this] {
        // The window goes first so that new schreibe calls fail early; then the slot is freed if
        // it holds this watch, and the orders still waiting are failed.
        fenster_ = nullptr;
        {
          std::lock_guard<std::mutex> sperre(aktivSchloss);
          if (aktivWache.get() == this) aktivWache.reset();
        }
        for (auto& a : nimmAuftraege()) a.fertig(Fehler("Ablagewache beendet", 0));
      }) {}

// While the thread runs the process's active slot keeps the watch alive, so
// only a stopped watch (or one whose thread hangs) reaches here.
Win32Ablagewache::~Win32Ablagewache() = default;

Win32Ablagewache::Zaehler Win32Ablagewache::zaehler() const {
  return {meldungen_.load(), eigenFolge_.load(), eigenMarke_.load(), geschrieben_.load()};
}

void Win32Ablagewache::starte() {
  if (faden_.laeuft()) return;
  {
    std::lock_guard<std::mutex> sperre(aktivSchloss);
    if (aktivWache) throw Fehler("schon eine Ablagewache", 0);
    // The slot is filled before the thread starts, because the window procedure looks the watch up
    // there. shared_from_this needs the shared ownership that make sets up.
    aktivWache = shared_from_this();
  }
  faden_.starteOderWirf<Fehler>([this](Wachfaden::Start& start) { lauf(start); },
                                "Faden der Ablagewache meldet sich nicht");
}

bool Win32Ablagewache::stoppe() { return faden_.stoppe(); }

void Win32Ablagewache::schreibe(const std::string& text, Fertig fertig) {
  const HWND fenster = fenster_.load();
  if (!faden_.laeuft() || !fenster) {
    fertig(Fehler("keine Ablagewache", 0));
    return;
  }
  {
    std::lock_guard<std::mutex> sperre(sperre_);
    // The deadline counts from queueing: at tick 10000 it is 13000. The order is queued before the
    // post, so the thread finds it when the message arrives.
    auftraege_.push_back({text, GetTickCount64() + schreibfristMs, std::move(fertig)});
  }
  if (!PostMessageW(fenster, wmSchreibe, 0, 0)) {
    const auto code = GetLastError();
    // A failed post fails all orders waiting at that moment, not just this one.
    for (auto& a : nimmAuftraege()) a.fertig(Fehler("PostMessage", code));
  }
}

// Swapping under the lock hands each order to one taker, so `fertig` is not called twice. The
// callbacks then run without the lock and may call schreibe again.
std::vector<Win32Ablagewache::Auftrag> Win32Ablagewache::nimmAuftraege() {
  std::lock_guard<std::mutex> sperre(sperre_);
  std::vector<Auftrag> alle;
  alle.swap(auftraege_);
  return alle;
}

void Win32Ablagewache::lauf(Wachfaden::Start& start) {
  const auto gelegt = Wachfenster::lege(klassenname, &Win32Ablagewache::fensterProzedur, HWND_MESSAGE);
  const HWND fenster = gelegt.fenster;
  std::optional<Wachfenster::Fehlschlag> fehler = gelegt.fehler;
  bool lauscht = false;
  if (fenster) {
    if (AddClipboardFormatListener(fenster)) {
      lauscht = true;
    } else {
      fehler = Wachfenster::Fehlschlag{"AddClipboardFormatListener", GetLastError()};
    }
  }
  // Published before the start is reported as ready, so that schreibe finds the window from then
  // on.
  fenster_ = fenster;
  if (start.bereit(fehler)) Wachfenster::pumpeBisEnde();
  if (lauscht) RemoveClipboardFormatListener(fenster);
  // A window can only be destroyed by the thread that created it, so this has to happen here.
  if (fenster) DestroyWindow(fenster);
}

LRESULT CALLBACK Win32Ablagewache::fensterProzedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  if (nachricht == WM_CLOSE) {
    if (auto wache = aktiv(); wache && wache->beiSchliessen) wache->beiSchliessen();
    return 0;  // the window stays; the owner decides
  }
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
  // The cheap test comes first, without opening the clipboard: if 57 was stored after a write, a
  // message seen at 57 is skipped and one at 58 leads to a reading. 0 means that Windows gave no
  // number, so it matches nothing.
  if (eigeneFolge_ && folge != 0 && folge == *eigeneFolge_) {
    ++eigenFolge_;
    return;
  }
  const auto lesung = Win32Ablage::lies(fenster_.load(), grenzeBytes_, true);
  if (std::holds_alternative<Lage::Eigen>(lesung.lage.fall)) {
    ++eigenMarke_;
    return;
  }
  // Every other result goes on, including an empty or locked clipboard.
  beiAenderung_(lesung.lage);
}

void Win32Ablagewache::fuehreAuftraegeAus() {
  auto alle = nimmAuftraege();
  // Several posted messages can share one queue: the first takes all orders and the later ones
  // find none.
  if (alle.empty()) return;
  // Of three waiting orders the first two end as overtaken and only the third is written.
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
  // Only the watch's thread touches this field, so it needs no lock. It is set before the loop can
  // deliver the change message for this write.
  eigeneFolge_ = folge != 0 ? std::optional<std::uint32_t>(folge) : std::nullopt;
  ++geschrieben_;
  neu.fertig(std::nullopt);
}

}  // namespace TrelvaniWindowsEingabe
