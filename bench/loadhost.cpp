// Streaming load host and floor measurements for the client's receive path.
//
//   trelvani-loadhost client --pid=N --log=FILE --raten=125,1000,4000,8000,0
//                     --sekunden=10 --aus=DIR [host simulator switches...]
//     Logs in like the host simulator (hold mode), takes the focus without
//     generated input, then streams sealed pointer moves at each rate (0: as
//     fast as one thread can) with an echo every 100 ms, and reports the
//     client's CPU and memory from /proc and the moves its sink counted
//     ("rx.move" lines in its log). With --befehle=FILE (the client's command
//     file) it asks for a health line before and after each rate and reports
//     the longest wait of the moves from arrival to hand-over (p99 and max),
//     the merged pointer writes, whether the cursor stands where the steering
//     put it, and the connections that went down.
//
//     With --zeiten=FILE (the file the client's stand-in notes its SendInput
//     calls in, see TRELVANI_ERSATZ_EINSPIELZEITEN) and --tasten=N it then
//     sends N key presses and N clicks over the control connection and reports
//     the latency from the host's send to the injecting call for key down/up
//     and button down/up, and for the release of a held key when the host
//     takes the focus back.
//
//   trelvani-loadhost empfaenger --pid=N --port=P --raten=... --sekunden=10
//     Streams plain datagrams at each rate to trelvani-minimalempfaenger
//     (process N, 127.0.0.1:P; under Wine for the Windows build's floor) and
//     reports its CPU and memory from /proc and the moves it handed over.
//
//   trelvani-loadhost boden --raten=... --sekunden=10 --aus=DIR
//     The floors: a plain UDP echo on loopback, the raw AEAD open of one
//     frame, the client's UDP end per frame in process, a minimal receiver
//     (blocking receive + one main-queue hand-over per datagram), the
//     receive-and-open floor (blocking receive + one AEAD open per datagram,
//     no hand-over), the
//     client's receive pipeline (socket thread, UDP end, main queue) with the
//     latency from send to the sink, and the same pipeline into the Windows
//     steering and SendInput (the stand-in) with the latency from send to the
//     injecting call. The two pipelines also give each move's wait from its
//     arrival to its batch's start (waitUs*), the share of moves that waited
//     longer than the linger's bound (overBoundPct, in microseconds, which
//     the health line's whole milliseconds cannot show), and the main
//     thread's wake-ups per move. TRELVANI_ERSATZ_GROBER_ZEITGEBER=1 leaves
//     the stand-in without a high-resolution timer: then nothing lingers.
//
// Output: "key=value" lines on standard output; latency samples (µs, one a
// line) as DIR/<name>-<rate>.txt for plotting. Linux only; loopback only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Trelvani/Network/UDPAEAD.h"
#include "Trelvani/Network/UDPAEADKeyMaterial.h"
#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Network/UDPEchoWire.h"
#include "Trelvani/Network/UDPSourceAddress.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "Trelvani/Security/Crypto.h"
#include "TrelvaniDraht/Netz/UDPSteckdose.h"
#include "TrelvaniDraht/ProbeHost/ProbeHostProgramm.h"
#include "TrelvaniDraht/ProbeHost/ProbeHostProzess.h"
#include "TrelvaniLeitung/Sitzung/Nachrichten.h"
#include "TrelvaniLeitung/UDP/ClientUDP.h"
#include "TrelvaniWindowsEingabe/Faden/Feinschlaf.h"
#include "TrelvaniLeitung/UDP/Ereignisstau.h"
#include "TrelvaniLeitung/UDP/Verweilregel.h"
#include "TrelvaniProbeHost/ProbeHostSitzung.h"
#include "TrelvaniWindowsEingabe/Fuehrung/WindowsEingabefuehrung.h"
#include "TrelvaniWindowsEingabe/Geraet/Win32Geraet.h"
#include "TrelvaniWindowsRegeln/Haken/Ereignisrichter.h"

using namespace Trelvani;
using Uhr = std::chrono::steady_clock;

namespace {

std::int64_t jetztNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Uhr::now().time_since_epoch()).count();
}
std::uint64_t wandUs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}
void schlafeBis(std::int64_t ns) {
  // Sleep, not spin, up to the next send: a spinning sender takes a whole CPU
  // from the machine under test and shows up in its latency tail. A timer
  // slack of 1 us (set once per sending thread) keeps 8000/s steady.
  static thread_local const bool genau = prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0) == 0;
  (void)genau;
  for (;;) {
    const std::int64_t rest = ns - jetztNs();
    if (rest <= 0) return;
    timespec t{static_cast<time_t>(rest / 1'000'000'000), static_cast<long>(rest % 1'000'000'000)};
    nanosleep(&t, nullptr);
  }
}
double threadCpuS() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
double prozessCpuS() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Quantile {
  std::vector<double> werte;
  double at(double q) {
    if (werte.empty()) return -1;
    std::sort(werte.begin(), werte.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(werte.size() - 1) + 0.5);
    return werte[std::min(i, werte.size() - 1)];
  }
};

std::string fmt(double v, int stellen = 1) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", stellen, v);
  return b;
}

void schreibeProben(const std::string& ordner, const std::string& name, const std::vector<double>& werte) {
  if (ordner.empty()) return;
  std::ofstream f(ordner + "/" + name + ".txt");
  for (double w : werte) f << fmt(w, 2) << '\n';
}

// /proc/<pid>/stat CPU seconds of a process or thread; -1 when gone.
double cpuAus(const std::string& statPfad) {
  std::ifstream f(statPfad);
  std::string zeile;
  if (!std::getline(f, zeile)) return -1;
  const auto ende = zeile.rfind(')');
  if (ende == std::string::npos) return -1;
  std::istringstream rest(zeile.substr(ende + 2));
  std::string feld;
  std::vector<std::string> felder;
  while (rest >> feld) felder.push_back(feld);
  if (felder.size() < 13) return -1;  // fields 14 and 15 of the line, counted from 3
  const double ticks = std::stod(felder[11]) + std::stod(felder[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}
// Calls `je(name, folder)` for each thread of `pid`: its name as the
// figures use it ("udp" for the receive thread, "main" for the main thread
// where `mitHaupt`) and its /proc folder.
template <class Je>
void jederFaden(int pid, bool mitHaupt, Je&& je) {
  const std::string basis = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(basis.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream c(basis + "/" + e->d_name + "/comm");
    std::string name;
    std::getline(c, name);
    if (name.rfind("trelvani.udp", 0) == 0) name = "udp";
    if (mitHaupt && std::string(e->d_name) == std::to_string(pid)) name = "main";
    je(name, basis + "/" + e->d_name);
  }
  closedir(d);
}
std::map<std::string, double> threadCpu(int pid) {
  std::map<std::string, double> aus;
  jederFaden(pid, false, [&](const std::string& name, const std::string& ordner) {
    aus[name] += std::max(0.0, cpuAus(ordner + "/stat"));
  });
  return aus;
}
// Voluntary context switches of each thread (its sleeps, so its wake-ups).
std::map<std::string, long> threadWecker(int pid) {
  std::map<std::string, long> aus;
  jederFaden(pid, true, [&](const std::string& name, const std::string& ordner) {
    std::ifstream st(ordner + "/status");
    std::string zeile;
    while (std::getline(st, zeile)) {
      if (zeile.rfind("voluntary_ctxt_switches:", 0) == 0) aus[name] += std::stol(zeile.substr(24));
    }
  });
  return aus;
}
long rssKb(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string zeile;
  while (std::getline(f, zeile))
    if (zeile.rfind("VmRSS:", 0) == 0) return std::stol(zeile.substr(6));
  return -1;
}
// Moves the logging sink counted so far: the "n" of every "rx.move" line.
// Returns the largest "maxAgeMs" seen after byte `ab` too.
std::int64_t senkenZahl(const std::string& pfad, std::int64_t* groessteMs = nullptr, std::streamoff ab = 0) {
  std::ifstream f(pfad);
  std::string zeile;
  std::int64_t n = 0;
  while (std::getline(f, zeile)) {
    if (zeile.rfind("rx.move ", 0) != 0) continue;
    const auto p = zeile.find(" n=");
    if (p != std::string::npos) n += std::stoll(zeile.substr(p + 3));
    const auto a = zeile.find(" maxAgeMs=");
    if (groessteMs && a != std::string::npos && f.tellg() > ab) *groessteMs = std::max<std::int64_t>(*groessteMs, std::stoll(zeile.substr(a + 10)));
  }
  return n;
}

// The client's health lines ("client.health") after byte `ab` of its log:
// the longest waits of the moves (each line covers the time since the one
// before it), the moves that waited past the linger's bound into their
// batch (overBoundPct: of the moves at the sink), the merged pointer writes, and whether the steering's position
// and the real cursor agree in the last line; and the connections that went
// down in that time.
struct Gesundheit {
  std::int64_t zeilen = 0, waitP99Ms = 0, gemerged = -1, verbindungWeg = 0, ueberSchranke = 0;
  double waitMaxMs = 0;
  std::string pos, cursor;
};
std::string feldAus(const std::string& zeile, const std::string& name) {
  const auto p = zeile.find(" " + name + "=");
  if (p == std::string::npos) return {};
  const auto a = p + name.size() + 2;
  return zeile.substr(a, zeile.find(' ', a) - a);
}
Gesundheit gesundheitAus(const std::string& pfad, std::streamoff ab) {
  std::ifstream f(pfad);
  f.seekg(ab);
  Gesundheit g;
  for (std::string zeile; std::getline(f, zeile);) {
    if (zeile.rfind("conn.down ", 0) == 0) ++g.verbindungWeg;
    if (zeile.rfind("client.health ", 0) != 0) continue;
    ++g.zeilen;
    const auto zahlAus = [&](const std::string& n) {
      const auto t = feldAus(zeile, n);
      return t.empty() ? 0.0 : std::stod(t);
    };
    g.waitP99Ms = std::max(g.waitP99Ms, static_cast<std::int64_t>(zahlAus("moveWaitP99")));
    g.waitMaxMs = std::max(g.waitMaxMs, zahlAus("moveWaitMax"));
    g.ueberSchranke += static_cast<std::int64_t>(zahlAus("moveOverBound"));
    if (const auto m = feldAus(zeile, "ptrMerged"); !m.empty()) g.gemerged = std::stoll(m);
    g.pos = feldAus(zeile, "pos");
    g.cursor = feldAus(zeile, "cursor");
  }
  return g;
}
std::streamoff logGroesse(const std::string& pfad) {
  std::ifstream f(pfad, std::ios::ate);
  return f ? static_cast<std::streamoff>(f.tellg()) : 0;
}

int udpSocket(sockaddr_in* gebunden) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int groesse = 4 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &groesse, sizeof groesse);
  socklen_t l = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  if (gebunden) *gebunden = a;
  return s;
}
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

std::vector<double> raten(const std::string& text) {
  std::vector<double> aus;
  std::istringstream s(text);
  std::string t;
  while (std::getline(s, t, ',')) aus.push_back(std::stod(t));
  return aus;
}
std::string ratenName(double r) { return r > 0 ? std::to_string(static_cast<long>(r)) : "max"; }

// A pointer move of 2 points right or left (by the parity of the sequence
// number, so the pointer stays put), the sequence number in its time stamp.
Crypto::Bytes bewegung(std::uint32_t folge) {
  EventPacket p{0x01, folge, std::vector<std::uint8_t>(8)};
  const float x = folge % 2 ? -2.0f : 2.0f, y = 0;
  std::memcpy(p.payload.data(), &x, 4);
  std::memcpy(p.payload.data() + 4, &y, 4);
  return p.serialize();
}
std::uint32_t folgeAus(const EventPacket& p) { return static_cast<std::uint32_t>(p.timestamp); }

// Sends at `rate` per second for `sekunden` (0: as fast as it can); calls
// `einmal(i)` for each datagram, returns how many went out and the rate.
template <typename F>
std::pair<std::int64_t, double> takt(double rate, double sekunden, F einmal) {
  const std::int64_t beginn = jetztNs();
  const auto ende = beginn + static_cast<std::int64_t>(sekunden * 1e9);
  std::int64_t i = 0;
  for (;; ++i) {
    if (rate > 0) {
      const auto faellig = beginn + static_cast<std::int64_t>(static_cast<double>(i) * 1e9 / rate);
      if (faellig >= ende) break;
      schlafeBis(faellig);
    } else if ((i & 63) == 0 && jetztNs() >= ende) {
      break;
    }
    einmal(i);
  }
  const double dauer = static_cast<double>(jetztNs() - beginn) / 1e9;
  return {i, static_cast<double>(i) / dauer};
}

// ---------------------------------------------------------------------------
// Floors

void echoBoden(const std::string& ordner) {
  sockaddr_in sa{}, ca{};
  const int server = udpSocket(&sa);
  const int client = udpSocket(&ca);
  std::thread antworter([server] {
    std::uint8_t b[2048];
    for (;;) {
      sockaddr_storage von{};
      socklen_t l = sizeof von;
      const auto n = recvfrom(server, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&von), &l);
      if (n <= 1) return;  // one byte: the end
      sendto(server, b, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&von), l);
    }
  });
  Quantile rtt;
  std::uint8_t b[64] = {};
  for (int i = 0; i < 20000; ++i) {
    const auto t0 = jetztNs();
    sendto(client, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    recv(client, b, sizeof b, 0);
    rtt.werte.push_back(static_cast<double>(jetztNs() - t0) / 1e3);
  }
  b[0] = 0xEE;
  sendto(client, b, 1, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  antworter.join();
  close(server);
  close(client);
  schreibeProben(ordner, "echo-floor", rtt.werte);
  std::cout << "floor.echo.rttUsP50=" << fmt(rtt.at(0.5)) << " floor.echo.rttUsP99=" << fmt(rtt.at(0.99))
            << " floor.echo.rttUsMax=" << fmt(rtt.at(1.0)) << "\n";
}

Crypto::Bytes exporter() { return Crypto::Bytes(32, 0x5A); }

// How late a sleep of the linger's length ends: through the precise sleep
// (a high-resolution timer; in the stand-in a timer slack of 1 ns) and on a
// condition variable, as the main queue sleeps without one. The share late
// by more than the rule's margin is the share of lingers the rule counts
// late.
void schlafBoden() {
  using R = TrelvaniLeitung::Verweilregel;
  const auto dauer = std::chrono::nanoseconds(R::vorgabeAbstandNs - R::vorgabeSpielraumNs);
  const auto messe = [&](const std::string& n, const std::function<void()>& schlafe) {
    Quantile spaet;
    std::int64_t ueber = 0;
    constexpr int mal = 5000;
    for (int i = 0; i < mal; ++i) {
      const std::int64_t t0 = jetztNs();
      schlafe();
      const std::int64_t d = jetztNs() - t0 - dauer.count();
      spaet.werte.push_back(static_cast<double>(std::max<std::int64_t>(d, 0)) / 1e3);
      if (d > static_cast<std::int64_t>(R::vorgabeSpielraumNs)) ++ueber;
    }
    std::cout << n << ".lateUsP50=" << fmt(spaet.at(0.5)) << " " << n << ".lateUsP99=" << fmt(spaet.at(0.99)) << " " << n
              << ".lateUsMax=" << fmt(spaet.at(1.0)) << " " << n << ".overMarginPct=" << fmt(100.0 * static_cast<double>(ueber) / mal, 2)
              << "\n";
  };
  if (const auto fein = TrelvaniWindowsEingabe::Feinschlaf::erzeuge()) {
    messe("floor.sleep.precise", [&] { fein->sleepFor(dauer); });
  }
  std::mutex m;
  std::condition_variable cv;
  messe("floor.sleep.condvar", [&] {
    std::unique_lock<std::mutex> l(m);
    cv.wait_for(l, dauer);
  });
  std::cout.flush();
}

void cryptoBoden() {
  const auto key = Crypto::randomArray<32>();
  const auto nonce = Crypto::randomArray<12>();
  std::uint8_t aad[16] = {};
  const auto klar = bewegung(1);
  const auto sealed = Crypto::ChaChaPoly::seal(key, nonce, aad, klar);
  std::vector<std::uint8_t> out(klar.size());
  constexpr int n = 400000;
  auto t0 = jetztNs();
  for (int i = 0; i < n; ++i) Crypto::ChaChaPoly::open(key, nonce, aad, sealed, out);
  const double aeadNs = static_cast<double>(jetztNs() - t0) / n;

  // The client's UDP end per frame: filter, open, decode, type check, hand-over.
  auto host = UDPAEADSession::fromExporter(exporter(), true);
  TrelvaniLeitung::ClientUDP udp;
  const auto v4 = loopback(40000);
  const auto von = SocketAddress::fromSystemRecord(&v4, sizeof v4);
  udp.setze(exporter(), {*UDPSourceAddress::from(von)}, "127.0.0.1:40000");
  std::int64_t gezaehlt = 0;
  udp.setzeBeiEreignis([&gezaehlt](const EventPacket&) { ++gezaehlt; });
  std::vector<Crypto::Bytes> rahmen;
  for (int i = 0; i < 100000; ++i) rahmen.push_back(*host->seal(UDPAEAD::Subtype::event, bewegung(static_cast<std::uint32_t>(i))));
  t0 = jetztNs();
  for (const auto& r : rahmen) udp.verarbeite(r, von, 0);
  const double wegNs = static_cast<double>(jetztNs() - t0) / static_cast<double>(rahmen.size());
  std::cout << "floor.aead.openNs=" << fmt(aeadNs) << " client.udpEnd.ns=" << fmt(wegNs)
            << " client.udpEnd.ratio=" << fmt(wegNs / aeadNs, 2) << " client.udpEnd.moves=" << gezaehlt << "\n";
}

// Receiver side of one in-process run: records per-move latency on the main
// thread and the CPU of the receive and main threads.
struct Empfang {
  std::vector<std::int64_t> gesendetNs = std::vector<std::int64_t>(1 << 22);
  Quantile latenz;
  std::int64_t erhalten = 0;
  // The pipelines: each move's wait from its arrival to its batch's start
  // (the linger's bound counts this), and how many waited longer than it.
  Quantile warten;
  std::int64_t ueberSchranke = 0;
  void wartete(std::uint64_t ns) {
    warten.werte.push_back(static_cast<double>(ns) / 1e3);
    if (ns > TrelvaniLeitung::Verweilregel::vorgabeAbstandNs) ++ueberSchranke;
  }
  void senke(std::uint32_t folge) {
    latenz.werte.push_back(static_cast<double>(jetztNs() - gesendetNs[folge % gesendetNs.size()]) / 1e3);
    ++erhalten;
  }
};

// The Windows steering on two monitors, writing through SendInput.
std::shared_ptr<TrelvaniWindowsEingabe::WindowsEingabefuehrung> steuerung() {
  namespace R = TrelvaniWindowsRegeln;
  const R::WindowsDesktop zwei{{{{0, 0, 2560, 1440}, 144}, {{2560, 0, 1920, 1080}, 96}}};
  auto f = std::make_shared<TrelvaniWindowsEingabe::WindowsEingabefuehrung>(
      std::make_shared<TrelvaniWindowsEingabe::Win32Geraet>(R::Ereignisrichter::standardMarke), zwei, R::TastaturBauart::iso,
      R::KommandoZiel::strg, 65.0);
  f->fokusErhalten(TrelvaniFuehrung::Punkt{800, 500});
  return f;
}

enum class Empfaenger { minimal, oeffnen, pipeline, einspielen };

// One in-process run: this thread sends and the main queue runs on its own
// thread. The minimal receiver reads plain datagrams; the pipeline and the
// injecting pipeline read sealed moves through the client's socket and UDP
// end, the latter on into the steering and SendInput.
void prozessLauf(const std::string& art, double rate, double sekunden, const std::string& ordner, Empfaenger wer) {
  const bool versiegelt = wer != Empfaenger::minimal;
  const bool ohneSteckdose = wer == Empfaenger::minimal || wer == Empfaenger::oeffnen;
  std::atomic<std::int64_t> geoeffnet{0};  // the receive-and-open floor: moves opened, nothing handed over
  MainQueue queue;
  Empfang e;
  e.latenz.werte.reserve(static_cast<std::size_t>(std::max(rate, 200000.0) * sekunden));
  e.warten.werte.reserve(e.latenz.werte.capacity());
  std::atomic<double> mainCpu{0};
  std::atomic<long> mainWakes{0};
  std::thread mainThread([&] {
    const double c0 = threadCpuS();
    rusage r0{};
    getrusage(RUSAGE_THREAD, &r0);
    queue.run();
    rusage r1{};
    getrusage(RUSAGE_THREAD, &r1);
    mainWakes = r1.ru_nvcsw - r0.ru_nvcsw;
    mainCpu = threadCpuS() - c0;
  });

  sockaddr_in sendAdr{};
  const int sender = udpSocket(&sendAdr);
  std::uint16_t zielPort = 0;
  std::shared_ptr<TrelvaniDraht::UDPSteckdose> dose;
  std::unique_ptr<TrelvaniLeitung::ClientUDP> udp;
  std::shared_ptr<TrelvaniLeitung::Verweilregel> verweilRegel;  // read after the main thread has ended
  std::thread roh;
  int rohSocket = -1;
  std::atomic<double> rohCpu{0};
  auto host = UDPAEADSession::fromExporter(exporter(), true);
  if (!ohneSteckdose) {
    // The client's pipeline: its socket thread, its UDP end, a post per batch.
    udp = std::make_unique<TrelvaniLeitung::ClientUDP>();
    const auto von = SocketAddress::fromSystemRecord(&sendAdr, sizeof sendAdr);
    udp->setze(exporter(), {*UDPSourceAddress::from(von)}, "loopback");
    // As the client process hands over: each move into the buffer, one post
    // while none is pending, the batch played on the main thread (into the
    // steering with merged pointer writes while moves wait), the packets
    // given back after use.
    auto* u0 = udp.get();
    const auto f = wer == Empfaenger::einspielen ? steuerung() : nullptr;
    auto stau = std::make_shared<TrelvaniLeitung::Ereignisstau>();
    auto stapel = std::make_shared<std::vector<TrelvaniLeitung::Ereignisstau::Eintrag>>();
    // As the client: lingering only with a high-resolution timer (the
    // stand-in refuses one under TRELVANI_ERSATZ_GROBER_ZEITGEBER=1).
    const auto fein = TrelvaniWindowsEingabe::Feinschlaf::erzeuge();
    if (fein) queue.sleepPreciselyWith(fein);
    auto verweilen = std::make_shared<TrelvaniLeitung::Verweilregel>(fein ? TrelvaniLeitung::Verweilregel() : TrelvaniLeitung::Verweilregel(0));
    verweilRegel = verweilen;
    const auto spiele = [&e, &queue, u0, f, stau, stapel, verweilen] {
      stau->nimm(*stapel);
      if (stapel->empty()) return;
      using S = TrelvaniLeitung::Ereignisstau;
      const auto jetzt = S::jetztNs();
      for (const auto& x : *stapel) e.wartete(jetzt - std::min(jetzt, x.ankunftNs));
      const bool sammeln = f && TrelvaniFuehrung::Zugsammelregel::staut(
                                    stapel->size(), jetzt - std::min(jetzt, stapel->front().ankunftNs));
      if (sammeln) f->sammle();
      for (auto& x : *stapel) {
        if (f) {
          if (const auto eingabe = TrelvaniLeitung::Nachrichten::eingabe(x.paket)) f->spiele(*eingabe, 0);
        }
      }
      if (sammeln) f->gibFrei();
      for (auto& x : *stapel) {
        e.senke(folgeAus(x.paket));  // at the sink; with the steering, SendInput has been called
        u0->gibZurueck(std::move(x.paket));
      }
      if (const auto bis = verweilen->gespielt(jetzt, stapel->front().ankunftNs)) {
        const auto nun = S::jetztNs();
        if (bis > nun) queue.lingerUntil(queue.clock().now() + std::chrono::nanoseconds(bis - nun));
      }
    };
    udp->setzeBeiEreignis([&queue, stau, spiele](EventPacket&& paket) {
      // As the client: the task may wait while the main thread lingers; woken after the buffer's lock.
      std::optional<Trelvani::MainQueue::DeferredWake> wecken;
      stau->lege(std::move(paket), TrelvaniLeitung::Ereignisstau::jetztNs(), [&] {
        wecken.emplace(queue.postWakingLater(spiele, std::chrono::nanoseconds(TrelvaniLeitung::Verweilregel::vorgabeAbstandNs)));
      });
    });
    dose = TrelvaniDraht::UDPSteckdose::erzeuge(0);
    auto* u = udp.get();
    dose->beiDatagramm = [u](std::span<const std::uint8_t> b, const SocketAddress& a, std::uint64_t us) {
      return u->verarbeite(b, a, us);
    };
    zielPort = dose->port;
    dose->starte();
  } else {
    // The minimal receiver: a blocking receive and one hand-over per
    // datagram. The receive-and-open floor: a blocking receive and one AEAD
    // open per datagram under the client's keys, and nothing else.
    sockaddr_in a{};
    rohSocket = udpSocket(&a);
    zielPort = ntohs(a.sin_port);
    const auto client = versiegelt ? UDPAEADSession::fromExporter(exporter(), false) : nullptr;
    roh = std::thread([&, rohSocket, client] {
      const double c0 = threadCpuS();
      std::uint8_t b[2048], klar[2048];
      for (;;) {
        const auto n = recv(rohSocket, b, sizeof b, 0);
        if (n <= 1) break;  // one byte: the end
        if (client) {
          const std::span<const std::uint8_t> rahmen(b, static_cast<std::size_t>(n));
          const auto kopf = UDPAEAD::Header::parse(rahmen);
          if (kopf && client->open(*kopf, rahmen, std::span<std::uint8_t>(klar)) && client->commitReplay(kopf->counter)) {
            geoeffnet.fetch_add(1, std::memory_order_relaxed);
          }
          continue;
        }
        std::uint32_t folge;
        std::memcpy(&folge, b, 4);
        queue.post([&e, folge] { e.senke(folge); });
      }
      rohCpu = threadCpuS() - c0;
    });
  }
  const auto ziel = loopback(zielPort);
  const double senderCpu0 = threadCpuS();
  const double prozessCpu0 = prozessCpuS();
  const double haupt0 = 0;
  (void)haupt0;
  const auto [gesendet, erreicht] = takt(rate, sekunden, [&](std::int64_t i) {
    const auto folge = static_cast<std::uint32_t>(i);
    Crypto::Bytes rahmen;
    if (versiegelt) {
      rahmen = *host->seal(UDPAEAD::Subtype::event, bewegung(folge));
    } else {
      rahmen.assign(24, 0);
      std::memcpy(rahmen.data(), &folge, 4);
    }
    e.gesendetNs[folge % e.gesendetNs.size()] = jetztNs();
    sendto(sender, rahmen.data(), rahmen.size(), 0, reinterpret_cast<const sockaddr*>(&ziel), sizeof ziel);
  });
  const double senderCpu = threadCpuS() - senderCpu0;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double empfCpu = prozessCpuS() - prozessCpu0 - senderCpu;
  std::uint8_t halt = 0xEE;
  if (ohneSteckdose) sendto(sender, &halt, 1, 0, reinterpret_cast<const sockaddr*>(&ziel), sizeof ziel);
  std::int64_t erhalten = 0;
  queue.post([&] { erhalten = e.erhalten; queue.stop(); });
  mainThread.join();
  if (roh.joinable()) roh.join();
  if (wer == Empfaenger::oeffnen) erhalten = geoeffnet.load();
  if (dose) dose->schliesse();
  if (rohSocket >= 0) close(rohSocket);
  close(sender);
  const double dauer = static_cast<double>(gesendet) / erreicht;
  const std::string n = art + "." + ratenName(rate);
  schreibeProben(ordner, art + "-" + ratenName(rate), e.latenz.werte);
  std::cout << n << ".rate=" << fmt(erreicht, 0) << " " << n << ".sent=" << gesendet << " " << n << ".received=" << erhalten
            << " " << n << ".cpuPct=" << fmt(100 * empfCpu / dauer) << " " << n
            << ".cpuUsPerMove=" << fmt(1e6 * empfCpu / static_cast<double>(std::max<std::int64_t>(erhalten, 1)), 2) << " " << n
            << ".latUsP50=" << fmt(e.latenz.at(0.5)) << " " << n << ".latUsP99=" << fmt(e.latenz.at(0.99)) << " " << n
            << ".latUsP999=" << fmt(e.latenz.at(0.999)) << " " << n << ".latUsMax=" << fmt(e.latenz.at(1.0)) << " " << n
            << ".mainWakesPerMove=" << fmt(static_cast<double>(mainWakes.load()) / static_cast<double>(std::max<std::int64_t>(erhalten, 1)), 2);
  if (!ohneSteckdose) {
    // Into the batch: the share over the linger's bound, in microseconds.
    const auto gewartet = static_cast<double>(std::max<std::size_t>(e.warten.werte.size(), 1));
    std::cout << " " << n << ".waitUsP50=" << fmt(e.warten.at(0.5)) << " " << n << ".waitUsP99=" << fmt(e.warten.at(0.99))
              << " " << n << ".waitUsMax=" << fmt(e.warten.at(1.0)) << " " << n
              << ".overBoundPct=" << fmt(100.0 * static_cast<double>(e.ueberSchranke) / gewartet, 2) << " " << n
              << ".lingersAtEnd=" << (verweilRegel && verweilRegel->verweilt() ? 1 : 0);
  }
  std::cout << "\n";
  std::cout.flush();
}

// ---------------------------------------------------------------------------
// Against the client process

struct Lastlauf {
  std::vector<std::uint8_t> exporter;
  std::uint16_t zielPort = 0;
  int pid = 0;
  std::string log;
  std::vector<double> raten;
  double sekunden = 10;
  std::string ordner;

  std::shared_ptr<UDPAEADSession> sitzung;
  int sock = -1;
  sockaddr_in ziel{};
  std::atomic<bool> ende{false};
  std::atomic<std::uint32_t> echoFolge{0};
  std::vector<std::atomic<std::int64_t>> echoGesendet = std::vector<std::atomic<std::int64_t>>(4096);
  std::mutex rttSchloss;
  std::vector<double> rtt;
  std::int64_t gesendet = 0;

  // Keys and clicks: the file the client's stand-in notes its SendInput calls
  // in, the number of presses, and a way onto the host's main thread.
  std::string zeiten;
  int tasten = 0;
  // The client's command file: "status" there writes a health line.
  std::string befehle;
  void status() {
    if (befehle.empty()) return;
    std::ofstream(befehle, std::ios::app) << "status\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::function<void(std::function<void(TrelvaniProbeHost::ProbeHostSitzung&)>)> aufSitzung;
  std::function<void()> fokusGeben;

  void sende(const Crypto::Bytes& klar, UDPAEAD::Subtype art) {
    if (auto r = sitzung->seal(art, klar)) sendto(sock, r->data(), r->size(), 0, reinterpret_cast<sockaddr*>(&ziel), sizeof ziel);
  }
  // Away from the edge the focus came in by, then back and forth around one
  // point: the pointer never reaches an edge, which would hand the focus back.
  void sendeBewegung() {
    const float dx = gesendet == 0 ? -200.0f : (gesendet % 2 ? 1.0f : -1.0f);
    const float dy = gesendet == 0 ? 100.0f : 0.0f;
    sende(toEventPacket(InputEvent::MouseMove{dx, dy, wandUs() / 1000}).serialize(), UDPAEAD::Subtype::event);
    ++gesendet;
  }
  void sendeEcho() {
    const auto f = ++echoFolge;
    echoGesendet[f % echoGesendet.size()] = jetztNs();
    sende(UDPEchoWire::request(f, wandUs()), UDPAEAD::Subtype::echoRequest);
  }
  void empfangen() {
    std::uint8_t b[2048];
    while (!ende) {
      const auto n = recv(sock, b, sizeof b, 0);
      if (n <= 0) continue;
      const std::span<const std::uint8_t> rahmen(b, static_cast<std::size_t>(n));
      const auto kopf = UDPAEAD::Header::parse(rahmen);
      if (!kopf) continue;
      const auto klar = sitzung->open(*kopf, rahmen);
      if (!klar) continue;
      const auto antwort = UDPEchoWire::parseResponse(*klar);
      if (!antwort) continue;
      const double us = static_cast<double>(jetztNs() - echoGesendet[antwort->seq % echoGesendet.size()]) / 1e3;
      std::lock_guard g(rttSchloss);
      rtt.push_back(us);
    }
  }
  std::vector<double> nimmRtt() {
    std::lock_guard g(rttSchloss);
    return std::exchange(rtt, {});
  }
  // Closes the sink's one-second window: a move after it has passed.
  std::int64_t senkenStand(std::int64_t* groessteMs = nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    sendeBewegung();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return senkenZahl(log, groessteMs);
  }

  void lauf() {
    const auto material = UDPAEADKeyMaterial::fromExporter(exporter);
    // Counters far past the simulator's own, which seals under the same keys.
    sitzung = UDPAEADSession::make(*material, true, std::uint64_t{1} << 32);
    sockaddr_in a{};
    sock = udpSocket(&a);
    timeval warte{0, 200000};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &warte, sizeof warte);
    ziel = loopback(zielPort);
    std::thread empfaenger([this] { empfangen(); });

    // Idle echo.
    for (int i = 0; i < 30; ++i) {
      sendeEcho();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Quantile leer{nimmRtt()};
    schreibeProben(ordner, "client-echo-idle", leer.werte);
    std::cout << "client.echoIdle.n=" << leer.werte.size() << " client.echoIdle.rttUsP50=" << fmt(leer.at(0.5))
              << " client.echoIdle.rttUsP99=" << fmt(leer.at(0.99)) << " client.echoIdle.rttUsMax=" << fmt(leer.at(1.0)) << "\n";
    std::cout.flush();

    std::int64_t senke = senkenStand();
    for (double rate : raten) {
      const std::string n = "client." + ratenName(rate);
      const long rss0 = rssKb(pid);
      const auto threads0 = threadCpu(pid);
      const auto wecker0 = threadWecker(pid);
      const double cpu0 = cpuAus("/proc/" + std::to_string(pid) + "/stat");
      const std::int64_t gesendet0 = gesendet;
      status();  // the waits of the moves count from here
      // The host's session, and the gaps between the client's heartbeats from here.
      std::weak_ptr<TrelvaniProbeHost::ProbeHostSitzung> sitzung0;
      aufHaupt([&](TrelvaniProbeHost::ProbeHostSitzung& s) {
        sitzung0 = s.weak_from_this();
        s.nimmLuecke();
      });
      const auto logAb = logGroesse(log);
      const auto vorher = gesundheitAus(log, 0);
      std::int64_t naechstesEcho = jetztNs();
      const auto [zahl, erreicht] = takt(rate, sekunden, [&](std::int64_t) {
        if (jetztNs() >= naechstesEcho) {
          sendeEcho();
          naechstesEcho += 100'000'000;
        }
        sendeBewegung();
      });
      (void)zahl;
      const double dauer = static_cast<double>(gesendet - gesendet0) / erreicht;
      const double cpu = cpuAus("/proc/" + std::to_string(pid) + "/stat") - cpu0;
      const auto threads1 = threadCpu(pid);
      const auto wecker1 = threadWecker(pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Quantile last{nimmRtt()};
      std::int64_t groessteMs = 0;
      const std::int64_t senkeNeu = senkenStand(&groessteMs);
      // A session the host dropped (its heartbeat deadline) or one dialled
      // anew since counts as a link drop; the gap is that of the session
      // there now.
      std::int64_t luecke = -1;
      bool gleich = false;
      aufHaupt([&](TrelvaniProbeHost::ProbeHostSitzung& s) {
        gleich = sitzung0.lock().get() == &s && s.phase() != TrelvaniProbeHost::ProbeHostSitzung::Phase::beendet;
        luecke = s.nimmLuecke();
      });
      const long rss1 = rssKb(pid);
      status();
      const auto g = gesundheitAus(log, logAb);
      const std::int64_t phaseGesendet = gesendet - gesendet0;  // the window-closing move of the last phase is in it
      schreibeProben(ordner, "client-echo-" + ratenName(rate), last.werte);
      std::cout << n << ".rate=" << fmt(erreicht, 0) << " " << n << ".sent=" << phaseGesendet << " " << n
                << ".sinkReceived=" << (senkeNeu - senke) << " " << n << ".cpuPct=" << fmt(100 * cpu / dauer) << " " << n
                << ".cpuUsPerMove=" << fmt(1e6 * cpu / static_cast<double>(std::max<std::int64_t>(phaseGesendet, 1)), 2)
                << " " << n << ".rssKbBefore=" << rss0 << " " << n << ".rssKbAfter=" << rss1 << " " << n
                << ".echoN=" << last.werte.size() << " " << n << ".rttUsP50=" << fmt(last.at(0.5)) << " " << n
                << ".rttUsP99=" << fmt(last.at(0.99)) << " " << n << ".rttUsMax=" << fmt(last.at(1.0)) << " " << n
                << ".sinkMaxAgeMs=" << groessteMs << " " << n << ".hbGapMsMax=" << luecke << " " << n
                << ".linkDrop=" << (gleich ? 0 : 1);
      if (g.zeilen > 0) {
        std::cout << " " << n << ".moveWaitMsP99=" << g.waitP99Ms << " " << n << ".moveWaitMsMax=" << fmt(g.waitMaxMs, 2)
                  << " " << n << ".connDown=" << g.verbindungWeg << " " << n << ".overBoundPct="
                  << fmt(100.0 * static_cast<double>(g.ueberSchranke) /
                             static_cast<double>(std::max<std::int64_t>(senkeNeu - senke, 1)),
                         2);
        if (g.gemerged >= 0) std::cout << " " << n << ".ptrMerged=" << (g.gemerged - std::max<std::int64_t>(vorher.gemerged, 0));
        if (!g.cursor.empty()) std::cout << " " << n << ".posAtCursor=" << (g.pos == g.cursor ? 1 : 0);
      }
      for (const auto& [name, s] : threads1) {
        const auto alt = threads0.find(name);
        const double d = s - (alt == threads0.end() ? 0 : alt->second);
        if (d > 0.005) std::cout << " " << n << ".thread." << name << ".cpuPct=" << fmt(100 * d / dauer);
      }
      for (const auto& [name, w] : wecker1) {
        const auto alt = wecker0.find(name);
        const long d = w - (alt == wecker0.end() ? 0 : alt->second);
        if (d > 0 && (name == "main" || name == "udp")) {
          std::cout << " " << n << ".thread." << name << ".wakesPerMove="
                    << fmt(static_cast<double>(d) / static_cast<double>(std::max<std::int64_t>(phaseGesendet, 1)), 3);
        }
      }
      std::cout << "\n";
      std::cout.flush();
      senke = senkeNeu;
    }
    ende = true;
    empfaenger.join();
    close(sock);
    if (!zeiten.empty() && tasten > 0) tastenUndKlicks();
  }

  // Runs `was` on the host's main thread and waits for it (at most 2 s).
  bool aufHaupt(std::function<void(TrelvaniProbeHost::ProbeHostSitzung&)> was) {
    auto fertig = std::make_shared<std::promise<void>>();
    auto ergebnis = fertig->get_future();
    aufSitzung([fertig, was = std::move(was)](TrelvaniProbeHost::ProbeHostSitzung& s) {
      was(s);
      fertig->set_value();
    });
    return ergebnis.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  }

  // Key down/up and button down/up, one at a time over the control
  // connection, then a held key that the host's taking back of the focus
  // must release. Latency: the host's send call to the client's SendInput
  // call, both on CLOCK_MONOTONIC.
  void tastenUndKlicks() {
    enum { tasteRunter, tasteHoch, knopfRunter, knopfHoch, loslassen, arten };
    static const char* namen[arten] = {"keyDown", "keyUp", "buttonDown", "buttonUp", "heldKeyReleaseAtFocusLoss"};
    std::array<std::vector<std::int64_t>, arten> gesendetNs;
    const auto sende = [&](int art, InputEvent ereignis) {
      aufHaupt([&, art, ereignis](TrelvaniProbeHost::ProbeHostSitzung& s) {
        gesendetNs[static_cast<std::size_t>(art)].push_back(jetztNs());
        s.sendeEingabe(ereignis);
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    constexpr std::uint16_t tasteA = 0;  // the host's key code of A
    for (int i = 0; i < tasten; ++i) {
      const auto ms = wandUs() / 1000;
      sende(tasteRunter, InputEvent::KeyDown{tasteA, EventFlags{}, std::nullopt, ms});
      sende(tasteHoch, InputEvent::KeyUp{tasteA, EventFlags{}, std::nullopt, ms});
      sende(knopfRunter, InputEvent::MouseDown{MouseButton::left, 0, 0, ms});
      sende(knopfHoch, InputEvent::MouseUp{MouseButton::left, 0, 0, ms});
    }
    const int gehalten = std::min(tasten, 20);
    for (int i = 0; i < gehalten; ++i) {
      sende(tasteRunter, InputEvent::KeyDown{tasteA, EventFlags{}, std::nullopt, wandUs() / 1000});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      aufHaupt([&](TrelvaniProbeHost::ProbeHostSitzung& s) {
        gesendetNs[loslassen].push_back(jetztNs());
        s.holeFokusZurueck();
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      fokusGeben();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The stand-in's lines: "<ns> <type> <flags> <vk> <scan>"; INPUT_KEYBOARD
    // is 1, KEYEVENTF_KEYUP 2, A is VK 0x41 or scan code 0x1E; left button
    // down 2, up 4 (INPUT_MOUSE 0).
    std::array<std::vector<std::int64_t>, arten> eingespieltNs;
    std::ifstream f(zeiten);
    std::int64_t ns = 0;
    unsigned typ = 0, flags = 0, vk = 0, scan = 0;
    std::size_t hoch = 0;
    while (f >> ns >> typ >> flags >> vk >> scan) {
      if (typ == 1 && (vk == 0x41 || scan == 0x1E)) {
        if (!(flags & 2)) {
          eingespieltNs[tasteRunter].push_back(ns);
        } else if (hoch++ < static_cast<std::size_t>(tasten)) {
          eingespieltNs[tasteHoch].push_back(ns);
        } else {
          eingespieltNs[loslassen].push_back(ns);
        }
      } else if (typ == 0 && (flags & 2)) {
        eingespieltNs[knopfRunter].push_back(ns);
      } else if (typ == 0 && (flags & 4)) {
        eingespieltNs[knopfHoch].push_back(ns);
      }
    }
    for (int art = 0; art < arten; ++art) {
      const auto& a = gesendetNs[static_cast<std::size_t>(art)];
      const auto& b = eingespieltNs[static_cast<std::size_t>(art)];
      Quantile q;
      for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) q.werte.push_back(static_cast<double>(b[i] - a[i]) / 1e3);
      const std::string n = std::string("client.") + namen[art];
      std::cout << n << ".sent=" << a.size() << " " << n << ".injected=" << b.size() << " " << n
                << ".latUsP50=" << fmt(q.at(0.5)) << " " << n << ".latUsP99=" << fmt(q.at(0.99)) << " " << n
                << ".latUsMax=" << fmt(q.at(1.0)) << "\n";
    }
    std::cout.flush();
  }
};

std::string schalter(std::vector<std::string>& args, const std::string& name, const std::string& vorgabe) {
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (it->rfind("--" + name + "=", 0) == 0) {
      auto wert = it->substr(name.size() + 3);
      args.erase(it);
      return wert;
    }
  }
  return vorgabe;
}

int gegenClient(std::vector<std::string> args) {
  auto last = std::make_shared<Lastlauf>();
  last->pid = std::stoi(schalter(args, "pid", "0"));
  last->log = schalter(args, "log", "");
  last->raten = raten(schalter(args, "raten", "125,1000,4000,8000,0"));
  last->sekunden = std::stod(schalter(args, "sekunden", "10"));
  last->ordner = schalter(args, "aus", "");
  last->zeiten = schalter(args, "zeiten", "");
  last->tasten = std::stoi(schalter(args, "tasten", "0"));
  last->befehle = schalter(args, "befehle", "");
  args.push_back("--halten=100000");
  auto lesung = TrelvaniDraht::ProbeHostProgramm::lies(args, "loadhost", "/tmp/trelvani-loadhost");
  auto* einstellung = std::get_if<TrelvaniDraht::ProbeHostProzess::Einstellung>(&lesung);
  if (!einstellung) {
    std::cerr << std::get<TrelvaniDraht::ProbeHostProgramm::Ausgang>(lesung).fehler;
    return 64;
  }
  last->zielPort = einstellung->udpPort;
  MainQueue queue;
  auto prozess = TrelvaniDraht::ProbeHostProzess::erzeuge(*einstellung, queue, [&queue](bool) { queue.stop(); });
  prozess->starte();
  std::thread lastThread;
  int stufe = 0;
  last->aufSitzung = [&queue, &prozess](std::function<void(TrelvaniProbeHost::ProbeHostSitzung&)> was) {
    queue.post([&prozess, was = std::move(was)] {
      if (const auto& s = prozess->sitzung()) was(*s);
    });
  };
  // Gives the focus again after the host took it back, and waits until the
  // client has it (at most 2 s).
  last->fokusGeben = [&queue, &prozess] {
    queue.post([&prozess] { prozess->befehl("fokus-ruhig"); });
    for (int i = 0; i < 200; ++i) {
      auto hat = std::make_shared<std::promise<bool>>();
      auto antwort = hat->get_future();
      queue.post([&prozess, hat] { hat->set_value(prozess->sitzung() && prozess->sitzung()->clientHatFokus()); });
      if (antwort.wait_for(std::chrono::seconds(1)) == std::future_status::ready && antwort.get()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  queue.repeat(std::chrono::milliseconds(50), [&] {
    const auto& s = prozess->sitzung();
    if (!s) return;
    if (stufe == 0 && s->istBereit()) {
      prozess->befehl("fokus-ruhig");
      stufe = 1;
    } else if (stufe == 1 && s->clientHatFokus()) {
      stufe = 2;
      last->exporter.assign(s->kanal.exporterUDP.view().begin(), s->kanal.exporterUDP.view().end());
      lastThread = std::thread([last, &queue] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        last->lauf();
        queue.post([&queue] { queue.stop(); });
      });
    }
  });
  queue.postDelayed(std::chrono::seconds(20), [&] {
    if (stufe < 2) {
      std::cerr << "loadhost: no focus after 20 s (stage " << stufe << ")\n";
      queue.stop();
    }
  });
  queue.run();
  if (lastThread.joinable()) lastThread.join();
  std::cout.flush();
  std::_Exit(stufe == 2 ? 0 : 1);
}

// The minimal receiver as a program of its own (bench/minimalempfaenger.cpp).
int gegenEmpfaenger(std::vector<std::string> args) {
  const int pid = std::stoi(schalter(args, "pid", "0"));
  const auto port = static_cast<std::uint16_t>(std::stoi(schalter(args, "port", "0")));
  const auto liste = raten(schalter(args, "raten", "1000,4000,8000"));
  const double sekunden = std::stod(schalter(args, "sekunden", "10"));
  sockaddr_in a{};
  const int sock = udpSocket(&a);
  timeval warte{2, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &warte, sizeof warte);
  const auto ziel = loopback(port);
  // The moves handed over so far, asked of the receiver (which answers after
  // the moves queued before the question; an overloaded one may take long,
  // or have dropped the question); -1 without an answer.
  const auto stand = [&]() -> std::int64_t {
    for (int versuch = 0; versuch < 10; ++versuch) {
      const std::uint8_t q = 'q';
      sendto(sock, &q, 1, 0, reinterpret_cast<const sockaddr*>(&ziel), sizeof ziel);
      std::uint8_t b[8];
      if (recv(sock, b, sizeof b, 0) != 8) continue;
      std::uint64_t n = 0;
      for (int i = 0; i < 8; ++i) n |= static_cast<std::uint64_t>(b[i]) << (8 * i);
      // A late answer to an earlier question is older: drain to the newest.
      std::uint8_t spaeter[8];
      while (recv(sock, spaeter, sizeof spaeter, MSG_DONTWAIT) == 8) {
        n = 0;
        for (int i = 0; i < 8; ++i) n |= static_cast<std::uint64_t>(spaeter[i]) << (8 * i);
      }
      return static_cast<std::int64_t>(n);
    }
    return -1;
  };
  std::int64_t vorher = stand();
  for (double rate : liste) {
    const std::string n = "floor.receiver." + ratenName(rate);
    const long rss0 = rssKb(pid);
    const double cpu0 = cpuAus("/proc/" + std::to_string(pid) + "/stat");
    std::uint8_t rahmen[24] = {};
    const auto [gesendet, erreicht] = takt(rate, sekunden, [&](std::int64_t i) {
      const auto folge = static_cast<std::uint32_t>(i);
      std::memcpy(rahmen, &folge, 4);
      sendto(sock, rahmen, sizeof rahmen, 0, reinterpret_cast<const sockaddr*>(&ziel), sizeof ziel);
    });
    const double dauer = static_cast<double>(gesendet) / erreicht;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpu = cpuAus("/proc/" + std::to_string(pid) + "/stat") - cpu0;
    const std::int64_t jetzt = stand();
    std::cout << n << ".rate=" << fmt(erreicht, 0) << " " << n << ".sent=" << gesendet << " " << n
              << ".received=" << (jetzt - vorher) << " " << n << ".cpuPct=" << fmt(100 * cpu / dauer) << " " << n
              << ".cpuUsPerMove=" << fmt(1e6 * cpu / static_cast<double>(std::max<std::int64_t>(gesendet, 1)), 2) << " "
              << n << ".rssKbBefore=" << rss0 << " " << n << ".rssKbAfter=" << rssKb(pid) << "\n";
    std::cout.flush();
    vorher = jetzt;
  }
  close(sock);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "usage: trelvani-loadhost client|empfaenger|boden [switches]\n";
    return 64;
  }
  const std::string art = args.front();
  args.erase(args.begin());
  if (art == "client") return gegenClient(args);
  if (art == "empfaenger") return gegenEmpfaenger(args);
  if (art == "boden") {
    const auto r = raten(schalter(args, "raten", "125,1000,4000,8000,0"));
    const double sekunden = std::stod(schalter(args, "sekunden", "10"));
    const std::string ordner = schalter(args, "aus", "");
    echoBoden(ordner);
    cryptoBoden();
    schlafBoden();
    const bool einspielen = schalter(args, "einspielen", "1") != "0";
    for (double rate : r) {
      prozessLauf("floor.receiver", rate, sekunden, ordner, Empfaenger::minimal);
      prozessLauf("floor.receiveOpen", rate, sekunden, ordner, Empfaenger::oeffnen);
      prozessLauf("pipeline", rate, sekunden, ordner, Empfaenger::pipeline);
      if (einspielen) prozessLauf("inject", rate, sekunden, ordner, Empfaenger::einspielen);
    }
    Crypto::releaseThreadState();
    return 0;
  }
  std::cerr << "usage: trelvani-loadhost client|empfaenger|boden [switches]\n";
  return 64;
}
