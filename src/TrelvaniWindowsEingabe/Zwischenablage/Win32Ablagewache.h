#pragma once
// The clipboard watch: a thread with a hidden message-only window that
// listens for clipboard changes, tells the client's own writes apart from
// foreign ones, reports each foreign change, and carries out write orders
// one at a time. At most one watch runs per process. A WM_CLOSE posted to its
// window goes to `beiSchliessen`; the window stays until the watch is
// stopped, so the watch never stops unseen.
#include <Win32.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TrelvaniWindowsEingabe/Faden/Wachfaden.h"
#include "TrelvaniWindowsEingabe/Zwischenablage/Win32Ablage.h"

namespace TrelvaniWindowsEingabe {

class Win32Ablagewache : public std::enable_shared_from_this<Win32Ablagewache> {
 public:
  using Lage = Win32Ablage::Lage;
  using Fehler = Win32Ablage::Fehler;
  using Fertig = std::function<void(std::optional<Fehler>)>;

  struct Zaehler {
    std::int64_t meldungen = 0;
    std::int64_t eigenFolge = 0;
    std::int64_t eigenMarke = 0;
    std::int64_t geschrieben = 0;
  };

  static constexpr const wchar_t* klassenname = L"TrelvaniAblagewache";
  static constexpr UINT wmSchreibe = WM_APP + 1;
  static constexpr UINT wmQuit = WM_QUIT;
  static constexpr std::uint64_t schreibfristMs = 3000;

  // `beiAenderung` runs on the watch's thread and must only hand the reading on.
  static std::shared_ptr<Win32Ablagewache> make(std::int64_t grenzeBytes, std::function<void(Lage)> beiAenderung);
  ~Win32Ablagewache();
  Win32Ablagewache(const Win32Ablagewache&) = delete;
  Win32Ablagewache& operator=(const Win32Ablagewache&) = delete;

  // Set before starte(); runs on the watch's thread and must only hand on.
  std::function<void()> beiSchliessen;

  // Throws Fehler; does nothing when already running.
  void starte();
  // False when the thread did not end in time; then nothing changes.
  bool stoppe();
  // `fertig` is called once: on the watch's thread, or at once here for an
  // early failure.
  void schreibe(const std::string& text, Fertig fertig);
  Zaehler zaehler() const;

 private:
  struct Auftrag {
    std::string text;
    std::uint64_t frist;
    Fertig fertig;
  };

  Win32Ablagewache(std::int64_t grenzeBytes, std::function<void(Lage)> beiAenderung);
  void lauf(Wachfaden::Start& start);
  void geaendert();
  void fuehreAuftraegeAus();
  std::vector<Auftrag> nimmAuftraege();
  static LRESULT CALLBACK fensterProzedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l);

  const std::int64_t grenzeBytes_;
  const std::function<void(Lage)> beiAenderung_;
  std::atomic<std::int64_t> meldungen_{0};
  std::atomic<std::int64_t> eigenFolge_{0};
  std::atomic<std::int64_t> eigenMarke_{0};
  std::atomic<std::int64_t> geschrieben_{0};
  Wachfaden faden_;
  std::atomic<HWND> fenster_{nullptr};
  std::mutex sperre_;
  std::vector<Auftrag> auftraege_;
  std::optional<std::uint32_t> eigeneFolge_;
};

}  // namespace TrelvaniWindowsEingabe
