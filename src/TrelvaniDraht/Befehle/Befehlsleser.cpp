#include "TrelvaniDraht/Befehle/Befehlsleser.h"

#include <filesystem>
#include <iterator>
#include <thread>

#include "Trelvani/Runtime/ThreadName.h"
#include "Trelvani/Settings/RegularFile.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniDraht/Befehle/Befehlsdatei.h"
#include "TrelvaniDraht/Befehle/Befehlsfolge.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniDraht::Befehlsleser {
namespace {

namespace fs = std::filesystem;

bool ablehnen(const std::string& pfad, const std::string& warum) {
  TrelvaniLeitung::Protokoll::ereignis("cmd.refuse", {{"path", pfad}, {"why", warum}});
  return false;
}

Befehlsfolge::Lage lage(const fs::path& pfad) {
  std::error_code fehler;
  const auto status = fs::symlink_status(pfad, fehler);
  if (fehler || status.type() == fs::file_type::not_found) {
    if (status.type() == fs::file_type::not_found || fehler == std::errc::no_such_file_or_directory) {
      return Befehlsfolge::Fehlt{};
    }
    return Befehlsfolge::NichtLesbar{};
  }
  if (status.type() != fs::file_type::regular) return Befehlsfolge::NichtLesbar{};  // never followed
  // Swapped for a pipe since the check, it is refused, not waited on.
  auto gelesen = Trelvani::RegularFile::read(pfad);
  if (std::holds_alternative<Trelvani::RegularFile::Missing>(gelesen)) return Befehlsfolge::Fehlt{};
  auto* bytes = std::get_if<Trelvani::RegularFile::Content>(&gelesen);
  if (bytes == nullptr) return Befehlsfolge::NichtLesbar{};
  return Befehlsfolge::Inhalt{Trelvani::Crypto::Bytes(std::move(*bytes))};
}

}  // namespace

bool starte(const std::string& pfadText, std::function<void(const std::string&)> zeile, Poster poste,
            std::chrono::milliseconds pause) {
  switch (Befehlsdatei::legeAn(pfadText)) {
    case Befehlsdatei::Ergebnis::bereit: break;
    case Befehlsdatei::Ergebnis::verweis: return ablehnen(pfadText, "symlink");
    case Befehlsdatei::Ergebnis::keineDatei: return ablehnen(pfadText, "not-file");
    case Befehlsdatei::Ergebnis::fremd: return ablehnen(pfadText, "owner");
    case Befehlsdatei::Ergebnis::fehler: return false;
  }
  const auto pfad = Trelvani::Text::path(pfadText);
  // Not joined: the reader ends when the file is gone (the client's
  // shut-down deletes it), which the process may not wait for. It holds
  // nothing of its caller but the line handler and the poster.
  std::thread([pfad, zeile = std::move(zeile), poste = std::move(poste), pause] {
    Trelvani::ThreadName::set("trelvani.cmd");
    Befehlsfolge folge;
    for (;;) {
      std::this_thread::sleep_for(pause);
      const auto schritt = folge.schritt(lage(pfad));
      for (const auto& text : schritt.zeilen) {
        poste([zeile, text] { zeile(text); });
      }
      if (schritt.endet) break;
    }
  }).detach();
  return true;
}

void entferne(const std::string& pfad) {
  std::error_code fehler;
  fs::remove(Trelvani::Text::path(pfad), fehler);
}

}  // namespace TrelvaniDraht::Befehlsleser
