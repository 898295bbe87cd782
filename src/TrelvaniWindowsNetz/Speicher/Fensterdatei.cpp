#include "TrelvaniWindowsNetz/Speicher/Fensterdatei.h"

#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"

namespace TrelvaniWindowsNetz::Fensterdatei {

using TrelvaniWindowsOberflaeche::Clienteinstellungen;

Geladen lade(const std::string& ordner) {
  Geladen geladen;
  auto gelesen = Ablagedatei::lies(Ablagedatei::pfad(ordner, Clienteinstellungen::dateiname));
  if (std::holds_alternative<Ablagedatei::Gelesen::Fehlt>(gelesen)) return geladen;
  if (const auto* fehler = std::get_if<Ablagedatei::Gelesen::Lesefehler>(&gelesen)) {
    // A pipe, a folder, a file above the cap or one that is refused stays
    // where it is, as the trust list's does.
    geladen.unlesbar = Unlesbar{"read-" + std::to_string(fehler->code), std::nullopt};
    return geladen;
  }
  const auto& bytes = std::get<Ablagedatei::Gelesen::Daten>(gelesen).bytes;
  geladen.werte = Clienteinstellungen::lies(std::string(bytes.begin(), bytes.end()));
  if (!geladen.werte) {
    geladen.unlesbar = Unlesbar{"content", Ablagedatei::legeBeiseite(ordner, Clienteinstellungen::dateiname)};
  }
  return geladen;
}

void melde(const Unlesbar& unlesbar) {
  TrelvaniLeitung::Protokoll::ereignis("ui.settings.load.fail",
                                       {{"why", unlesbar.grund},
                                        {"backup", unlesbar.beiseite.value_or("0")},
                                        {"writable", unlesbar.beiseite ? "1" : "0"}});
}

namespace {

// A member name from the file, at most 64 bytes of it, cut before a UTF-8
// continuation byte; the log escapes what is left.
std::string kurzerName(const std::string& name) {
  constexpr std::size_t grenze = 64;
  if (name.size() <= grenze) return name;
  std::size_t ende = grenze;
  while (ende > 0 && (static_cast<unsigned char>(name[ende]) & 0xC0) == 0x80) --ende;
  return name.substr(0, ende) + "…";
}

}  // namespace

void melde(const Clienteinstellungen& gelesen, std::size_t hoechstens) {
  const auto& befunde = gelesen.befunde;
  for (std::size_t i = 0; i < befunde.size() && i < hoechstens; ++i) {
    TrelvaniLeitung::Protokoll::ereignis(
        "ui.settings.load.unknown",
        {{"key", kurzerName(befunde[i].schluessel)}, {"what", TrelvaniWindowsOberflaeche::text(befunde[i].art)}, {"kept", "1"}});
  }
  if (befunde.size() > hoechstens) {
    TrelvaniLeitung::Protokoll::ereignis("ui.settings.load.unknown",
                                         {{"more", std::to_string(befunde.size() - hoechstens)}, {"kept", "1"}});
  }
}

bool sichere(const Clienteinstellungen& werte, const std::string& ordner) {
  const auto inhalt = werte.daten();
  if (!inhalt) return false;  // never replace a good file with an empty object
  return Ablagedatei::schreibe(Trelvani::Crypto::Bytes(inhalt->begin(), inhalt->end()), ordner,
                               Clienteinstellungen::dateiname, true);
}

}  // namespace TrelvaniWindowsNetz::Fensterdatei
