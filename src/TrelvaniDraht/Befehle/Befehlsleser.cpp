#include "TrelvaniDraht/Befehle/Befehlsleser.h"

#if defined(_WIN32)
#include <Win32.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "Trelvani/Runtime/ThreadName.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniDraht/Befehle/Befehlsdatei.h"
#include "TrelvaniDraht/Befehle/Befehlsfolge.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniDraht::Befehlsleser {
namespace {

namespace fs = std::filesystem;
using TrelvaniLeitung::Protokoll::ereignis;

constexpr std::uint64_t groessteDatei = std::uint64_t{64} << 20;

// The console is standard error, as for the client's other warnings.
void konsole(const std::string& zeile) {
  const std::string text = zeile + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The log's word and the console's words for a refused file.
struct Grund {
  const char* wort;
  const char* text;
};
std::optional<Grund> grund(Befehlsdatei::Ergebnis e) {
  switch (e) {
    case Befehlsdatei::Ergebnis::bereit: return std::nullopt;
    case Befehlsdatei::Ergebnis::verweis: return Grund{"symlink", "sie ist ein Verweis (Link)"};
    case Befehlsdatei::Ergebnis::keineDatei: return Grund{"not-file", "sie ist keine gewöhnliche Datei"};
    case Befehlsdatei::Ergebnis::fremd: return Grund{"owner", "sie gehört einem anderen Benutzer"};
    case Befehlsdatei::Ergebnis::fehler: break;
  }
  return Grund{"fail", "sie lässt sich nicht anlegen oder prüfen"};
}

std::string genannt(const std::string& pfad) { return "Befehlsdatei \xE2\x80\x9E" + pfad + "\xE2\x80\x9C"; }

// One running reader: its thread and what wakes it to end.
struct Leser {
  static constexpr int hoechstensUnterwegs = 64;
  std::mutex schloss;
  std::condition_variable wecker;
  bool halt = false;
  std::atomic<bool> abbrechen{false};  // `halt` for a look under way, read without the lock
  int unterwegs = 0;  // lines posted and not yet run (or dropped)
  std::thread faden;
#if defined(_WIN32)
  // Set with `halt`: ends a wait for a change in the folder.
  HANDLE haltEreignis = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Leser() {
    if (haltEreignis) CloseHandle(haltEreignis);
  }
#endif
};

#if defined(_WIN32)
// Wakes the reader when a name, a size or a write time changes in the
// command file's folder, so that an idle reader looks seldom: every
// `seltenJe` pauses as a fallback. Without a notification (the folder
// cannot be watched) the reader polls as elsewhere.
class Ordnerwecker {
 public:
  static constexpr int seltenJe = 20;

  explicit Ordnerwecker(const std::string& pfadText) {
    const auto ordner = Trelvani::Text::path(pfadText).parent_path();
    const std::wstring name = ordner.empty() ? std::wstring(L".") : ordner.wstring();
    griff_ = FindFirstChangeNotificationW(name.c_str(), FALSE,
                                          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                              FILE_NOTIFY_CHANGE_LAST_WRITE);
  }
  ~Ordnerwecker() {
    if (griff_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(griff_);
  }
  Ordnerwecker(const Ordnerwecker&) = delete;
  Ordnerwecker& operator=(const Ordnerwecker&) = delete;

  bool da() const { return griff_ != INVALID_HANDLE_VALUE; }
  // Waits for a change, `halt` or `frist`.
  void warte(HANDLE halt, std::chrono::milliseconds frist) {
    const HANDLE griffe[2] = {griff_, halt};
    const auto ms = static_cast<DWORD>(std::min<long long>(frist.count(), 0x7FFFFFFF));
    const DWORD was = WaitForMultipleObjects(halt ? 2 : 1, griffe, FALSE, ms);
    if (was == WAIT_OBJECT_0 && !FindNextChangeNotification(griff_)) {
      FindCloseChangeNotification(griff_);
      griff_ = INVALID_HANDLE_VALUE;  // polled from now on
    }
  }

 private:
  HANDLE griff_ = INVALID_HANDLE_VALUE;
};
#endif

// Held by one posted line until it runs or is dropped.
struct Unterwegs {
  std::shared_ptr<Leser> leser;
  explicit Unterwegs(std::shared_ptr<Leser> l) : leser(std::move(l)) {}
  Unterwegs(const Unterwegs&) = delete;
  Unterwegs& operator=(const Unterwegs&) = delete;
  ~Unterwegs() {
    {
      std::lock_guard<std::mutex> sperre(leser->schloss);
      --leser->unterwegs;
    }
    leser->wecker.notify_all();
  }
};

// Readers still running, by path: `entferne` ends them.
std::mutex haltSchloss;
std::multimap<std::string, std::shared_ptr<Leser>>& halte() {
  static auto* h = new std::multimap<std::string, std::shared_ptr<Leser>>;  // outlives the readers
  return *h;
}

constexpr std::size_t stueck = 64 * 1024;                 // bytes per read
constexpr std::uint64_t jeSchritt = 64 * 1024;            // bytes taken into lines per poll
constexpr int nichtLesbarNach = 3;                        // polls in a row before it is said

bool istEnde(const std::string& zeile) {
  return zeile.starts_with("ende") && (zeile.size() == 4 || zeile[4] == ' ' || (zeile[4] >= 0x09 && zeile[4] <= 0x0D));
}

// What one poll hands on: the lines to run, and whether more of the file
// waits to be read at once.
struct Ausbeute {
  std::vector<std::string> zeilen;
  bool rueckstand = false;
};

// The reader's watch over the path: whatever stops the reading is said once
// in the log and on the console, and so is the reading again.
//
// Each poll opens the path without following a link and checks the open
// file (a plain file of the user) before a byte of it is read; an unchanged
// file is not read again. New bytes are read from where the last poll left
// off, a bounded amount per poll. When far more waits than one poll takes,
// the rest is looked through for "ende" ahead of the lines before it, so
// that the client's end is not held up by a long backlog.
struct Wache {
  std::string pfadText;
  const std::atomic<bool>* abbrechen = nullptr;  // ends a look under way between two reads
  Befehlsfolge folge;
  Befehlsfolge voraus;  // the look for "ende" beyond what was taken
  // Set once the path was missing or refused: a file found there next is
  // read from its start.
  bool pruefen = false;
  std::optional<Befehlsdatei::Blick::Kennung> kennung;  // the file being read
  int nichtLesbarInFolge = 0;
  bool fertig = false;  // "ende" was handed on ahead: nothing more is read
  std::string gemeldet;  // what stops the reading, as said; empty while reading
  std::vector<char> puffer = std::vector<char>(stueck);

  // Reading as usual, nothing pending: the next look may wait for a change.
  bool ruhig() const {
    return gemeldet.empty() && !pruefen && folge.fehltInFolge == 0 && nichtLesbarInFolge == 0;
  }

  void melde(const std::string& was, const std::string& ereignisName, Trelvani::Fields felder,
             const std::string& zeile) {
    if (gemeldet == was) return;
    gemeldet = was;
    felder["path"] = pfadText;
    ereignis(ereignisName, felder);
    konsole(zeile);
  }

  void verweigert(const Grund& g) {
    melde(g.wort, "cmd.refuse", {{"why", g.wort}},
          genannt(pfadText) + " wird nicht gelesen: " + g.text + ". Sobald dort wieder eine eigene Datei liegt, geht es weiter.");
  }

  void nichtLesbar() {
    if (++nichtLesbarInFolge >= nichtLesbarNach) {
      melde("unreadable", "cmd.pause", {{"why", "unreadable"}},
            genannt(pfadText) + " lässt sich nicht lesen; weitere Befehle werden gelesen, sobald sie wieder lesbar ist.");
    }
    folge.schritt(Befehlsfolge::NichtLesbar{});
  }

  // Reads from `f`'s position up to `bis` into `f`; false when a read failed.
  template <typename Jede>
  bool lies(Befehlsdatei::Blick& blick, Befehlsfolge& f, std::uint64_t bis, Jede&& jede) {
    while (f.gelesen < bis && !(abbrechen && abbrechen->load())) {
      const auto menge = static_cast<std::size_t>(std::min<std::uint64_t>(stueck, bis - f.gelesen));
      const auto n = blick.lies(f.gelesen, puffer.data(), menge);
      if (n < 0) return false;
      if (n == 0) break;  // shorter than it was a moment ago
      if (!jede(f.weiter(std::string_view(puffer.data(), static_cast<std::size_t>(n))))) break;
    }
    return true;
  }

  // One poll.
  Ausbeute schritt() {
    if (fertig) return {};
    Befehlsdatei::Blick blick(pfadText);
    using Lage = Befehlsdatei::Blick::Lage;
    if (blick.lage() != Lage::nichtLesbar) nichtLesbarInFolge = 0;
    switch (blick.lage()) {
      case Lage::fehlt: {
        pruefen = true;
        const auto s = folge.schritt(Befehlsfolge::Fehlt{});
        if (s.endet) {
          melde("gone", "cmd.pause", {{"why", "gone"}},
                genannt(pfadText) + " fehlt; Befehle werden wieder gelesen, sobald sie neu angelegt ist.");
        }
        return {};
      }
      case Lage::verweis:
      case Lage::keineDatei:
      case Lage::fremd: {
        pruefen = true;
        const auto e = blick.lage() == Lage::verweis      ? Befehlsdatei::Ergebnis::verweis
                       : blick.lage() == Lage::keineDatei ? Befehlsdatei::Ergebnis::keineDatei
                                                          : Befehlsdatei::Ergebnis::fremd;
        verweigert(*grund(e));
        folge.schritt(Befehlsfolge::NichtLesbar{});
        return {};
      }
      case Lage::nichtLesbar: nichtLesbar(); return {};
      case Lage::datei: break;
    }
    if (blick.groesse() > groessteDatei) {
      pruefen = true;  // what is read next is the file emptied or another one, from its start
      melde("size", "cmd.pause", {{"why", "size"}, {"limit", std::to_string(groessteDatei)}},
            genannt(pfadText) + " ist größer als 64 MiB; weitere Befehle werden gelesen, sobald sie geleert oder neu angelegt ist.");
      folge.schritt(Befehlsfolge::NichtLesbar{});
      return {};
    }
    if (pruefen || !kennung || *kennung != blick.kennung()) {
      // Another file than the one read so far (or the first look): owner-only
      // again, and read from its start.
      if (!blick.nurEigen()) {
        pruefen = true;
        verweigert(*grund(Befehlsdatei::Ergebnis::fehler));
        folge.schritt(Befehlsfolge::NichtLesbar{});
        return {};
      }
      if (kennung || pruefen) folge.vonVorn();
      voraus = Befehlsfolge{};
      pruefen = false;
      kennung = blick.kennung();
    }
    if (blick.groesse() < folge.gelesen) {
      folge.vonVorn();
      voraus = Befehlsfolge{};
    }
    folge.fehltInFolge = 0;
    if (!gemeldet.empty()) {
      gemeldet.clear();
      ereignis("cmd.resume", {{"path", pfadText}});
      konsole(genannt(pfadText) + " wird wieder gelesen.");
    }
    Ausbeute aus;
    if (blick.groesse() == folge.gelesen) return aus;  // nothing new: not read

    const std::uint64_t bis = std::min(blick.groesse(), folge.gelesen + jeSchritt);
    if (blick.groesse() > bis && schautVoraus(blick)) return {{"ende"}, false};

    std::size_t uebersprungen = 0;
    const bool gut = lies(blick, folge, bis, [&](Befehlsfolge::Schritt&& s) {
      uebersprungen += s.uebersprungen;
      for (auto& z : s.zeilen) aus.zeilen.push_back(std::move(z));
      return true;
    });
    if (!gut) {
      nichtLesbar();
      return aus;
    }
    if (uebersprungen > 0) {
      ereignis("cmd.skip", {{"path", pfadText}, {"why", "long"}, {"lines", std::to_string(uebersprungen)},
                            {"limit", std::to_string(Befehlsfolge::laengsteZeile)}});
      const bool eine = uebersprungen == 1;
      konsole(genannt(pfadText) + ": " + (eine ? std::string("eine Zeile") : std::to_string(uebersprungen) + " Zeilen") +
              " länger als " + std::to_string(Befehlsfolge::laengsteZeile) + " Byte übergangen; sie " +
              (eine ? "wird" : "werden") + " nicht ausgeführt.");
    }
    aus.rueckstand = blick.groesse() > folge.gelesen;
    return aus;
  }

  // Looks through the rest of the file beyond what was taken for a line
  // "ende" (each byte once: the look goes on where the last one stopped);
  // true when one was found, which ends the reading.
  bool schautVoraus(Befehlsdatei::Blick& blick) {
    if (voraus.gelesen < folge.gelesen) voraus = folge;
    bool gefunden = false;
    lies(blick, voraus, blick.groesse(), [&](Befehlsfolge::Schritt&& s) {
      gefunden = std::any_of(s.zeilen.begin(), s.zeilen.end(), istEnde);
      return !gefunden;
    });
    if (!gefunden) return false;
    fertig = true;
    ereignis("cmd.skip",
             {{"path", pfadText}, {"why", "ende"}, {"bytes", std::to_string(voraus.gelesen - folge.gelesen)}});
    return true;
  }
};

bool ablehnen(const std::string& pfad, Befehlsdatei::Ergebnis e) {
  const auto g = *grund(e);
  // A file that cannot be made is logged by the caller ("cmd.fail").
  if (e != Befehlsdatei::Ergebnis::fehler) ereignis("cmd.refuse", {{"path", pfad}, {"why", g.wort}});
  konsole(genannt(pfad) + " abgelehnt: " + g.text + ". Es werden keine Befehle gelesen.");
  return false;
}

}  // namespace

bool starte(const std::string& pfadText, std::function<void(const std::string&)> zeile, Poster poste,
            std::chrono::milliseconds pause) {
  const auto ergebnis = Befehlsdatei::legeAn(pfadText);
  // Another user's file, as the open file shows it too, is left as it is
  // and waited out as while the reader runs: the user's own file put there
  // next is read from its start.
  const bool fremd = ergebnis == Befehlsdatei::Ergebnis::fremd &&
                     Befehlsdatei::Blick(pfadText).lage() == Befehlsdatei::Blick::Lage::fremd;
  if (ergebnis != Befehlsdatei::Ergebnis::bereit && !fremd) return ablehnen(pfadText, ergebnis);
  auto leser = std::make_shared<Leser>();
  Wache wache{pfadText, &leser->abbrechen};
  if (fremd) {
    wache.pruefen = true;
    wache.verweigert(*grund(ergebnis));
  }
  // Joined by `entferne`: the wait between looks ends at once, so that
  // waits for at most the look under way.
  leser->faden = std::thread([wache = std::move(wache), leser, zeile = std::move(zeile),
                              poste = std::move(poste), pause]() mutable {
    Trelvani::ThreadName::set("trelvani.cmd");
    bool eilig = false;  // more of the file waits: no pause before the next look
#if defined(_WIN32)
    Ordnerwecker ordner(wache.pfadText);
    // Looks in a row that found no line. A writer that keeps the file open
    // and appends may not raise the folder's notice until its data reaches
    // the disk, so the reader waits on the notice only once the file has
    // been quiet for `seltenJe` pauses.
    int stilleBlicke = 0;
#endif
    for (;;) {
#if defined(_WIN32)
      // Idle and watched: a change in the folder wakes the reader, the
      // poll only seldom.
      const bool geweckt = !eilig && ordner.da() && wache.ruhig() && stilleBlicke >= Ordnerwecker::seltenJe;
      if (geweckt) ordner.warte(leser->haltEreignis, pause * Ordnerwecker::seltenJe);
      {
        std::unique_lock<std::mutex> sperre(leser->schloss);
        if (leser->halt) break;
        if (!eilig && !geweckt && leser->wecker.wait_for(sperre, pause, [&] { return leser->halt; })) break;
      }
#else
      {
        std::unique_lock<std::mutex> sperre(leser->schloss);
        if (eilig ? leser->halt : leser->wecker.wait_for(sperre, pause, [&] { return leser->halt; })) break;
      }
#endif
      auto ausbeute = wache.schritt();
#if defined(_WIN32)
      stilleBlicke = ausbeute.zeilen.empty() ? std::min(stilleBlicke + 1, Ordnerwecker::seltenJe) : 0;
#endif
      for (auto& text : ausbeute.zeilen) {
        // At most `hoechstensUnterwegs` lines wait on the main queue: what else is
        // posted there (Ctrl+C, a window's close) comes next to a bounded
        // number of lines.
        {
          std::unique_lock<std::mutex> sperre(leser->schloss);
          leser->wecker.wait(sperre, [&] { return leser->halt || leser->unterwegs < Leser::hoechstensUnterwegs; });
          if (leser->halt) return;
          ++leser->unterwegs;
        }
        auto marke = std::make_shared<Unterwegs>(leser);
        poste([zeile, text = std::move(text), marke = std::move(marke)]() mutable {
          marke.reset();
          zeile(text);
        });
      }
      eilig = ausbeute.rueckstand;
    }
  });
  std::lock_guard<std::mutex> sperre(haltSchloss);
  halte().emplace(pfadText, std::move(leser));
  return true;
}

void entferne(const std::string& pfad) {
  std::vector<std::shared_ptr<Leser>> enden;
  {
    std::lock_guard<std::mutex> sperre(haltSchloss);
    const auto [von, bis] = halte().equal_range(pfad);
    for (auto it = von; it != bis; ++it) enden.push_back(std::move(it->second));
    halte().erase(von, bis);
  }
  for (const auto& leser : enden) {
    {
      std::lock_guard<std::mutex> sperre(leser->schloss);
      leser->halt = true;
      leser->abbrechen = true;
    }
#if defined(_WIN32)
    if (leser->haltEreignis) SetEvent(leser->haltEreignis);
#endif
    leser->wecker.notify_all();
    if (leser->faden.get_id() == std::this_thread::get_id()) {
      // From a line handler that a poster ran on the reader's own thread:
      // the thread holds its reader by share and ends when this returns.
      leser->faden.detach();
    } else {
      leser->faden.join();
    }
  }
  // Only a file of the user goes: a link or another user's file in its
  // place is left as it is.
  {
    using Lage = Befehlsdatei::Blick::Lage;
    const auto lage = Befehlsdatei::Blick(pfad).lage();
    if (lage == Lage::verweis || lage == Lage::keineDatei || lage == Lage::fremd) return;
  }
  std::error_code fehler;
  fs::remove(Trelvani::Text::path(pfad), fehler);
}

}  // namespace TrelvaniDraht::Befehlsleser
