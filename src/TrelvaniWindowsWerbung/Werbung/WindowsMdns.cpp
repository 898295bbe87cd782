/*
 * Runs one mDNS responder over IPv4 multicast on a thread of its own. starte() opens the socket
 * and joins the group on the caller's thread, then hands over to lauf(), which alternates between
 * sending what MdnsAblauf says is due and waiting briefly for a datagram. Asking for the end only
 * sets a flag; the loop sees it, sends the goodbye, closes the socket and reports the end. sperre_
 * guards the counters, the name and the running flags, while the setup result is written before
 * the thread starts and only read by it. The callbacks run on that thread and must be set before
 * starte().
 */
#include "TrelvaniWindowsWerbung/Werbung/WindowsMdns.h"

#include <Win32.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>

#include "Trelvani/Runtime/ThreadName.h"

namespace TrelvaniWindowsWerbung {
namespace {


bool setzeInt(SOCKET s, int ebene, int option, DWORD wert) {
  return setsockopt(s, ebene, option, reinterpret_cast<const char*>(&wert), sizeof wert) == 0;
}

in_addr inAddr(std::uint32_t hostform) {
  in_addr a{};
  a.s_addr = htonl(hostform);
  return a;
}

bool istLoopback(std::uint32_t a) { return (a >> 24) == 127; }

}  // namespace

// Adds field by field, so a new counter must be added here as well or it will stay zero in every
// sum.
WindowsMdns::Zaehler operator+(const WindowsMdns::Zaehler& a, const WindowsMdns::Zaehler& b) {
  WindowsMdns::Zaehler z;
  z.rx = a.rx + b.rx;
  z.rxFragen = a.rxFragen + b.rxFragen;
  z.rxAntworten = a.rxAntworten + b.rxAntworten;
  z.rxUnlesbar = a.rxUnlesbar + b.rxUnlesbar;
  z.rxFremd = a.rxFremd + b.rxFremd;
  z.tx = a.tx + b.tx;
  z.txFehler = a.txFehler + b.txFehler;
  z.verworfenRegel = a.verworfenRegel + b.verworfenRegel;
  z.proben = a.proben + b.proben;
  z.ankuendigungen = a.ankuendigungen + b.ankuendigungen;
  z.antworten = a.antworten + b.antworten;
  z.abschiede = a.abschiede + b.abschiede;
  z.streit = a.streit + b.streit;
  z.zurueckgestanden = a.zurueckgestanden + b.zurueckgestanden;
  z.gedrosselt = a.gedrosselt + b.gedrosselt;
  z.rxAbgeschnitten = a.rxAbgeschnitten + b.rxAbgeschnitten;
  z.rxNichtLokal = a.rxNichtLokal + b.rxNichtLokal;
  z.rxKopf = a.rxKopf + b.rxKopf;
  z.rxKlasse = a.rxKlasse + b.rxKlasse;
  return z;
}

std::string WindowsMdns::text(Schritt schritt) {
  switch (schritt) {
    case Schritt::steht: return "steht";
    case Schritt::umbenannt: return "umbenannt";
    case Schritt::fehler: return "fehler";
    case Schritt::ende: return "ende";
  }
  return "ende";
}

// Uses the steady clock, so setting the system time does not shift probes or answers. Only
// differences between two values mean anything.
double WindowsMdns::uhr() {
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count()) /
         1e9;
}

std::optional<std::uint32_t> WindowsMdns::adresse4(const std::string& text) {
  std::uint32_t wert = 0;
  int teile = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t punkt = text.find('.', pos);
    const std::string teil = text.substr(pos, punkt == std::string::npos ? std::string::npos : punkt - pos);
    if (teil.empty() || teil.size() > 3 ||
        !std::all_of(teil.begin(), teil.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    const int zahl = std::stoi(teil);
    if (zahl > 255) return std::nullopt;
    wert = (wert << 8) | static_cast<std::uint32_t>(zahl);
    ++teile;
    if (punkt == std::string::npos) break;
    pos = punkt + 1;
  }
  // Too many or too few parts are noticed only here; a fifth part has by then pushed the first one
  // out of wert.
  if (teile != 4) return std::nullopt;
  return wert;
}

std::string WindowsMdns::text(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

std::vector<WindowsMdns::Netz> WindowsMdns::eigeneNetze4() {
  std::vector<Netz> netze;
  ULONG groesse = 16 * 1024;
  std::vector<unsigned char> puffer;
  ULONG ergebnis = ERROR_BUFFER_OVERFLOW;
  // The starting value of ergebnis lets the first round run. When the buffer is too small, the
  // call writes the needed size into groesse and the next round uses it; the list can grow in
  // between, hence up to four tries.
  for (int versuch = 0; versuch < 4 && ergebnis == ERROR_BUFFER_OVERFLOW; ++versuch) {
    puffer.assign(groesse, 0);
    ergebnis = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(puffer.data()), &groesse);
  }
  // A failure looks like a machine without networks: vomLink then accepts loopback senders only.
  if (ergebnis != ERROR_SUCCESS) return netze;
  for (auto* a = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(puffer.data()); a != nullptr; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp || a->IfType == IF_TYPE_TUNNEL) continue;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(sa);
      // The prefix is capped at 32 because the system can give a larger value for an invalid one;
      // such an address then matches itself alone.
      netze.push_back(Netz{ntohl(v4->sin_addr.s_addr), std::min<int>(u->OnLinkPrefixLength, 32)});
    }
  }
  return netze;
}

std::vector<std::string> WindowsMdns::eigeneAdressen4() {
  std::vector<std::string> liste;
  for (const auto& n : eigeneNetze4()) {
    if (istLoopback(n.adresse)) continue;
    const std::string t = text(n.adresse);
    if (std::find(liste.begin(), liste.end(), t) == liste.end()) liste.push_back(t);
  }
  return liste;
}

bool WindowsMdns::vomLink(std::uint32_t absender, int ttl, const std::vector<Netz>& netze) {
  // A TTL of 255 proves that no router passed the datagram on, since each one lowers it. -1 means
  // the system gave no TTL, and then the address check alone decides.
  if (ttl != -1 && ttl != 255) return false;
  if (istLoopback(absender)) return true;
  return std::any_of(netze.begin(), netze.end(), [&](const Netz& n) {
    // A prefix of 0 would give an empty mask that matches every sender.
    if (n.praefix <= 0) return false;
    const std::uint32_t maske = n.praefix >= 32 ? ~std::uint32_t{0} : ~(~std::uint32_t{0} >> n.praefix);
    return (n.adresse & maske) == (absender & maske);
  });
}

int WindowsMdns::empfangeneTtl(const WSAMSG& kopf) {
  int ttl = -1;
  for (auto* c = WSA_CMSG_FIRSTHDR(&kopf); c != nullptr; c = WSA_CMSG_NXTHDR(&kopf, c)) {
    const bool istTtl = (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) ||
                        (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT);
    if (istTtl && c->cmsg_len >= WSA_CMSG_LEN(sizeof(INT))) {
      INT wert = 0;
      // Copied rather than read through a pointer, so the alignment of the control data does not
      // matter; the length was checked just before.
      std::memcpy(&wert, WSA_CMSG_DATA(c), sizeof wert);
      ttl = wert;
    }
  }
  return ttl;
}

std::shared_ptr<WindowsMdns> WindowsMdns::erzeuge(MdnsAntworter antworter, std::vector<std::string> adressen,
                                                  bool nurHoeren) {
  // The object must belong to a shared_ptr because starte() calls shared_from_this(); the
  // constructor is private, which rules out make_shared.
  return std::shared_ptr<WindowsMdns>(new WindowsMdns(std::move(antworter), std::move(adressen), nurHoeren));
}

WindowsMdns::WindowsMdns(MdnsAntworter antworter, std::vector<std::string> adressen, bool nurHoeren)
    : nurHoeren_(nurHoeren),
      wunschAdressen_(std::move(adressen)),
      vorlage_(std::move(antworter)),
      name_(vorlage_.instanz) {}

// The thread holds a reference while it runs, so the socket is not closed here under a running
// lauf().
WindowsMdns::~WindowsMdns() { schliesse(); }

void WindowsMdns::schliesse() { s_.setze(); }

bool WindowsMdns::laeuft() const {
  std::lock_guard<std::mutex> l(sperre_);
  return fadenLaeuft_;
}

std::string WindowsMdns::name() const {
  std::lock_guard<std::mutex> l(sperre_);
  return name_;
}

WindowsMdns::Zaehler WindowsMdns::zaehler() const {
  std::lock_guard<std::mutex> l(sperre_);
  return zaehler_;
}

bool WindowsMdns::endeVerlangt() const {
  std::lock_guard<std::mutex> l(sperre_);
  return ende_;
}

void WindowsMdns::zaehle(const std::function<void(Zaehler&)>& aenderung) {
  std::lock_guard<std::mutex> l(sperre_);
  aenderung(zaehler_);
}

std::int32_t WindowsMdns::starte() {
  {
    std::lock_guard<std::mutex> l(sperre_);
    if (fadenLaeuft_) return laeuftSchon;
    zaehler_ = {};
    ende_ = false;
    name_ = vorlage_.instanz;
    // Claimed before the socket is opened, so a second call during oeffne() gets laeuftSchon
    // instead of opening another one. The counters start from zero with each start.
    fadenLaeuft_ = true;
    fertig_ = false;
  }
  const std::int32_t ergebnis = oeffne();
  aufbau_.fehler = ergebnis;
  if (ergebnis != 0) {
    schliesse();
    std::lock_guard<std::mutex> l(sperre_);
    fadenLaeuft_ = false;
    return ergebnis;
  }
  // The thread keeps this object alive until it has ended. Not joined:
  // beende() waits for its end for at most endeFrist, and a thread still
  // sending then is left to the end of the process.
  std::thread([selbst = shared_from_this()] {
    Trelvani::ThreadName::set("trelvani.mdns");
    selbst->lauf();
    {
      // Both flags change under the lock that beende() waits with, so it cannot miss the signal
      // between its check and its wait.
      std::lock_guard<std::mutex> l(selbst->sperre_);
      selbst->fadenLaeuft_ = false;
      selbst->fertig_ = true;
    }
    selbst->fertigSignal_.notify_all();
  }).detach();
  return 0;
}

// Returns at once. The thread sees the flag when its current receive returns, at the latest after
// empfangsFrist, and then sends the goodbye.
void WindowsMdns::verlangeEnde() {
  std::lock_guard<std::mutex> l(sperre_);
  ende_ = true;
}

// True when no thread is running or it ended within endeFrist; false means it is still at work and
// will finish later.
bool WindowsMdns::beende() {
  std::unique_lock<std::mutex> l(sperre_);
  ende_ = true;
  if (!fadenLaeuft_) return true;
  return fertigSignal_.wait_for(l, std::chrono::duration<double>(endeFrist), [this] { return fertig_; });
}

std::int32_t WindowsMdns::oeffne() {
  aufbau_ = Aufbau{};
  const auto scheitert = [this](const char* schritt, std::int32_t code) {
    aufbau_.schritt = schritt;
    return code;
  };
  WSADATA daten;
  if (const int r = WSAStartup(MAKEWORD(2, 2), &daten); r != 0) return scheitert("wsastartup", r);
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return scheitert("socket", WSAGetLastError());
  s_.setze(s);
  // Must come before bind: the mDNS port is shared with other responders on the same machine, and
  // bind would fail if one of them already held it.
  if (!setzeInt(s, SOL_SOCKET, SO_REUSEADDR, 1)) return scheitert("reuseaddr", WSAGetLastError());
  sockaddr_in an{};
  an.sin_family = AF_INET;
  an.sin_port = htons(Mdns::port);
  an.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&an), sizeof an) != 0) return scheitert("bind", WSAGetLastError());

  std::vector<std::string> adressen;
  // Without requested addresses the machine's own ones are used. Duplicates are removed because
  // joining the same group twice on one interface fails.
  for (const auto& a : wunschAdressen_.empty() ? eigeneAdressen4() : wunschAdressen_) {
    if (std::find(adressen.begin(), adressen.end(), a) == adressen.end()) adressen.push_back(a);
  }
  const auto gruppe = adresse4(Mdns::gruppe4);
  if (!gruppe) return scheitert("gruppe", ERROR_INVALID_PARAMETER);
  bool einer = false;
  for (const auto& a : adressen) {
    const auto wo = adresse4(a);
    if (!wo) {
      aufbau_.beitritt.push_back({a, ERROR_INVALID_PARAMETER});
      continue;
    }
    ip_mreq mreq{};
    mreq.imr_multiaddr = inAddr(*gruppe);
    mreq.imr_interface = inAddr(*wo);
    const bool ok = setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&mreq), sizeof mreq) == 0;
    aufbau_.beitritt.push_back({a, ok ? 0 : WSAGetLastError()});
    // One successful join is enough to start. Failed ones stay in the list with their error, and
    // sende() skips them.
    einer = einer || ok;
  }
  if (!einer)
    return scheitert("beitritt", aufbau_.beitritt.empty() ? ERROR_INVALID_PARAMETER : aufbau_.beitritt.front().fehler);

  // Receivers may drop mDNS packets that do not arrive with TTL 255, as vomLink does here. With
  // loopback on, this machine's own packets come back as well, and lauf() recognises them by
  // address.
  setzeInt(s, IPPROTO_IP, IP_MULTICAST_TTL, 255);
  setzeInt(s, IPPROTO_IP, IP_MULTICAST_LOOP, 1);
#if defined(IP_MULTICAST_ALL)
  // Only the groups this socket joined, not every group of the machine.
  setzeInt(s, IPPROTO_IP, IP_MULTICAST_ALL, 0);
#endif
  // The received TTL tells datagrams from the local link (255) from routed
  // ones. Where the system cannot tell it, no TTL comes and none is checked.
  setzeInt(s, IPPROTO_IP, IP_RECVTTL, 1);
  // WSARecvMsg, the receive call that hands over the TTL, is reached through the socket.
  GUID kennung = WSAID_WSARECVMSG;
  DWORD zurueck = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &kennung, sizeof kennung, &empfangeNachricht_,
               sizeof empfangeNachricht_, &zurueck, nullptr, nullptr) != 0 ||
      empfangeNachricht_ == nullptr) {
    return scheitert("wsarecvmsg", WSAGetLastError());
  }
  // Without the time-out the thread would block for good and the goodbye
  // would never leave: a failure here fails the start.
  if (!setzeInt(s, SOL_SOCKET, SO_RCVTIMEO, static_cast<DWORD>(empfangsFrist))) {
    return scheitert("rcvtimeo", WSAGetLastError());
  }
  return 0;
}

// True when at least one interface took the whole message. With nurHoeren_ set, nothing leaves
// unless auchStill is given, which lauf() does for einmalSenden.
bool WindowsMdns::sende(const Mdns::Nachricht& nachricht, bool auchStill) {
  if (nurHoeren_ && !auchStill) return false;
  Mdns::Bytes bytes;
  try {
    bytes = Mdns::kodiert(nachricht);
  } catch (const Mdns::Fehler&) {
    zaehle([](Zaehler& z) { ++z.txFehler; });
    return false;
  }
  const auto gruppe = adresse4(Mdns::gruppe4);
  if (!gruppe) {
    zaehle([](Zaehler& z) { ++z.txFehler; });
    return false;
  }
  // The encoded bytes are checked once more before they reach the network; a message that breaks a
  // rule is counted and not sent.
  if (!Mdns::verstoesse(bytes).empty()) {
    zaehle([](Zaehler& z) { ++z.verworfenRegel; });
    return false;
  }
  const SOCKET s = s_.griff();
  sockaddr_in ziel{};
  ziel.sin_family = AF_INET;
  ziel.sin_port = htons(Mdns::port);
  ziel.sin_addr = inAddr(*gruppe);
  bool gesendet = false;
  for (const auto& b : aufbau_.beitritt) {
    if (b.fehler != 0) continue;
    const auto wo = adresse4(b.adresse);
    if (!wo) {
      zaehle([](Zaehler& z) { ++z.txFehler; });
      continue;
    }
    const in_addr schnitt = inAddr(*wo);
    // A multicast datagram leaves through one interface, so the outgoing one is set before each
    // send. With two joined addresses one probe adds 2 to tx but only 1 to proben.
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&schnitt), sizeof schnitt) != 0) {
      zaehle([](Zaehler& z) { ++z.txFehler; });
      continue;
    }
    const int n = ::sendto(s, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                           reinterpret_cast<const sockaddr*>(&ziel), sizeof ziel);
    if (n == static_cast<int>(bytes.size())) {
      zaehle([](Zaehler& z) { ++z.tx; });
      gesendet = true;
      if (beiPaket) beiPaket("tx", b.adresse, nachricht, bytes.size());
    } else {
      zaehle([](Zaehler& z) { ++z.txFehler; });
    }
  }
  return gesendet;
}

void WindowsMdns::melde(const std::optional<MdnsAblauf::Meldung>& meldung) {
  if (!meldung) return;
  if (meldung->fall == MdnsAblauf::Meldung::Fall::steht) {
    if (beiMeldung) beiMeldung({Schritt::steht, meldung->name, 0});
    return;
  }
  {
    // The lock covers only the change of name and is released before the callback, which may call
    // name() and would otherwise block on the same mutex. By then name() already gives the new
    // name.
    std::lock_guard<std::mutex> l(sperre_);
    name_ = meldung->name;
  }
  if (beiMeldung) beiMeldung({Schritt::umbenannt, meldung->name, 0});
}

void WindowsMdns::kopiereStreit(const MdnsAblauf& ablauf) {
  zaehle([&](Zaehler& z) {
    // Assigned, not added: MdnsAblauf keeps running totals, and adding them after each message
    // would count them repeatedly.
    z.streit = ablauf.streitfaelle();
    z.zurueckgestanden = ablauf.zurueckgestanden();
    z.gedrosselt = ablauf.gedrosselt();
  });
}

void WindowsMdns::lauf() {
  MdnsAblauf ablauf(vorlage_, uhr(), zufall ? zufall : MdnsAblauf::systemZufall());
  Mdns::Bytes puffer(Mdns::groesstesPaket);
  // Read once per start, so senders are judged by the networks of that moment until a new
  // responder is started.
  const auto netze = eigeneNetze4();
  std::vector<std::string> eigene = eigeneAdressen4();
  for (const auto& b : aufbau_.beitritt) eigene.push_back(b.adresse);
  const SOCKET s = s_.griff();

  if (einmalSenden) sende(*einmalSenden, true);

  while (!endeVerlangt()) {
    if (!nurHoeren_) {
      // Sends everything that is due before waiting. erledigt() is told of failures too, and the
      // result it returns may be a report that the name now stands or has changed.
      while (auto sendung = ablauf.faellig(uhr())) {
        const bool ok = sende(sendung->nachricht, false);
        if (ok) {
          zaehle([&](Zaehler& z) {
            switch (sendung->art) {
              case MdnsAblauf::Art::probe: ++z.proben; break;
              case MdnsAblauf::Art::ankuendigung: ++z.ankuendigungen; break;
              case MdnsAblauf::Art::antwort: ++z.antworten; break;
            }
          });
        }
        melde(ablauf.erledigt(*sendung, ok, uhr()));
      }
    }

    // The header is built afresh each round because the receive call overwrites its lengths and
    // flags.
    sockaddr_in von{};
    WSABUF teil{static_cast<ULONG>(puffer.size()), reinterpret_cast<char*>(puffer.data())};
    alignas(WSACMSGHDR) char zusatz[WSA_CMSG_SPACE(sizeof(INT)) * 4];
    WSAMSG kopf{};
    kopf.name = reinterpret_cast<sockaddr*>(&von);
    kopf.namelen = sizeof von;
    kopf.lpBuffers = &teil;
    kopf.dwBufferCount = 1;
    kopf.Control = WSABUF{sizeof zusatz, zusatz};
    DWORD erhalten = 0;
    const int n = empfangeNachricht_(s, &kopf, &erhalten, nullptr, nullptr) == 0 ? static_cast<int>(erhalten) : -1;
    if (n < 0) {
      const int fehler = WSAGetLastError();
      if (fehler == WSAEMSGSIZE) {
        // Longer than any mDNS message may be: its beginning is not read.
        zaehle([](Zaehler& z) {
          ++z.rx;
          ++z.rxAbgeschnitten;
        });
        continue;
      }
      // These are part of normal running. The time-out in particular brings the loop back to the
      // end flag and to due messages, so empfangsFrist also limits how late either is noticed
      // while the network is quiet.
      if (fehler == WSAEINTR || fehler == WSAECONNRESET || fehler == WSAETIMEDOUT || fehler == WSAEWOULDBLOCK) continue;
      // Any other error ends the loop but not the orderly finish: the goodbye is still tried, and
      // an end report follows this one.
      if (beiMeldung) beiMeldung({Schritt::fehler, ablauf.name(), fehler});
      break;
    }
    if (n == 0) continue;
    const int ttl = empfangeneTtl(kopf);
    const std::uint32_t absender = ntohl(von.sin_addr.s_addr);
    const std::string wer = text(absender);
    const std::span<const std::uint8_t> bytes(puffer.data(), static_cast<std::size_t>(n));
    // Checked before the content is looked at, so a datagram from outside the link is counted and
    // never parsed.
    if (von.sin_family != AF_INET || !vomLink(absender, ttl, netze)) {
      zaehle([](Zaehler& z) {
        ++z.rx;
        ++z.rxNichtLokal;
      });
      continue;
    }
    // Packets from this machine are still processed, since another responder here may be asking or
    // claiming the name; they are just left out of rxFremd.
    const bool fremd = std::find(eigene.begin(), eigene.end(), wer) == eigene.end() && !istLoopback(absender);
    if (Mdns::kopfUeblich(bytes) == false) {
      // Another opcode or a response code: not a multicast DNS message for us.
      zaehle([&](Zaehler& z) {
        ++z.rx;
        if (fremd) ++z.rxFremd;
        ++z.rxKopf;
      });
      continue;
    }
    Mdns::Auslassung auslassung;
    const auto nachricht = Mdns::zerlegt(bytes, &auslassung);
    // All counts for one datagram change under a single lock, so a reader does not see it in rx
    // without its kind.
    zaehle([&](Zaehler& z) {
      ++z.rx;
      if (fremd) ++z.rxFremd;
      z.rxKlasse += auslassung.fremdeKlasse;
      if (!nachricht) {
        ++z.rxUnlesbar;
      } else if (nachricht->antwort) {
        ++z.rxAntworten;
      } else {
        ++z.rxFragen;
      }
    });
    // Called for unreadable datagrams too, with an empty message.
    if (beiPaket) beiPaket("rx", wer, nachricht, static_cast<std::size_t>(n));
    if (nachricht && !nurHoeren_) {
      melde(ablauf.empfangen(*nachricht, uhr()));
      kopiereStreit(ablauf);
    }
  }

  if (!nurHoeren_) {
    // Must come before schliesse(), since the goodbye needs the socket. It is counted only if it
    // left through at least one interface.
    if (const auto abschied = ablauf.abschied()) {
      if (sende(*abschied, false)) zaehle([](Zaehler& z) { ++z.abschiede; });
    }
  }
  kopiereStreit(ablauf);
  schliesse();
  // The last report of a run. laeuft() is still true during this call, because the flag is cleared
  // after lauf() returns.
  if (beiMeldung) beiMeldung({Schritt::ende, ablauf.name(), 0});
}

}  // namespace TrelvaniWindowsWerbung
