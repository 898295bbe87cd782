/*
 * Keeps the paired hosts in memory, converts them to and from a versioned JSON document, and holds
 * the pairing switch. The constructor reads the store once and may set a lock that bars writing
 * for the object's life. A change edits the entries under schloss_, lets entwirf leave the encoded
 * list in ausstehend_, then calls schreibe with that lock released to hand the draft to the store.
 * Readers take only schloss_, so they may wait for an edit or an encoding but not for the store.
 */
#include "TrelvaniLeitung/Vertrauen/Vertrauensliste.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "Trelvani/Security/Hex.h"
#include "Trelvani/Text/IsoDate.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniLeitung {
namespace {

using namespace std::chrono;

// A document's version: a JSON integer that is not negative. The parser
// keeps integers above 2^63-1 unsigned, so they are read as such and not
// through a signed conversion.
std::optional<std::uint64_t> versionswert(const nlohmann::json& wert) {
  if (wert.is_number_unsigned()) return wert.get<std::uint64_t>();
  if (wert.is_number_integer() && wert.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(wert.get<std::int64_t>());
  return std::nullopt;
}

// Reads exactly n digits from position von and fails at the end of the text or at a sign or space.
// In "2026-03-01", von 5 and n 2 give 0, then 0 * 10 + 3 = 3. On failure wert may hold a partial
// value.
bool ziffern(const std::string& t, std::size_t von, std::size_t n, int& wert) {
  wert = 0;
  for (std::size_t i = von; i < von + n; ++i) {
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
    wert = wert * 10 + (t[i] - '0');
  }
  return true;
}

// "2026-03-01T09:30:00Z" or with a "+hh:mm"/"-hh:mm" offset; whole seconds.
std::optional<Vertrauensliste::Zeit> isoZeit(const std::string& t) {
  int j, mo, d, h, mi, s;
  if (t.size() < 20 || !ziffern(t, 0, 4, j) || t[4] != '-' || !ziffern(t, 5, 2, mo) || t[7] != '-' ||
      !ziffern(t, 8, 2, d) || t[10] != 'T' || !ziffern(t, 11, 2, h) || t[13] != ':' || !ziffern(t, 14, 2, mi) ||
      t[16] != ':' || !ziffern(t, 17, 2, s)) {
    return std::nullopt;
  }
  int versatz = 0;
  if (t.size() == 20 && t[19] == 'Z') {
    versatz = 0;
  } else if (t.size() == 25 && (t[19] == '+' || t[19] == '-') && t[22] == ':') {
    int vh, vm;
    if (!ziffern(t, 20, 2, vh) || !ziffern(t, 23, 2, vm) || vh > 23 || vm > 59) return std::nullopt;
    versatz = (t[19] == '+' ? 1 : -1) * (vh * 60 + vm);
  } else {
    return std::nullopt;
  }
  const year_month_day datum{year{j}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() refuses days the calendar lacks, such as 30 February. Second 60 is let through and rolls
  // over: 23:59:60 becomes 00:00:00 of the next day.
  if (!datum.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  // The offset is subtracted to reach UTC: 09:30 at +02:00 is kept as 07:30.
  return sys_days{datum} + hours{h} + minutes{mi} + seconds{s} - minutes{versatz};
}

}  // namespace

std::string text(Ungesichert grund) {
  switch (grund) {
    case Ungesichert::schreibfehler: return "write-failed";
    case Ungesichert::unlesbarBehalten: return "unreadable-kept";
    case Ungesichert::neuereVersion: return "newer-version";
  }
  return "write-failed";
}

Vertrauensliste::Vertrauensliste(std::shared_ptr<VertrauensAblage> ablage, Uhr uhr)
    : ablage_(std::move(ablage)), uhr_(std::move(uhr)) {
  if (!ablage_) return;
  const auto inhalt = ablage_->lies();
  if (const auto* daten = std::get_if<AblageInhalt::Daten>(&inhalt)) {
    auto gelesen = lies(daten->bytes);
    // Tested before the decoding result is used: a newer document whose entries do not decode here
    // must still reach this branch and not be set aside as unreadable below. Version 2 is greater
    // than 1 and enters.
    if (const auto fassung = versionIn(daten->bytes); fassung && *fassung > version) {
      // Written by a newer program: its entries are trusted as far as this
      // one reads them, and the file stays as it is, neither rewritten in the
      // old form nor set aside.
      sperre_ = Ungesichert::neuereVersion;
      neuereVersion_ = *fassung;
      if (gelesen) eintraege_ = std::move(*gelesen);
      for (const auto& e : eintraege_) gespeichert_.insert(e.pin);
      Protokoll::ereignis("trust.load.newer", {{"place", ablage_->art()},
                                               {"version", std::to_string(*fassung)},
                                               {"entries", gelesen ? std::to_string(eintraege_.size()) : "-"},
                                               {"writable", "0"}});
      return;
    }
    if (gelesen) {
      eintraege_ = std::move(*gelesen);
      for (const auto& e : eintraege_) gespeichert_.insert(e.pin);
      return;
    }
    const auto gesichert = ablage_->sichereUnlesbares(daten->bytes);
    // Assigning sets the outer optional even when gesichert is empty, which keeps "found, but not
    // set aside" apart from "nothing unreadable found".
    unlesbarGefunden_ = gesichert;
    // An empty gesichert does not equal false, so a store that sets nothing aside leaves the list
    // writable, and the next change replaces the document.
    if (gesichert == false) sperre_ = Ungesichert::unlesbarBehalten;
    Protokoll::ereignis("trust.load.fail", {{"place", ablage_->art()},
                                            {"bytes", std::to_string(daten->bytes.size())},
                                            {"backup", gesichert ? (*gesichert ? "1" : "0") : "-"}});
  } else if (const auto* weg = std::get_if<AblageInhalt::Unerreichbar>(&inhalt)) {
    if (ablage_->sperrtBeiLesefehler()) {
      sperre_ = Ungesichert::unlesbarBehalten;
      Protokoll::ereignis("trust.load.fail",
                          {{"place", ablage_->art()}, {"why", weg->grund}, {"backup", "-"}, {"writable", "0"}});
    }
  }
}

std::unique_ptr<Vertrauensliste> Vertrauensliste::ausPfad(const std::optional<std::string>& pfad) {
  return std::make_unique<Vertrauensliste>(pfad ? std::make_shared<DateiAblage>(*pfad) : nullptr);
}

bool Vertrauensliste::kennt(Trelvani::Crypto::ByteView pin) const { return name(pin).has_value(); }

std::optional<std::string> Vertrauensliste::name(Trelvani::Crypto::ByteView pin) const {
  const auto hex = Trelvani::hexString(pin);
  std::lock_guard<std::mutex> sperre(schloss_);
  for (const auto& e : eintraege_) {
    if (e.pin == hex) return e.name;
  }
  return std::nullopt;
}

// A known pin gets the new name but keeps its date, and the document is rewritten even if the name
// is the same. The result speaks only of the list in memory; ungesichert() tells whether the store
// has the change.
bool Vertrauensliste::merke(Trelvani::Crypto::ByteView pin, const std::string& name) {
  const auto hex = Trelvani::hexString(pin);
  std::optional<Ungesichert> ungeschrieben;
  std::size_t anzahl = 0;
  bool neu = true;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    for (auto& e : eintraege_) {
      if (e.pin == hex) {
        e.name = name;
        neu = false;
        break;
      }
    }
    if (neu) eintraege_.push_back({hex, name, uhr_()});
    // Drafted in the same hold of the lock as the edit, so drafts replace each other in the order
    // of the edits.
    ungeschrieben = entwirf();
    anzahl = eintraege_.size();
  }
  // Needs schloss_ released: schreibe takes it again, and the mutex is not recursive.
  schreibe(ungeschrieben, anzahl);
  if (neu && beiAenderung) beiAenderung(true);
  return neu;
}

Vertrauensliste::Vergessen Vertrauensliste::vergiss(Trelvani::Crypto::ByteView pin) {
  const auto hex = Trelvani::hexString(pin);
  std::optional<Ungesichert> ungeschrieben;
  std::size_t anzahl = 0;
  bool entfernt;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    const auto vorher = eintraege_.size();
    // Takes out duplicates as well, which a loaded document may contain; name() would otherwise go
    // on finding the pin.
    std::erase_if(eintraege_, [&](const Eintrag& e) { return e.pin == hex; });
    ungeschrieben = entwirf();
    anzahl = eintraege_.size();
    entfernt = anzahl != vorher;
  }
  const auto ausgang = schreibe(ungeschrieben, anzahl);
  if (entfernt && beiAenderung) beiAenderung(false);
  return {entfernt, entfernt ? ausgang : std::nullopt};
}

std::vector<Vertrauensliste::Eintrag> Vertrauensliste::eintraege() const {
  std::lock_guard<std::mutex> sperre(schloss_);
  return eintraege_;
}

std::size_t Vertrauensliste::anzahl() const {
  std::lock_guard<std::mutex> sperre(schloss_);
  return eintraege_.size();
}

std::optional<Ungesichert> Vertrauensliste::ungesichert() const {
  std::lock_guard<std::mutex> sperre(schloss_);
  return ungesichert_;
}

bool Vertrauensliste::nurDiesenLauf(const std::string& pin) const {
  std::lock_guard<std::mutex> sperre(schloss_);
  if (gespeichert_.count(pin) > 0) return false;
  return std::any_of(eintraege_.begin(), eintraege_.end(), [&](const Eintrag& e) { return e.pin == pin; });
}

std::optional<Ungesichert> Vertrauensliste::entwirf() {
  if (!ablage_) return std::nullopt;
  // Encoding comes before the lock test, so a list that cannot be encoded reports schreibfehler
  // even while writing is locked.
  auto bytes = kodiere(eintraege_);
  if (!bytes) {
    ungesichert_ = Ungesichert::schreibfehler;
    return ungesichert_;
  }
  if (sperre_) {
    ungesichert_ = sperre_;
    return ungesichert_;
  }
  std::set<std::string> pins;
  for (const auto& e : eintraege_) pins.insert(e.pin);
  // Replaces a draft still waiting; nothing is lost, as each draft is the whole list. The pins
  // travel with it because eintraege_ may have changed by the time the write ends.
  ausstehend_ = Entwurf{std::move(*bytes), eintraege_.size(), std::move(pins)};
  return std::nullopt;
}

std::optional<Ungesichert> Vertrauensliste::schreibe(std::optional<Ungesichert> ungeschrieben, std::size_t anzahl) {
  if (!ablage_) return std::nullopt;
  // sperre_ can be read without schloss_ here, as it is set only in the constructor. It never
  // holds schreibfehler, so the comparison tells a lock from a failed encoding.
  if (ungeschrieben) {
    // A list that does not encode is not written, and not logged either.
    if (ungeschrieben == sperre_) {
      Protokoll::ereignis("trust.save.skip",
                          {{"place", ablage_->art()}, {"why", text(*sperre_)}, {"entries", std::to_string(anzahl)}});
    }
    return ungeschrieben;
  }
  // Held across the store call, so one write runs at a time. If B and then C change the list while
  // A writes, C's draft has replaced B's; the first of them to get this lock writes it, and the
  // other finds ausstehend_ empty.
  std::lock_guard<std::mutex> schreibend(schreibSchloss_);
  std::optional<Entwurf> entwurf;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    entwurf.swap(ausstehend_);
    // Went out with a later change while this one waited: that write, the
    // latest to finish, carried this change too.
    if (!entwurf) return letzterAusgang_;
  }
  const bool geschrieben = ablage_->schreibe(entwurf->bytes);
  const auto ausgang = geschrieben ? std::nullopt : std::optional(Ungesichert::schreibfehler);
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    letzterAusgang_ = ausgang;
    // A failed write leaves the earlier pins in place, so a pin it would have added still counts
    // as run-only.
    if (geschrieben) gespeichert_ = std::move(entwurf->pins);
    // A later change that waited behind this write goes out next and sets its own result.
    if (!ausstehend_) ungesichert_ = ausgang;
  }
  if (!geschrieben) {
    Protokoll::ereignis("trust.save.fail", {{"place", ablage_->art()}, {"entries", std::to_string(entwurf->anzahl)}});
  }
  return ausgang;
}

// All or nothing: one malformed entry rejects the whole document. Any version from 0 up passes, so
// the constructor can use the entries of a newer one; unknown members are ignored.
std::optional<std::vector<Vertrauensliste::Eintrag>> Vertrauensliste::lies(Trelvani::Crypto::ByteView bytes) {
  const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto version = json.find("version");
  const auto liste = json.find("eintraege");
  if (version == json.end() || !versionswert(*version) || liste == json.end() || !liste->is_array()) {
    return std::nullopt;
  }
  std::vector<Eintrag> eintraege;
  for (const auto& e : *liste) {
    if (!e.is_object()) return std::nullopt;
    const auto pin = e.find("pin"), name = e.find("name"), seit = e.find("seit");
    if (pin == e.end() || name == e.end() || seit == e.end() || !pin->is_string() || !name->is_string() ||
        !seit->is_string()) {
      return std::nullopt;
    }
    const auto zeit = isoZeit(seit->get<std::string>());
    if (!zeit) return std::nullopt;
    eintraege.push_back({pin->get<std::string>(), name->get<std::string>(), *zeit});
  }
  return eintraege;
}

// Looks at the version alone, so it answers even where lies gives up on the entries.
std::optional<std::uint64_t> Vertrauensliste::versionIn(Trelvani::Crypto::ByteView bytes) {
  const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto fassung = json.find("version");
  if (fassung == json.end()) return std::nullopt;
  return versionswert(*fassung);
}

std::optional<Trelvani::Crypto::Bytes> Vertrauensliste::kodiere(const std::vector<Eintrag>& eintraege) {
  try {
    nlohmann::json liste = nlohmann::json::array();
    // The date must keep a form isoZeit accepts; otherwise lies would reject the whole document at
    // the next start.
    for (const auto& e : eintraege) liste.push_back({{"name", e.name}, {"pin", e.pin}, {"seit", Trelvani::IsoDate::seconds(e.seit)}});
    const nlohmann::json dokument{{"eintraege", liste}, {"version", version}};
    const auto text = dokument.dump(2);
    return Trelvani::Crypto::Bytes(text.begin(), text.end());
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // for example a name that is not UTF-8
  }
}

// Copies the bolt and calls it with the lock released, so the bolt may itself use this object. A
// closed switch answers without asking it.
bool Kopplungsfenster::istOffen() const {
  std::function<bool()> riegel;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    if (!offen_) return false;
    riegel = riegel_;
  }
  return riegel ? riegel() : true;
}

void Kopplungsfenster::setze(bool offen, const std::string& warum) {
  std::lock_guard<std::mutex> sperre(schloss_);
  if (offen_ == offen) return;
  offen_ = offen;
  // Logged under the lock, so the log keeps the order of the changes.
  Protokoll::ereignis("pair.window", {{"state", offen ? "open" : "closed"}, {"why", warum}});
}

std::function<bool()> Kopplungsfenster::riegel() const {
  std::lock_guard<std::mutex> sperre(schloss_);
  return riegel_;
}

void Kopplungsfenster::setzeRiegel(std::function<bool()> riegel) {
  std::lock_guard<std::mutex> sperre(schloss_);
  riegel_ = std::move(riegel);
}

}  // namespace TrelvaniLeitung
