#include "TrelvaniLeitung/Vertrauen/VertrauensAblage.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Trelvani/Text/Utf8.h"

namespace TrelvaniLeitung {

namespace fs = std::filesystem;

AblageInhaltWert DateiAblage::lies() {
  const auto pfadWert = Trelvani::Text::path(pfad);
  std::error_code fehler;
  if (!fs::exists(pfadWert, fehler)) {
    if (fehler && fehler != std::errc::no_such_file_or_directory) return AblageInhalt::Unerreichbar{"unreadable"};
    return AblageInhalt::Fehlt{};
  }
  std::ifstream datei(pfadWert, std::ios::binary);
  if (!datei || fs::is_directory(pfadWert, fehler)) return AblageInhalt::Unerreichbar{"unreadable"};
  Trelvani::Crypto::Bytes bytes((std::istreambuf_iterator<char>(datei)), std::istreambuf_iterator<char>());
  if (datei.bad()) return AblageInhalt::Unerreichbar{"unreadable"};
  return AblageInhalt::Daten{std::move(bytes)};
}

bool DateiAblage::schreibe(Trelvani::Crypto::ByteView bytes) {
  const auto ziel = Trelvani::Text::path(pfad);
  const auto neu = Trelvani::Text::path(pfad + ".neu");
  std::error_code fehler;
  if (ziel.has_parent_path() && !fs::exists(ziel.parent_path(), fehler)) {
    if (fs::create_directories(ziel.parent_path(), fehler)) {
      fs::permissions(ziel.parent_path(), fs::perms::owner_all, fs::perm_options::replace, fehler);
    }
  }
  {
    std::ofstream datei(neu, std::ios::binary | std::ios::trunc);
    if (!datei) return false;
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
