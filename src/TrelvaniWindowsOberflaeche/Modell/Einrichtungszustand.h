#pragma once
// What the set-up window and the tray icon show: one plain value, built once
// from the computer's name and kept current by changes the client queues.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TrelvaniLeitung/Vertrauen/Ungesichert.h"
#include "TrelvaniWindowsRegeln/Desktop/Desktopwaechter.h"
#include "TrelvaniWindowsRegeln/Tasten/KommandoZiel.h"

namespace TrelvaniWindowsOberflaeche {

// The link to the controlling Mac.
struct Verbindungslage {
  enum class Fall { verbunden, gesteuert, wartet };
  Fall fall = Fall::wartet;
  std::string name;  // the host's display name; empty while waiting

  static Verbindungslage verbunden(std::string host) { return {Fall::verbunden, std::move(host)}; }
  static Verbindungslage gesteuert(std::string host) { return {Fall::gesteuert, std::move(host)}; }
  static Verbindungslage wartet() { return {}; }
  std::optional<std::string> host() const {
    if (fall == Fall::wartet) return std::nullopt;
    return name;
  }
  bool operator==(const Verbindungslage&) const = default;
};

// One pairing question; the window side numbers them (`kennung`).
struct Fensterfrage {
  std::string zahl;
  std::string host;
  std::int64_t kennung = 0;
  bool operator==(const Fensterfrage&) const = default;
};

enum class Kopplungsentscheid { bestaetigt, abgebrochen };

// Whether new hosts may pair now.
struct Annahmelage {
  enum class Fall { offen, zu, gesperrt, unklar };
  Fall fall = Fall::zu;
  std::optional<std::string> bis;  // only with `offen`: the local clock time it ends

  static Annahmelage offen(std::optional<std::string> bis = std::nullopt) { return {Fall::offen, std::move(bis)}; }
  static Annahmelage zu() { return {}; }
  static Annahmelage gesperrt() { return {Fall::gesperrt, std::nullopt}; }
  static Annahmelage unklar() { return {Fall::unklar, std::nullopt}; }
  bool operator==(const Annahmelage&) const = default;
};

// The start-at-sign-in entry.
enum class Autostartlage { an, aus, fremd, unlesbar };
// The case name ("an", "aus", "fremd", "unlesbar").
std::string text(Autostartlage lage);

struct GekoppelterRechner {
  std::string name;
  std::string schluessel;  // finds the host's trust entry
  bool operator==(const GekoppelterRechner&) const = default;
};

struct NeueVersion {
  std::string version;
  std::string adresse;  // the download address
  bool operator==(const NeueVersion&) const = default;
};

// A host removed from the paired list while the list could not be saved:
// the removal holds only until the client ends.
struct UngesicherteEntfernung {
  std::string name;
  TrelvaniLeitung::Ungesichert grund = TrelvaniLeitung::Ungesichert::schreibfehler;
  bool operator==(const UngesicherteEntfernung&) const = default;
};

// What the start found in the data folder and the user must know, most
// weighty first: the window shows the first of them while no shield note
// takes its place.
enum class Ablagehinweis {
  identitaetErsetzt,      // a new identity: paired Macs must pair again
  vertrauenBeiseite,      // the trust list did not decode and was set aside
  vertrauenGesperrt,      // the trust list is unreadable and kept: pairings last this run
  ordnerOffen,            // other accounts may change the data folder
  einstellungenBeiseite,  // the settings file was not used: defaults apply
};

struct Einrichtungszustand {
  explicit Einrichtungszustand(std::string rechnername) : rechnername(std::move(rechnername)) {}

  std::string rechnername;
  Verbindungslage verbindung;
  std::optional<Fensterfrage> kopplung;  // only the model's setze(kopplung:) changes it
  Autostartlage autostart = Autostartlage::aus;
  bool autostartFest = false;
  bool zwischenablage = false;
  TrelvaniWindowsRegeln::KommandoZiel kommando = TrelvaniWindowsRegeln::KommandoZiel::strg;
  Annahmelage annahme;
  std::optional<std::string> zuletztGekoppelt;
  // Set when that pairing holds only for this run: why it was not saved.
  std::optional<TrelvaniLeitung::Ungesichert> zuletztUngesichert;
  // The latest removal, when it was not saved; shown in place of the above.
  std::optional<UngesicherteEntfernung> zuletztEntfernt;
  std::vector<GekoppelterRechner> gekoppelte;
  bool zwischenablageWartet = false;
  std::optional<TrelvaniWindowsRegeln::Abschirmgrund> abschirmung;
  std::optional<NeueVersion> neueVersion;
  std::vector<Ablagehinweis> ablagehinweise;  // set once at the start

  bool operator==(const Einrichtungszustand&) const = default;
};

}  // namespace TrelvaniWindowsOberflaeche
