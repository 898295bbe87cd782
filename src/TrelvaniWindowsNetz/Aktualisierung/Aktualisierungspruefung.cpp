/*
 * Fetches a version feed, compares its entry with the client's own version and the system's, and
 * passes the outcome to a callback. starte creates the HTTP session and plans the first check;
 * each check sends a request whose answer is posted to the main queue, where it is judged, logged
 * and used to plan the next check. There is at most one timer, and planning again replaces it.
 * stoppe is final: afterwards neither starte nor jetzt has an effect. Two static helpers supply
 * the versions from the executable's resource and from the system.
 */
#include "TrelvaniWindowsNetz/Aktualisierung/Aktualisierungspruefung.h"

#include <Win32.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Runtime/Overloaded.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsRegeln/Aktualisierung/Aktualisierung.h"

namespace TrelvaniWindowsNetz {

using TrelvaniLeitung::Protokoll::ereignis;
namespace R = TrelvaniWindowsRegeln;

std::shared_ptr<Aktualisierungspruefung> Aktualisierungspruefung::erzeuge(Trelvani::MainQueue& queue, std::string feed,
                                                                          std::optional<std::string> eigene,
                                                                          std::optional<std::string> system,
                                                                          Melde melde,
                                                                          std::optional<std::string> zertifikate) {
  // The constructor is private, so make_shared cannot be used. Shared ownership is needed because
  // the timer and the answers hold weak references to this object.
  return std::shared_ptr<Aktualisierungspruefung>(new Aktualisierungspruefung(
      queue, std::move(feed), std::move(eigene), std::move(system), std::move(melde), std::move(zertifikate)));
}

Aktualisierungspruefung::Aktualisierungspruefung(Trelvani::MainQueue& queue, std::string feed,
                                                 std::optional<std::string> eigene, std::optional<std::string> system,
                                                 Melde melde, std::optional<std::string> zertifikate)
    : queue_(queue),
      feed_(std::move(feed)),
      eigene_(std::move(eigene)),
      system_(std::move(system)),
      melde_(std::move(melde)),
      zertifikate_(std::move(zertifikate)) {}

void Aktualisierungspruefung::starte() {
  queue_.expectMainThread("Aktualisierungspruefung::starte");
  if (sitzung_ || gestoppt_) return;
  Webabruf::Einstellung e;
  // An own version of 1.2.3 is sent as "Trelvani-Windows/1.2.3"; without one the suffix is "dev".
  e.kopfzeilen = {{"Accept", "application/json"}, {"User-Agent", "Trelvani-Windows/" + eigene_.value_or("dev")}};
  // One limit for the whole request: the shorter of the session's and the
  // request's time-outs.
  e.zeitlimitMs = 20000;
  e.zertifikate = zertifikate_;
  sitzung_ = std::make_unique<Webabruf>(std::move(e));
  plane(R::Aktualisierungstakt::ersteNachStart);
  ereignis("update.watch", {{"state", "on"},
                            {"have", eigene_.value_or("-")},
                            {"os", system_.value_or("-")},
                            {"firstS", std::to_string(static_cast<long long>(R::Aktualisierungstakt::ersteNachStart))}});
}

void Aktualisierungspruefung::jetzt() {
  queue_.expectMainThread("Aktualisierungspruefung::jetzt");
  // Before starte there is no session, and pruefe then returns without doing anything. Otherwise
  // the extra check also replaces the planned timer.
  if (!gestoppt_) pruefe();
}

void Aktualisierungspruefung::stoppe() {
  // Set first, so that plane refuses new timers and an answer already on its way is dropped in
  // verarbeite.
  gestoppt_ = true;
  if (zeitgeber_ != 0) queue_.cancel(zeitgeber_);
  zeitgeber_ = 0;
  if (sitzung_) sitzung_->brichAb();
  sitzung_.reset();
}

// Replaces a waiting timer, so checks do not pile up. Fractions of a second survive the
// conversion: 1.5 becomes 1,500,000,000 ns. The weak reference lets the object go while a timer is
// pending.
void Aktualisierungspruefung::plane(double sekunden) {
  if (gestoppt_) return;
  if (zeitgeber_ != 0) queue_.cancel(zeitgeber_);
  zeitgeber_ = queue_.postDelayed(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(sekunden)),
      Trelvani::ifAlive(weak_from_this(), [](Aktualisierungspruefung& a) {
        // This timer has fired, so its id is cleared before pruefe plans the next one; otherwise
        // plane would cancel a spent id.
        a.zeitgeber_ = 0;
        a.pruefe();
      }));
}

void Aktualisierungspruefung::pruefe() {
  if (!sitzung_) return;
  // The next check is planned now, whatever becomes of this one: an answer
  // plans it anew, one that never comes or is lost leaves this plan.
  plane(R::Aktualisierungstakt::nachFehler);
  // The answer comes on an HTTP thread.
  sitzung_->hole(feed_, Trelvani::postIfAlive(queue_, weak_from_this(), [](Aktualisierungspruefung& p,
                                                                          const Webabruf::Antwort& a) {
                   p.verarbeite(a);
                 }));
}

void Aktualisierungspruefung::verarbeite(const Webabruf::Antwort& a) {
  queue_.expectMainThread("Aktualisierungspruefung::verarbeite");
  if (gestoppt_ || a.abgebrochen) return;
  TrelvaniLeitung::Protokoll::Felder f{{"have", eigene_.value_or("-")}};
  bool melden = false;
  std::optional<NeueVersion> neu;
  // The short interval is the default; only a readable entry with status 200, or a 404, switches
  // to the regular one.
  double naechste = R::Aktualisierungstakt::nachFehler;
  // The body is parsed whatever the status, but the entry is used only with status 200. A missing
  // body leaves it empty.
  const auto eintrag = a.daten ? R::Feedeintrag::lies(*a.daten) : std::nullopt;
  // Network errors are tested first, since the status is optional and may be absent then; an empty
  // status equals neither 200 nor 404.
  if (a.fehler) {
    f["result"] = "error";
    f["why"] = "net";
    f["code"] = std::to_string(*a.fehler);
  } else if (a.status == 200 && eintrag) {
    const auto feed = R::Programmversion::lies(eintrag->version);
    // An unreadable feed version only shows as "invalid" in the log; the verdict is reached
    // separately from the whole entry.
    f["feed"] = feed ? feed->description() : "invalid";
    const auto urteil = R::Aktualisierung::urteile(eigene_, *eintrag, system_);
    std::visit(Trelvani::Overloaded{
                   [&](const R::Aktualisierungsurteil::Neu& n) {
                     f["result"] = "new";
                     // Only this verdict fills `neu`. The others leave it empty, which tells the
                     // callback that there is no update to offer.
                     neu = NeueVersion{n.version, n.adresse};
                   },
                   [&](const R::Aktualisierungsurteil::SystemZuAlt& s) {
                     f["result"] = "os-too-old";
                     f["needs"] = s.braucht;
                   },
                   [&](const R::Aktualisierungsurteil::Unbrauchbar& u) {
                     f["result"] = "unusable";
                     f["why"] = u.grund;
                   },
                   [&](const R::Aktualisierungsurteil::Aktuell&) { f["result"] = "current"; },
                   [&](const R::Aktualisierungsurteil::EigeneUnbekannt&) { f["result"] = "unknown-self"; },
               },
               urteil.fall);
    // Any verdict counts as an answer, even an unusable entry, so it is reported and the regular
    // interval applies.
    melden = true;
    naechste = R::Aktualisierungstakt::regulaer;
  } else if (a.status == 200) {
    f["result"] = "error";
    f["why"] = "json";
  } else if (a.status == 404) {
    // A 404 is taken as a feed with nothing to offer, not as a failure: the callback gets an empty
    // value and the regular interval applies.
    f["result"] = "none";
    melden = true;
    naechste = R::Aktualisierungstakt::regulaer;
  } else {
    f["result"] = "error";
    // Status 503 gives "http-503"; an answer without a status gives "http--".
    f["why"] = "http-" + (a.status ? std::to_string(*a.status) : std::string("-"));
  }
  f["nextS"] = std::to_string(static_cast<long long>(naechste));
  ereignis("update.check", f);
  if (melden && melde_) melde_(neu);
  // Replaces the plan that pruefe made when it sent the request. If the callback has called
  // stoppe, plane returns at once.
  plane(naechste);
}

// Reads the version resource of the running executable; any step that fails gives none.
std::optional<std::string> Aktualisierungspruefung::eigeneVersion() {
  std::vector<wchar_t> pfad(32768);
  const DWORD n = GetModuleFileNameW(nullptr, pfad.data(), static_cast<DWORD>(pfad.size()));
  // A length equal to the buffer size means that the path was cut off, so it is not used.
  if (n == 0 || n >= pfad.size()) return std::nullopt;
  DWORD griff = 0;
  const DWORD groesse = GetFileVersionInfoSizeW(pfad.data(), &griff);
  if (groesse == 0) return std::nullopt;
  std::vector<unsigned char> block(groesse);
  if (!GetFileVersionInfoW(pfad.data(), 0, groesse, block.data())) return std::nullopt;
  void* wert = nullptr;
  UINT laenge = 0;
  // The path "\\" selects the fixed part of the resource, whose length and signature are checked
  // before its numbers are used.
  if (!VerQueryValueW(block.data(), L"\\", &wert, &laenge) || !wert || laenge < sizeof(VS_FIXEDFILEINFO)) {
    return std::nullopt;
  }
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, wert, sizeof info);
  if (info.dwSignature != VS_FFI_SIGNATURE) return std::nullopt;
  // Each 32-bit field packs two parts: MS 0x00010002 and LS 0x00030004 give "1.2.3", and the
  // fourth part, 4, is dropped.
  const auto major = info.dwFileVersionMS >> 16, minor = info.dwFileVersionMS & 0xFFFF;
  const auto patch = info.dwFileVersionLS >> 16;
  // A version of 0.0.0 counts as no version at all.
  if (major == 0 && minor == 0 && patch == 0) return std::nullopt;
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<std::string> Aktualisierungspruefung::systemVersion() {
  const auto v = systemversionRoh();
  // A major number below 1 is treated as unknown; {10, 0, 5} becomes "10.0.5".
  if (!v || (*v)[0] < 1) return std::nullopt;
  return std::to_string((*v)[0]) + "." + std::to_string((*v)[1]) + "." + std::to_string((*v)[2]);
}

}  // namespace TrelvaniWindowsNetz
