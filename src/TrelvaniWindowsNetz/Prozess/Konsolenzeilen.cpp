#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"

#include <map>

#include "Trelvani/Diagnostics/LogText.h"

namespace TrelvaniWindowsNetz {

namespace {

std::string sauber(const std::string& text) { return Trelvani::LogText::escapeValue(text); }

}  // namespace

std::string Konsolenzeilen::start(const Start& s) {
  std::string zeile = "Trelvani-Client „" + sauber(s.name) + "“ läuft: TCP " + std::to_string(s.tcpPort) + ", UDP " +
                      std::to_string(s.udpPort) + ", Eingabe " +
                      (s.eingabe == Eingabeweg::system ? "system (SendInput)" : "log (nur mitschreiben)");
  if (s.beworben) zeile += ", bekannt gemacht als „" + sauber(*s.beworben) + "“ (" + sauber(s.werbeart) + ")";
  zeile += ", Protokoll " + (s.protokoll ? sauber(*s.protokoll) : std::string("keins")) + ".";
  return zeile;
}

std::string Konsolenzeilen::zustand(const TrelvaniLeitung::Protokoll::Felder& felder) {
  std::string zeile = "Zustand:";
  for (const auto& [name, wert] : felder) zeile += " " + name + "=" + sauber(wert);
  return zeile;
}

std::string Konsolenzeilen::ende(const std::string& grund) {
  static const std::map<std::string, std::string> ursachen = {
      {"command", "Befehl „ende“"},
      {"console-ctrl-c", "Strg+C"},
      {"console-ctrl-break", "Strg+Pause"},
      {"console-close", "Konsole geschlossen"},
      {"console-logoff", "Abmeldung"},
      {"console-shutdown", "Herunterfahren"},
      {"menu", "„Beenden“ im Menü"},
      {"window-close", "Fenster geschlossen"},
      {"window-endsession", "die Windows-Sitzung endet"},
      {"clip-close", "Fenster der Zwischenablage geschlossen"},
      {"desk-close", "Fenster der Desktop-Wache geschlossen"},
  };
  const auto it = ursachen.find(grund);
  const std::string ursache = it == ursachen.end() ? "Grund " + sauber(grund) : it->second;
  return "Trelvani-Client beendet: " + ursache + " (why=" + sauber(grund) + ").";
}

}  // namespace TrelvaniWindowsNetz
