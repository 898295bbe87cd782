#include "TrelvaniWindowsNetz/Aktualisierung/Webabruf.h"

#include <Win32.h>
#include <Win32Halter.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniWindowsRegeln/Aktualisierung/Aktualisierung.h"

#if !defined(_WIN32)
#include <curl/curl.h>
#endif

namespace TrelvaniWindowsNetz {

struct Webabruf::Zustand {
  Einstellung einstellung;
  std::atomic<bool> abgebrochen{false};
#if defined(_WIN32)
  // Set by a stop: every request's wait for WinHTTP ends at once.
  HANDLE abbruch = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Zustand() {
    if (abbruch) CloseHandle(abbruch);
  }
#else
  // The transfers in flight, by their multi handles. A stop wakes them under
  // the lock; a transfer that ends takes itself out first.
  std::mutex sperre;
  std::set<CURLM*> laufend;

  // False when the stop came first: the transfer must not start.
  bool melde(CURLM* m) {
    std::lock_guard<std::mutex> g(sperre);
    if (abgebrochen) return false;
    laufend.insert(m);
    return true;
  }
  void nimmZurueck(CURLM* m) {
    std::lock_guard<std::mutex> g(sperre);
    laufend.erase(m);
  }
#endif
};

Webabruf::Webabruf(Einstellung einstellung) : zustand_(std::make_shared<Zustand>()) {
  zustand_->einstellung = std::move(einstellung);
}

Webabruf::~Webabruf() { brichAb(); }

void Webabruf::brichAb() {
#if defined(_WIN32)
  zustand_->abgebrochen = true;
  if (zustand_->abbruch) SetEvent(zustand_->abbruch);
#else
  std::lock_guard<std::mutex> g(zustand_->sperre);
  zustand_->abgebrochen = true;
  for (CURLM* m : zustand_->laufend) curl_multi_wakeup(m);
#endif
}

namespace {

Webabruf::Antwort abgebrochen() {
  Webabruf::Antwort a;
  a.abgebrochen = true;
  return a;
}

#if !defined(_WIN32)

struct Transfer {
  std::shared_ptr<Webabruf::Zustand> zustand;
  std::string daten;
  bool zuGross = false;
};

size_t schreibe(char* p, size_t groesse, size_t n, void* ziel) {
  auto* t = static_cast<Transfer*>(ziel);
  const size_t laenge = groesse * n;
  if (t->daten.size() + laenge > Webabruf::hoechstensBytes) {
    t->zuGross = true;
    return 0;  // ends the transfer
  }
  t->daten.append(p, laenge);
  return laenge;
}

int fortschritt(void* ziel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(ziel)->zustand->abgebrochen ? 1 : 0;
}

Webabruf::Antwort abruf(const std::shared_ptr<Webabruf::Zustand>& zustand, const std::string& adresse) {
  static const bool global = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  Webabruf::Antwort a;
  if (!global) {
    a.fehler = CURLE_FAILED_INIT;
    return a;
  }
  CURL* c = curl_easy_init();
  if (!c) {
    a.fehler = CURLE_FAILED_INIT;
    return a;
  }
  Transfer t{zustand, {}, false};
  curl_slist* kopf = nullptr;
  for (const auto& [name, wert] : zustand->einstellung.kopfzeilen) {
    kopf = curl_slist_append(kopf, (name + ": " + wert).c_str());
  }
  curl_easy_setopt(c, CURLOPT_URL, adresse.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, kopf);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(zustand->einstellung.zeitlimitMs));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, schreibe);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, fortschritt);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (zustand->einstellung.zertifikate) {
    curl_easy_setopt(c, CURLOPT_CAINFO, zustand->einstellung.zertifikate->c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  // Driven through a multi handle, so that a stop wakes the wait at once.
  CURLcode rc = CURLE_FAILED_INIT;
  CURLM* m = curl_multi_init();
  if (m && curl_multi_add_handle(m, c) == CURLM_OK) {
    if (zustand->melde(m)) {
      int laeuft = 1;
      while (laeuft > 0 && !zustand->abgebrochen) {
        if (curl_multi_perform(m, &laeuft) != CURLM_OK) break;
        if (laeuft > 0 && curl_multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
      }
      int rest = 0;
      while (CURLMsg* nachricht = curl_multi_info_read(m, &rest)) {
        if (nachricht->msg == CURLMSG_DONE) rc = nachricht->data.result;
      }
      zustand->nimmZurueck(m);
    }
    curl_multi_remove_handle(m, c);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(kopf);
  curl_easy_cleanup(c);
  if (m) curl_multi_cleanup(m);  // taken out above: no stop wakes it any more
  if (zustand->abgebrochen) return abgebrochen();
  if (rc != CURLE_OK) {
    a.fehler = t.zuGross ? static_cast<long>(CURLE_FILESIZE_EXCEEDED) : static_cast<long>(rc);
    return a;
  }
  if (status > 0) a.status = status;
  if (!t.daten.empty()) a.daten = std::move(t.daten);
  return a;
}

#else

std::wstring breit(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

void schliesseInternet(HINTERNET h) noexcept { WinHttpCloseHandle(h); }
using Griff = Win32Halter::Halter<Win32Halter::Arten::Zeiger<HINTERNET, schliesseInternet>>;

// One asynchronous request's meeting point with WinHTTP's callback. It
// outlives the request's thread until WinHTTP reports the handle closed, so
// that a late callback or a read into `puffer` never meets freed memory.
struct Schritt {
  HANDLE fertig = CreateEventW(nullptr, FALSE, FALSE, nullptr);       // one step completed
  HANDLE geschlossen = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // the last callback came
  DWORD fehler = 0;
  DWORD menge = 0;
  char puffer[8192];
  ~Schritt() {
    if (fertig) CloseHandle(fertig);
    if (geschlossen) CloseHandle(geschlossen);
  }
};

void CALLBACK rueckruf(HINTERNET, DWORD_PTR kontext, DWORD status, LPVOID info, DWORD laenge) {
  auto* s = reinterpret_cast<Schritt*>(kontext);
  if (!s) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      s->fehler = 0;
      SetEvent(s->fertig);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      s->fehler = 0;
      s->menge = laenge;
      SetEvent(s->fertig);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* ergebnis = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
      s->fehler = ergebnis && ergebnis->dwError != 0 ? ergebnis->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      SetEvent(s->fertig);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      SetEvent(s->geschlossen);
      break;
    default:
      break;
  }
}

// The request handle with its meeting point. Closing it ends what WinHTTP
// still does for it; the meeting point is freed once WinHTTP says so, on a
// thread of its own when that takes a while (a callback that never comes
// leaves it behind rather than freed too early).
class Anfrage {
 public:
  Anfrage(HINTERNET h, Schritt* s) : h_(h), s_(s) {}
  ~Anfrage() {
    WinHttpCloseHandle(h_);
    if (WaitForSingleObject(s_->geschlossen, 0) == WAIT_OBJECT_0) {
      delete s_;
      return;
    }
    // WinHTTP may still finish a call it was in; the report must not wait for it.
    // Not joined, so it may outlive this request and the fetch thread: it holds
    // only the meeting point, which nothing else refers to any more, and frees
    // it once WinHTTP has let go of it.
    std::thread([s = s_] {
      Trelvani::ThreadName::set("trelvani.update.close");
      if (WaitForSingleObject(s->geschlossen, 60000) == WAIT_OBJECT_0) delete s;
    }).detach();
  }
  Anfrage(const Anfrage&) = delete;
  Anfrage& operator=(const Anfrage&) = delete;
  HINTERNET griff() const { return h_; }
  Schritt& schritt() const { return *s_; }

 private:
  HINTERNET h_;
  Schritt* s_;
};

enum class Warten { getan, abbruch, frist };

// Waits for the step WinHTTP is doing, for a stop or for the request's
// deadline (GetTickCount64 milliseconds): WinHTTP's own limits apply to each
// step, so a server that trickles bytes would hold the request for hours.
Warten warte(const Schritt& s, HANDLE abbruch, ULONGLONG frist) {
  HANDLE griffe[2] = {s.fertig, abbruch};
  const ULONGLONG jetzt = GetTickCount64();
  const DWORD rest = jetzt >= frist ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(frist - jetzt, 0xFFFFFFF0u));
  switch (WaitForMultipleObjects(abbruch ? 2 : 1, griffe, FALSE, rest)) {
    case WAIT_OBJECT_0: return Warten::getan;
    case WAIT_TIMEOUT: return Warten::frist;
    default: return Warten::abbruch;
  }
}

Webabruf::Antwort abruf(const std::shared_ptr<Webabruf::Zustand>& zustand, const std::string& adresse) {
  Webabruf::Antwort a;
  const auto ziel = TrelvaniWindowsRegeln::Aktualisierung::leseHttps(adresse);
  if (!ziel) {
    a.fehler = ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    return a;
  }
  const auto scheitert = [&a](DWORD code) {
    a.fehler = static_cast<long>(code);
    return a;
  };
  // Asynchronous, so that a stop never waits for a call that hangs: the
  // thread waits on its own events, and a stop ends that wait.
  const Griff sitzung(WinHttpOpen(L"Trelvani", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!sitzung) return scheitert(GetLastError());
  const int limit = zustand->einstellung.zeitlimitMs;
  // One deadline for the whole request, as libcurl's CURLOPT_TIMEOUT_MS.
  const ULONGLONG frist = GetTickCount64() + static_cast<ULONGLONG>(std::max(limit, 0));
  WinHttpSetTimeouts(sitzung.griff(), limit, limit, limit, limit);
  const Griff verbindung(WinHttpConnect(sitzung.griff(), breit(ziel->host).c_str(), ziel->port.value_or(443), 0));
  if (!verbindung) return scheitert(GetLastError());
  HINTERNET roh = WinHttpOpenRequest(verbindung.griff(), L"GET", breit(ziel->pfad).c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH);
  if (!roh) return scheitert(GetLastError());
  auto* neu = new Schritt;
  if (!neu->fertig || !neu->geschlossen) {
    const DWORD code = GetLastError();
    delete neu;
    WinHttpCloseHandle(roh);
    return scheitert(code);
  }
  DWORD_PTR kontext = reinterpret_cast<DWORD_PTR>(neu);
  WinHttpSetOption(roh, WINHTTP_OPTION_CONTEXT_VALUE, &kontext, sizeof kontext);
  if (WinHttpSetStatusCallback(roh, rueckruf, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    const DWORD code = GetLastError();
    delete neu;  // no callback can come
    WinHttpCloseHandle(roh);
    return scheitert(code);
  }
  const Anfrage anfrage(roh, neu);
  Schritt& schritt = anfrage.schritt();
  const HANDLE abbruch = zustand->abbruch;
  DWORD politik = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(anfrage.griff(), WINHTTP_OPTION_REDIRECT_POLICY, &politik, sizeof politik);
  DWORD ohne = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(anfrage.griff(), WINHTTP_OPTION_DISABLE_FEATURE, &ohne, sizeof ohne);
  std::wstring kopf;
  for (const auto& [name, wert] : zustand->einstellung.kopfzeilen) kopf += breit(name + ": " + wert + "\r\n");
  // Each step: start it, then wait for its completion or a stop.
  const auto schrittGetan = [&](bool begonnen) -> std::optional<Webabruf::Antwort> {
    if (!begonnen) return scheitert(GetLastError());
    // Past the deadline the request is closed as it is (WinHTTP cancels
    // what it still does when the handle goes) and reported timed out.
    const auto gewartet = warte(schritt, abbruch, frist);
    if (gewartet == Warten::abbruch || zustand->abgebrochen) return abgebrochen();
    if (gewartet == Warten::frist) return scheitert(ERROR_WINHTTP_TIMEOUT);
    if (schritt.fehler != 0) return scheitert(schritt.fehler);
    return std::nullopt;
  };
  if (zustand->abgebrochen) return abgebrochen();
  if (auto ende = schrittGetan(WinHttpSendRequest(anfrage.griff(), kopf.c_str(), static_cast<DWORD>(-1L),
                                                  WINHTTP_NO_REQUEST_DATA, 0, 0, kontext) != FALSE)) {
    return *ende;
  }
  if (auto ende = schrittGetan(WinHttpReceiveResponse(anfrage.griff(), nullptr) != FALSE)) return *ende;
  DWORD status = 0, groesse = sizeof status;
  if (WinHttpQueryHeaders(anfrage.griff(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &groesse, WINHTTP_NO_HEADER_INDEX)) {
    a.status = static_cast<long>(status);
  }
  std::string daten;
  for (;;) {
    if (auto ende = schrittGetan(
            WinHttpReadData(anfrage.griff(), schritt.puffer, sizeof schritt.puffer, nullptr) != FALSE)) {
      return *ende;
    }
    if (schritt.menge == 0) break;
    if (daten.size() + schritt.menge > Webabruf::hoechstensBytes) {
      a.status.reset();
      a.fehler = ERROR_FILE_TOO_LARGE;
      return a;
    }
    daten.append(schritt.puffer, schritt.menge);
  }
  if (!daten.empty()) a.daten = std::move(daten);
  return a;
}

#endif

}  // namespace

void Webabruf::hole(const std::string& adresse, std::function<void(Antwort)> fertig) {
  // Not joined: a fetch cannot be cut short mid-call, so the thread may
  // outlive the check; it holds the shared cancel state, the address by
  // value and `fertig`, which posts to the main queue and holds the check
  // only weakly; its answer after a cancel is the cancelled one.
  std::thread([zustand = zustand_, adresse, fertig = std::move(fertig)] {
    Trelvani::ThreadName::set("trelvani.update");
    Antwort a = zustand->abgebrochen ? abgebrochen() : abruf(zustand, adresse);
    if (zustand->abgebrochen) a = abgebrochen();
    fertig(std::move(a));
  }).detach();
}

std::optional<std::array<std::uint32_t, 3>> systemversionRoh() {
  RTL_OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
#if defined(_WIN32)
  // The true version, not the one a compatibility shim reports.
  using Funktion = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto f = ntdll ? reinterpret_cast<Funktion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                       : nullptr;
  if (!f || f(&info) != 0) return std::nullopt;
#else
  if (RtlGetVersion(&info) != 0) return std::nullopt;
#endif
  return std::array<std::uint32_t, 3>{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

}  // namespace TrelvaniWindowsNetz
