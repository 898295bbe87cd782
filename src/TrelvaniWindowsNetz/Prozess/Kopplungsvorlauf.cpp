/*
 * Keeps a pairing window and at most one pending question behind one mutex. Opening the window
 * lets a session place its question; a local answer, the session's end or the closing of the
 * window removes it. Answer handlers are moved out of that state and posted to the main queue
 * rather than called on the spot, since a handler called under the non-recursive mutex would
 * deadlock if it came back into this object. No timer enforces the deadline: it is tested when a
 * peer is checked or a request arrives.
 */
#include "TrelvaniWindowsNetz/Prozess/Kopplungsvorlauf.h"

#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniWindowsNetz {

using TrelvaniLeitung::Protokoll::ereignis;

Kopplungsvorlauf::Kopplungsvorlauf(Trelvani::MainQueue& queue, bool messlaufOffen, bool zahlInsProtokoll, Uhr uhr)
    : queue_(queue), messlauf_(messlaufOffen), zahlInsProtokoll_(zahlInsProtokoll), uhr_(std::move(uhr)) {}

void Kopplungsvorlauf::gibNein(Antwort antworte) {
  if (antworte) queue_.post([antworte] { antworte(false); });
}

// The caller must hold the lock and pass the returned handler on for a "no", or the asking session
// gets no answer. Closing a window that is already closed logs nothing.
Kopplungsdienst::Antwort Kopplungsvorlauf::schliesseUnterSchloss(const std::string& warum) {
  Antwort offen;
  if (frage_) {
    offen = std::move(frage_->antworte);
    frage_.reset();
  }
  if (offen_) {
    offen_ = false;
    bis_.reset();
    ereignis("pair.window", {{"state", "closed"}, {"why", warum}});
  }
  return offen;
}

Kopplungsdienst::Antwort Kopplungsvorlauf::pruefeFristUnterSchloss() {
  // The deadline itself counts as expired, and a window without one stays open here.
  if (offen_ && bis_ && uhr_() >= *bis_) return schliesseUnterSchloss("expired");
  return {};
}

bool Kopplungsvorlauf::nimmtUnbekannteAn() {
  Antwort verfallen;
  bool offen = false;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    verfallen = pruefeFristUnterSchloss();
    offen = offen_ && !beendet_;
  }
  gibNein(std::move(verfallen));
  return offen;
}

void Kopplungsvorlauf::anfrage(const void* von, const std::string& name, const std::string& zahl,
                               const std::string& fingerabdruck, Antwort antworte) {
  Antwort abgewiesen;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    Antwort verfallen = pruefeFristUnterSchloss();
    if (verfallen) queue_.post([verfallen] { verfallen(false); });
    // After an expiry just above, offen_ is already false, so the late request is refused as
    // "window-closed", not "busy". A session asking again replaces its own question.
    if (!offen_ || beendet_ || (frage_ && frage_->von != von)) {
      ereignis("pair.request", {{"dev", name}, {"pin", fingerabdruck}, {"result", "refused"},
                                {"why", offen_ ? "busy" : "window-closed"}});
      abgewiesen = std::move(antworte);
    } else {
      frage_ = Frage{von, name, zahl, std::move(antworte)};
      ereignis("pair.request", {{"dev", name}, {"pin", fingerabdruck}, {"result", "asked"}});
      if (zahlInsProtokoll_) ereignis("pair.sas", {{"dev", name}, {"code", zahl}, {"side", "client"}});
    }
  }
  gibNein(std::move(abgewiesen));
}

void Kopplungsvorlauf::sitzungBeendet(const void* von, const std::string& grund) {
  std::lock_guard<std::mutex> sperre(schloss_);
  // Another session's end leaves the question alone. The handler is dropped uncalled because its
  // session is gone.
  if (!frage_ || frage_->von != von) return;
  frage_.reset();
  ereignis("pair.request", {{"result", "withdrawn"}, {"why", "peer-gone"}, {"detail", grund}});
}

std::optional<std::string> Kopplungsvorlauf::antworte(bool ja, const std::optional<std::string>& zahl) {
  Antwort antworte;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    if (!frage_) return "no-question";
    // A wrong or absent code leaves the question standing, so it can be answered again.
    if (!zahl || *zahl != frage_->zahl) return "code-mismatch";
    antworte = std::move(frage_->antworte);
    frage_.reset();
  }
  if (antworte) queue_.post([antworte, ja] { antworte(ja); });
  return std::nullopt;
}

std::optional<std::string> Kopplungsvorlauf::frageZahl() const {
  std::lock_guard<std::mutex> sperre(schloss_);
  if (!frage_) return std::nullopt;
  return frage_->zahl;
}

std::optional<std::string> Kopplungsvorlauf::oeffne(const std::string& warum, std::optional<double> frist) {
  std::lock_guard<std::mutex> sperre(schloss_);
  if (beendet_) return "ended";
  // Opening an open window sets its deadline anew, counted from now: opened at 12:00 without a
  // length it ends at 12:10, and opened again at 12:05 at 12:15. Only a measurement run without a
  // length clears it.
  if (messlauf_ && !frist) {
    bis_.reset();
  } else {
    bis_ = uhr_() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(frist.value_or(aufBefehl)));
  }
  if (!offen_) {
    offen_ = true;
    ereignis("pair.window", {{"state", "open"}, {"why", warum}});
  }
  return std::nullopt;
}

void Kopplungsvorlauf::schliesse(const std::string& warum) {
  Antwort offen;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    offen = schliesseUnterSchloss(warum);
  }
  gibNein(std::move(offen));
}

void Kopplungsvorlauf::beende() {
  Antwort offen;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    offen = schliesseUnterSchloss("exit");
    // From here on oeffne returns "ended", so the window stays closed for good.
    beendet_ = true;
  }
  gibNein(std::move(offen));
}

void Kopplungsvorlauf::gekoppelt(const std::string&) {
  Antwort offen;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    if (!messlauf_) offen = schliesseUnterSchloss("paired");
  }
  gibNein(std::move(offen));
}

Kopplungsdienst::Stand Kopplungsvorlauf::stand() const {
  std::lock_guard<std::mutex> sperre(schloss_);
  return {offen_};
}

}  // namespace TrelvaniWindowsNetz
