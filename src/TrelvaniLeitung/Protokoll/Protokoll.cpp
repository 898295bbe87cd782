#include "TrelvaniLeitung/Protokoll/Protokoll.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "Trelvani/Diagnostics/LogText.h"

namespace TrelvaniLeitung::Protokoll {
namespace {

struct Zustand {
  std::mutex schloss;
  bool spiegeln = false;
  std::shared_ptr<const Mitleser> mitleser;
};

Zustand& zustand() {
  static Zustand* z = new Zustand;  // outlives every thread that logs
  return *z;
}

}  // namespace

std::string bit(bool b) { return b ? "1" : "0"; }

std::string zahl(std::int64_t n) { return std::to_string(n); }

std::string format(const char* muster, double wert) {
  char puffer[64];
  std::snprintf(puffer, sizeof puffer, muster, wert);
  return puffer;
}

std::string typText(std::uint8_t typ) {
  char puffer[8];
  std::snprintf(puffer, sizeof puffer, "0x%02X", typ);
  return puffer;
}

std::string spiegelzeile(const std::string& name, const Felder& felder) {
  std::string zeile = name + " ";
  bool erstes = true;
  for (const auto& [schluessel, wert] : felder) {
    if (!erstes) zeile += ' ';
    erstes = false;
    zeile += schluessel;
    zeile += '=';
    std::string text = Trelvani::LogText::escapeValue(wert);
    // Blanks separate the fields here: a value with a blank is quoted, and a
    // quote in a value is written as in an escape, so none reads as a field.
    if (text.find_first_of(" \"") != std::string::npos) {
      std::string zitiert = "\"";
      for (const char c : text) zitiert += c == '"' ? std::string("\\x22") : std::string(1, c);
      text = zitiert + '"';
    }
    zeile += text;
  }
  zeile += '\n';
  return zeile;
}

namespace {

// A failed write loses the line.
void spiegle(const std::string& name, const Felder& felder) {
  const std::string zeile = spiegelzeile(name, felder);
  std::fwrite(zeile.data(), 1, zeile.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void ereignis(const std::string& name, const Felder& felder) {
  std::shared_ptr<const Mitleser> mitleser;
  bool spiegeln;
  {
    std::lock_guard<std::mutex> sperre(zustand().schloss);
    mitleser = zustand().mitleser;
    spiegeln = zustand().spiegeln;
  }
  // The mirror gets what the file gets: the same coalescing decides both.
  Trelvani::DiagLog::shared().event(name, felder, spiegeln ? &spiegle : nullptr);
  if (mitleser && *mitleser) (*mitleser)(name, felder);
}

bool spiegeln() {
  std::lock_guard<std::mutex> sperre(zustand().schloss);
  return zustand().spiegeln;
}

void setzeSpiegeln(bool an) {
  std::lock_guard<std::mutex> sperre(zustand().schloss);
  zustand().spiegeln = an;
}

void setze(Mitleser mitleser) {
  auto neu = mitleser ? std::make_shared<const Mitleser>(std::move(mitleser)) : nullptr;
  std::lock_guard<std::mutex> sperre(zustand().schloss);
  zustand().mitleser = std::move(neu);
}

void leeren() { Trelvani::DiagLog::shared().flush(); }

}  // namespace TrelvaniLeitung::Protokoll
