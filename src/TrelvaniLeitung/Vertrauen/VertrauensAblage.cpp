/*
 * Keeps the stored bytes in the single file at `pfad`. A write goes to a neighbour ending in
 * ".neu" and replaces the target only once complete, so a failure on the way leaves the old
 * content readable.
 */
#include "TrelvaniLeitung/Vertrauen/VertrauensAblage.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Trelvani/Settings/RegularFile.h"
#include "Trelvani/Text/Utf8.h"

namespace TrelvaniLeitung {

namespace fs = std::filesystem;

AblageInhaltWert DateiAblage::lies() {
  // Only a plain file is read, and opening it never waits on a pipe.
  auto gelesen = Trelvani::RegularFile::read(Trelvani::Text::path(pfad));
  // A missing file is told apart from one that exists but cannot be read.
  if (std::holds_alternative<Trelvani::RegularFile::Missing>(gelesen)) return AblageInhalt::Fehlt{};
  auto* bytes = std::get_if<Trelvani::RegularFile::Content>(&gelesen);
  if (bytes == nullptr) return AblageInhalt::Unerreichbar{"unreadable"};
  return AblageInhalt::Daten{Trelvani::Crypto::Bytes(std::move(*bytes))};
}

bool DateiAblage::schreibe(Trelvani::Crypto::ByteView bytes) {
  const auto ziel = Trelvani::Text::path(pfad);
  const auto neu = Trelvani::Text::path(pfad + ".neu");
  std::error_code fehler;
  if (ziel.has_parent_path() && !fs::exists(ziel.parent_path(), fehler)) {
    // True only when a directory was created, so the permissions of an existing one stay as they
    // are.
    if (fs::create_directories(ziel.parent_path(), fehler)) {
      fs::permissions(ziel.parent_path(), fs::perms::owner_all, fs::perm_options::replace, fehler);
    }
  }
  {
    std::ofstream datei(neu, std::ios::binary | std::ios::trunc);
    if (!datei) return false;
    // Narrowed to the owner while the file is still empty, before any content is in it.
    fs::permissions(neu, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, fehler);
    if (fehler) return false;
    datei.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    datei.flush();
    if (!datei) return false;
  }
  fs::rename(neu, ziel, fehler);
  return !fehler;
}

}  // namespace TrelvaniLeitung
