#include "TrelvaniWindowsNetz/Aktualisierung/Webabruf.h"

#include <Win32.h>
#include <Win32Halter.h>

#include <atomic>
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
};

Webabruf::Webabruf(Einstellung einstellung) : zustand_(std::make_shared<Zustand>()) {
  zustand_->einstellung = std::move(einstellung);
}

Webabruf::~Webabruf() { brichAb(); }

void Webabruf::brichAb() { zustand_->abgebrochen = true; }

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
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(kopf);
  curl_easy_cleanup(c);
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

Webabruf::Antwort abruf(const std::shared_ptr<Webabruf::Zustand>& zustand, const std::string& adresse) {
  Webabruf::Antwort a;
  const auto ziel = TrelvaniWindowsRegeln::Aktualisierung::leseHttps(adresse);
  if (!ziel) {
    a.fehler = ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    return a;
  }
  const auto scheitert = [&a] {
    a.fehler = static_cast<long>(GetLastError());
    return a;
  };
  const Griff sitzung(
      WinHttpOpen(L"Trelvani", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!sitzung) return scheitert();
  const int limit = zustand->einstellung.zeitlimitMs;
  WinHttpSetTimeouts(sitzung.griff(), limit, limit, limit, limit);
  const Griff verbindung(WinHttpConnect(sitzung.griff(), breit(ziel->host).c_str(), ziel->port.value_or(443), 0));
  if (!verbindung) return scheitert();
  const Griff anfrage(WinHttpOpenRequest(verbindung.griff(), L"GET", breit(ziel->pfad).c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH));
  if (!anfrage) return scheitert();
  DWORD politik = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(anfrage.griff(), WINHTTP_OPTION_REDIRECT_POLICY, &politik, sizeof politik);
  DWORD ohne = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(anfrage.griff(), WINHTTP_OPTION_DISABLE_FEATURE, &ohne, sizeof ohne);
  std::wstring kopf;
  for (const auto& [name, wert] : zustand->einstellung.kopfzeilen) kopf += breit(name + ": " + wert + "\r\n");
  if (!WinHttpSendRequest(anfrage.griff(), kopf.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(anfrage.griff(), nullptr)) {
    return zustand->abgebrochen ? abgebrochen() : scheitert();
  }
  DWORD status = 0, groesse = sizeof status;
  if (WinHttpQueryHeaders(anfrage.griff(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &groesse, WINHTTP_NO_HEADER_INDEX)) {
    a.status = static_cast<long>(status);
  }
  std::string daten;
  for (;;) {
    if (zustand->abgebrochen) return abgebrochen();
    char puffer[8192];
    DWORD gelesen = 0;
    if (!WinHttpReadData(anfrage.griff(), puffer, sizeof puffer, &gelesen)) return scheitert();
    if (gelesen == 0) break;
    if (daten.size() + gelesen > Webabruf::hoechstensBytes) {
      a.status.reset();
      a.fehler = ERROR_FILE_TOO_LARGE;
      return a;
    }
    daten.append(puffer, gelesen);
  }
  if (!daten.empty()) a.daten = std::move(daten);
  return a;
}

#endif

}  // namespace

void Webabruf::hole(const std::string& adresse, std::function<void(Antwort)> fertig) {
  // Not joined: a fetch cannot be cut short mid-call, so the thread may
  // outlive the check; it holds only the shared cancel state, and its answer
  // after a cancel is the cancelled one.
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
