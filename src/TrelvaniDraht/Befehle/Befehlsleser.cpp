#include "TrelvaniDraht/Befehle/Befehlsleser.h"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Trelvani/Runtime/ThreadName.h"
#include "Trelvani/Settings/RegularFile.h"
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
  std::mutex schloss;
  std::condition_variable wecker;
  bool halt = false;
  std::thread faden;
};

// Readers still running, by path: `entferne` ends them.
std::mutex haltSchloss;
std::multimap<std::string, std::shared_ptr<Leser>>& halte() {
  static auto* h = new std::multimap<std::string, std::shared_ptr<Leser>>;  // outlives the readers
  return *h;
}

// What one look at the path found, before anything is read.
enum class Befund { fehlt, verweis, keineDatei, zuGross, datei, unklar };

Befund schaue(const fs::path& pfad) {
  std::error_code fehler;
  const auto status = fs::symlink_status(pfad, fehler);
  if (status.type() == fs::file_type::not_found || fehler == std::errc::no_such_file_or_directory) return Befund::fehlt;
  if (fehler) return Befund::unklar;
  if (status.type() == fs::file_type::symlink) return Befund::verweis;
  if (status.type() != fs::file_type::regular) return Befund::keineDatei;  // never followed
  const auto groesse = fs::file_size(pfad, fehler);
  if (!fehler && groesse > groessteDatei) return Befund::zuGross;
  return Befund::datei;
}

Befehlsfolge::Lage lies(const fs::path& pfad) {
  // Swapped for a pipe since the look, it is refused, not waited on.
  auto gelesen = Trelvani::RegularFile::read(pfad, groessteDatei);
  if (std::holds_alternative<Trelvani::RegularFile::Missing>(gelesen)) return Befehlsfolge::Fehlt{};
  auto* bytes = std::get_if<Trelvani::RegularFile::Content>(&gelesen);
  if (bytes == nullptr) return Befehlsfolge::NichtLesbar{};
  return Befehlsfolge::Inhalt{Trelvani::Crypto::Bytes(std::move(*bytes))};
}

// The reader's watch over the path: whatever stops the reading is said once
// in the log and on the console, and so is the reading again.
struct Wache {
  std::string pfadText;
  fs::path pfad;
  Befehlsfolge folge;
  // Set once the path was missing or refused: a file found there next is
  // taken only after the checks of the start.
  bool pruefen = false;
  std::string gemeldet;  // what stops the reading, as said; empty while reading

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

  // One poll: the lines to run.
  std::vector<std::string> schritt() {
    Befund befund = schaue(pfad);
    if (befund == Befund::datei && pruefen) {
      if (const auto g = grund(Befehlsdatei::uebernimm(pfadText))) {
        befund = Befund::unklar;
        verweigert(*g);
      } else {
        pruefen = false;
        folge = Befehlsfolge{};  // a new file: read from its start
      }
    }
    switch (befund) {
      case Befund::fehlt: {
        pruefen = true;
        const auto s = folge.schritt(Befehlsfolge::Fehlt{});
        if (s.endet) {
          melde("gone", "cmd.pause", {{"why", "gone"}},
                genannt(pfadText) + " fehlt; Befehle werden wieder gelesen, sobald sie neu angelegt ist.");
        }
        return {};
      }
      case Befund::verweis:
      case Befund::keineDatei: {
        pruefen = true;
        const auto g = *grund(befund == Befund::verweis ? Befehlsdatei::Ergebnis::verweis : Befehlsdatei::Ergebnis::keineDatei);
        verweigert(g);
        folge.schritt(Befehlsfolge::NichtLesbar{});
        return {};
      }
      case Befund::zuGross:
        pruefen = true;  // what is read next is the file emptied or another one, from its start
        melde("size", "cmd.pause", {{"why", "size"}, {"limit", std::to_string(groessteDatei)}},
              genannt(pfadText) + " ist größer als 64 MiB; weitere Befehle werden gelesen, sobald sie geleert oder neu angelegt ist.");
        folge.schritt(Befehlsfolge::NichtLesbar{});
        return {};
      case Befund::unklar: folge.schritt(Befehlsfolge::NichtLesbar{}); return {};
      case Befund::datei: break;
    }
    const auto lage = lies(pfad);
    auto s = folge.schritt(lage);
    if (!gemeldet.empty() && std::holds_alternative<Befehlsfolge::Inhalt>(lage)) {
      gemeldet.clear();
      ereignis("cmd.resume", {{"path", pfadText}});
      konsole(genannt(pfadText) + " wird wieder gelesen.");
    }
    return std::move(s.zeilen);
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
  if (ergebnis != Befehlsdatei::Ergebnis::bereit) return ablehnen(pfadText, ergebnis);
  auto leser = std::make_shared<Leser>();
  // Joined by `entferne`: the wait between looks ends at once, so that
  // waits for at most the look under way.
  leser->faden = std::thread([wache = Wache{pfadText, Trelvani::Text::path(pfadText), {}, false, {}}, leser,
                              zeile = std::move(zeile), poste = std::move(poste), pause]() mutable {
    Trelvani::ThreadName::set("trelvani.cmd");
    for (;;) {
      {
        std::unique_lock<std::mutex> sperre(leser->schloss);
        if (leser->wecker.wait_for(sperre, pause, [&] { return leser->halt; })) break;
      }
      for (auto& text : wache.schritt()) {
        poste([zeile, text = std::move(text)] { zeile(text); });
      }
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
    }
    leser->wecker.notify_all();
    if (leser->faden.get_id() == std::this_thread::get_id()) {
      // From a line handler that a poster ran on the reader's own thread:
      // the thread holds its reader by share and ends when this returns.
      leser->faden.detach();
    } else {
      leser->faden.join();
    }
  }
  std::error_code fehler;
  fs::remove(Trelvani::Text::path(pfad), fehler);
}

}  // namespace TrelvaniDraht::Befehlsleser
