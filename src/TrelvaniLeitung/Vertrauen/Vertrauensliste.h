#pragma once
// The hosts this client has paired with: one entry per key pin, with a shown
// name and the date it was added. Kept in memory and written in full through
// its store after every change. A stored document that does not decode is
// offered to the store to be saved aside; when that fails (or when the store
// could not be read and locks on that), the list is not written again while
// this object lives; a document of a newer version than this one knows is
// used as far as its entries read, and never written. Safe from any thread: the list is encoded under its lock
// but handed to the store outside it, so a slow disk never holds up a reader
// (every TLS handshake asks for a name); writes keep their order, and a list
// is never written over a later one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Trelvani/Security/Crypto.h"
#include "TrelvaniLeitung/Vertrauen/Ungesichert.h"
#include "TrelvaniLeitung/Vertrauen/VertrauensAblage.h"

namespace TrelvaniLeitung {

class Vertrauensliste {
 public:
  using Zeit = std::chrono::system_clock::time_point;
  using Uhr = std::function<Zeit()>;

  struct Eintrag {
    std::string pin;  // 64 lower-case hex digits
    std::string name;
    Zeit seit;
    bool operator==(const Eintrag&) const = default;
  };

  // No store: memory only. Reads the store at once; never fails.
  explicit Vertrauensliste(std::shared_ptr<VertrauensAblage> ablage, Uhr uhr = &std::chrono::system_clock::now);
  static std::unique_ptr<Vertrauensliste> ausPfad(const std::optional<std::string>& pfad);

  bool kennt(Trelvani::Crypto::ByteView pin) const;
  std::optional<std::string> name(Trelvani::Crypto::ByteView pin) const;
  // Adds the pin, or renames its entry; true when an entry was added.
  bool merke(Trelvani::Crypto::ByteView pin, const std::string& name);
  // What became of a removal: whether an entry went, and when it did but
  // the store does not hold the change, why it lasts only for this run.
  struct Vergessen {
    bool entfernt = false;
    std::optional<Ungesichert> ungesichert;
    explicit operator bool() const { return entfernt; }
    bool operator==(const Vergessen&) const = default;
  };
  // Removes every entry of the pin; `entfernt` when one was removed.
  Vergessen vergiss(Trelvani::Crypto::ByteView pin);
  std::vector<Eintrag> eintraege() const;
  std::size_t anzahl() const;
  bool schreibenGesperrt() const { return sperre_.has_value(); }
  // Why writing is locked for this run, if it is.
  std::optional<Ungesichert> sperre() const { return sperre_; }
  // The version of a stored document newer than `version`, when one was read.
  std::optional<std::uint64_t> neuereVersion() const { return neuereVersion_; }
  // Whether the stored document did not decode when the list opened, and
  // whether it was then set aside (none: the store does not set aside).
  std::optional<std::optional<bool>> unlesbarGefunden() const { return unlesbarGefunden_; }
  // Whether the latest change is in the store: none when it is (or when
  // there is no store), else why not.
  std::optional<Ungesichert> ungesichert() const;
  // Whether the pin (64 lower-case hex digits) is trusted for this run only:
  // in the list, but not in the document its store holds (the one read at
  // the start or the latest one written). Without a store every entry is.
  bool nurDiesenLauf(const std::string& pin) const;

  static constexpr std::uint64_t version = 1;

  // Set before use: true after an add, false after a removal; outside the lock.
  std::function<void(bool)> beiAenderung;

  static std::optional<std::vector<Eintrag>> lies(Trelvani::Crypto::ByteView bytes);
  // The "version" of a JSON object: a whole number from 0 to 2^64-1;
  // else (missing, negative, a fraction, a text, larger) none.
  static std::optional<std::uint64_t> versionIn(Trelvani::Crypto::ByteView bytes);
  static std::optional<Trelvani::Crypto::Bytes> kodiere(const std::vector<Eintrag>& eintraege);

 private:
  // The latest encoded list that is still to be written. A change encodes
  // under `schloss_` and then writes outside it, under `schreibSchloss_`,
  // whatever is waiting by then: changes that queued behind a slow write go
  // out together as the newest list, and an older list never follows a
  // newer one.
  struct Entwurf {
    Trelvani::Crypto::Bytes bytes;
    std::size_t anzahl = 0;
    std::set<std::string> pins;
  };
  // Under `schloss_`: none when the current list waits in `ausstehend_` (or
  // there is no store), else why it will not be written.
  std::optional<Ungesichert> entwirf();
  // Outside `schloss_`, after `entwirf` with its answer and the entry count:
  // writes what waits and says why the change is not in the store, if it
  // is not.
  std::optional<Ungesichert> schreibe(std::optional<Ungesichert> ungeschrieben, std::size_t anzahl);

  const std::shared_ptr<VertrauensAblage> ablage_;
  const Uhr uhr_;
  mutable std::mutex schloss_;
  std::vector<Eintrag> eintraege_;
  std::optional<Entwurf> ausstehend_;  // under `schloss_`
  std::optional<Ungesichert> ungesichert_;  // under `schloss_`
  // How the latest finished write went; under `schloss_`.
  std::optional<Ungesichert> letzterAusgang_;
  // The pins of the document in the store, as far as this list knows it; under `schloss_`.
  std::set<std::string> gespeichert_;
  std::optional<Ungesichert> sperre_;       // set while opening only
  std::optional<std::uint64_t> neuereVersion_;
  std::optional<std::optional<bool>> unlesbarGefunden_;  // set while opening only
  std::mutex schreibSchloss_;  // taken before `schloss_`, never after it
};

// An open-or-closed pairing switch with an optional bolt consulted while open.
class Kopplungsfenster {
 public:
  explicit Kopplungsfenster(bool offen) : offen_(offen) {}
  bool istOffen() const;
  // Logs "pair.window" when the state changes.
  void setze(bool offen, const std::string& warum);
  std::function<bool()> riegel() const;
  void setzeRiegel(std::function<bool()> riegel);

 private:
  mutable std::mutex schloss_;
  bool offen_;
  std::function<bool()> riegel_;
};

}  // namespace TrelvaniLeitung
