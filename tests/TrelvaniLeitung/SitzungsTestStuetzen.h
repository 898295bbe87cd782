/*
 * Records what a session does to its surroundings and lets a test act for them. Calls to the sink,
 * focus and clipboard fakes are appended to public lists in the order they arrive, and flags set
 * beforehand decide what the fakes answer or whether they throw. Nothing finishes on its own: a
 * clipboard write stays pending until erledige(), and focus comes and goes when the test calls a
 * handler the session registered. strom() and pakete() translate between packets and the bytes on
 * the channel, one undoing the other.
 */
#pragma once
// Fakes around a client session: a recording sink, a pointer source, a focus
// client whose callbacks the test fires, a clipboard device, the event log as
// a list, and a host that speaks the real hello as initiator.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport/Protokollrekorder.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Protocol/PacketFramer.h"
#include "TrelvaniFuehrung/EingabeSenke.h"
#include "TrelvaniLeitung/Zwischenablage/ZwischenablageGeraet.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Sitzung/SitzungsFokus.h"

namespace SitzungsTest {

using Bytes = std::vector<std::uint8_t>;
namespace Protokoll = TrelvaniLeitung::Protokoll;

// The event log while the test runs.
struct Ereignisse : TestSupport::Protokollrekorder {
  // Built on the process log, so nothing has to be handed to the code under test, but it must
  // exist before the events it is to catch.
  Ereignisse() : Protokollrekorder(prozessprotokoll) {}
  // The fields of the last event of that name; empty when none.
  Felder letztes(const std::string& name) const { return Protokollrekorder::letztes(name).value_or(Felder{}); }
};

// A type of its own, so that a test can tell this failure from any other runtime_error.
struct SenkenFehler : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class FakeSenke : public TrelvaniFuehrung::EingabeSenke {
 public:
  TrelvaniFuehrung::Punkt fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) override {
    // Noted before the throw below, so a refused landing still appears in the list. spiele() does
    // it the other way round.
    landungen.push_back(landepunkt);
    if (wirftBeiLandung) throw SenkenFehler("landing refused");
    // Runs in the middle of the landing, before the caller has the resulting point, so a test can
    // step in at that moment.
    if (beiLandung) beiLandung(landepunkt);
    // With no landing point given the answer is {5, 6}, which differs from both the origin and the
    // default pointer position and so shows where a value came from.
    return landepunkt.value_or(TrelvaniFuehrung::Punkt{5, 6});
  }
  bool spiele(const TrelvaniFuehrung::Eingabe& e, std::uint64_t zeitMs) override {
    // A refused input leaves no entry in gespielt, whereas one answered with antwort = false does.
    if (wirft) throw SenkenFehler("injection refused");
    gespielt.push_back({e, zeitMs});
    return antwort;
  }
  void fokusVerloren(const std::string& grund) override { verloren.push_back(grund); }
  void hostVorgabe(const TrelvaniFuehrung::HostVorgabe& v) override { vorgaben.push_back(v); }

  std::vector<std::optional<TrelvaniFuehrung::Punkt>> landungen;
  std::vector<std::pair<TrelvaniFuehrung::Eingabe, std::uint64_t>> gespielt;
  std::vector<std::string> verloren;
  std::vector<TrelvaniFuehrung::HostVorgabe> vorgaben;
  bool wirft = false;
  bool wirftBeiLandung = false;
  bool antwort = true;
  std::function<void(std::optional<TrelvaniFuehrung::Punkt>)> beiLandung;
};

// Answers from plain fields. Edge hits and changes of position knowledge are callbacks of the base
// class, which the tests call themselves; changing bekannt alone notifies nobody.
class FakeZeiger : public TrelvaniFuehrung::ZeigerQuelle {
 public:
  TrelvaniFuehrung::Punkt position() const override { return pos; }
  bool positionBekannt() const override { return bekannt; }
  TrelvaniFuehrung::Arbeitsbereich arbeitsbereich() const override { return bereich; }

  TrelvaniFuehrung::Punkt pos{100, 200};
  bool bekannt = true;
  TrelvaniFuehrung::Arbeitsbereich bereich = TrelvaniFuehrung::Arbeitsbereich::einer(1920, 1080);
};

class FakeFokus : public TrelvaniLeitung::SitzungsFokus {
 public:
  void start() override { gestartet = true; }
  void stop() override { gestoppt = true; }
  // Follows kernAktiv, which the test sets by hand. Calling erworben or verloren does not change
  // it, so a test that needs both in step has to set both.
  Trelvani::FocusState getCurrentFocusState() const override {
    return kernAktiv ? Trelvani::FocusState::active : Trelvani::FocusState::inactive;
  }
  bool hasFocus() const override { return kernAktiv; }
  std::optional<Trelvani::UUID> getCurrentToken() const override { return token; }
  void handleEdgeDetection(Trelvani::Edge e, double y, double o) override { kanten.push_back({e, y, o}); }
  // This call and the keyboard switch leave no trace, so a test cannot see from this fake whether
  // they were made.
  void transferFocusToDevice(const Trelvani::UUID&, Trelvani::Edge, double, Trelvani::FocusPlacement) override {}
  void requestKeyboardSwitch(Trelvani::Edge) override {}
  void releaseFocus(Trelvani::Edge e, double y, Trelvani::FocusPlacement p) override { freigaben.push_back({e, y, p}); }
  // The handlers note the packet type of their message, which keeps the order of arrival visible
  // across different kinds.
  void handleGrantFocus(const Trelvani::GrantFocusMessage&) override { erhalten.push_back(0xF0); }
  void handleFocusAcquired(const Trelvani::FocusAcquiredMessage&) override { erhalten.push_back(0xF1); }
  void handleReleaseFocus(const Trelvani::ReleaseFocusMessage&) override { erhalten.push_back(0xF2); }
  void handleReleaseAck(const Trelvani::ReleaseAckMessage&) override { erhalten.push_back(0xF3); }
  void handleDenyRelease(const Trelvani::DenyReleaseMessage&) override { erhalten.push_back(0xF4); }
  void handleDenyFocus(const Trelvani::DenyFocusMessage&) override { erhalten.push_back(0xF5); }
  void handleHeartbeat(const Trelvani::HeartbeatMessage&) override { erhalten.push_back(0xF6); }
  // Adds the same type as the overload without the flag, and the flag as well. The length of
  // ueberMaster thus tells how many heartbeats came this way.
  void handleHeartbeat(const Trelvani::HeartbeatMessage&, bool via) override {
    erhalten.push_back(0xF6);
    ueberMaster.push_back(via);
  }
  void handleHeartbeatAck(const Trelvani::HeartbeatAckMessage&) override { erhalten.push_back(0xF7); }
  void handleFocusRevoked(const Trelvani::FocusRevokedMessage&) override { erhalten.push_back(0xF8); }
  // The handler is dropped, so a test has no way to report a state change through it.
  void onFocusStateChanged(StateHandler) override {}
  void onFocusError(ErrorHandler h) override { fehler = std::move(h); }
  void onSendMessage(SendHandler h) override { senden = std::move(h); }
  // Kept for the test to call. It is empty until the session registers, and a second registration
  // replaces the first.
  void onFocusAcquired(AcquiredHandler h) override { erworben = std::move(h); }
  void onFocusLost(LostHandler h) override { verloren = std::move(h); }
  void onResolveActiveDevice(ResolveHandler) override {}
  void onCheckSameMac(SameMacHandler) override {}
  void onMasterLost(std::function<void()> h) override { masterWeg = std::move(h); }
  // Notes the reason but leaves waende as it is, so learnedWalls() goes on returning the same
  // edges until the test clears them.
  void clearLearnedWalls(const std::string& why) override { waendeGeleert.push_back(why); }
  std::set<Trelvani::Edge> learnedWalls() const override { return waende; }

  struct Kante {
    Trelvani::Edge edge;
    double y, overshoot;
  };
  struct Freigabe {
    Trelvani::Edge edge;
    double y;
    Trelvani::FocusPlacement placement;
  };
  // kernAktiv starts out true: the fake claims focus before any grant, and a test about a session
  // without focus must switch it off.
  bool gestartet = false, gestoppt = false, kernAktiv = true;
  std::optional<Trelvani::UUID> token;
  std::set<Trelvani::Edge> waende;
  std::vector<Kante> kanten;
  std::vector<Freigabe> freigaben;
  std::vector<std::uint8_t> erhalten;
  std::vector<bool> ueberMaster;
  std::vector<std::string> waendeGeleert;
  ErrorHandler fehler;
  SendHandler senden;
  AcquiredHandler erworben;
  LostHandler verloren;
  std::function<void()> masterWeg;
};

class FakeGeraet : public TrelvaniLeitung::ZwischenablageGeraet {
 public:
  void schreibe(const std::string& text, Fertig fertig) override {
    // Noted when the write is requested, so writes that later fail are listed too.
    geschrieben.push_back(text);
    offen.push_back(std::move(fertig));
  }
  // Completes the oldest pending write.
  void erledige(std::optional<TrelvaniLeitung::AblageFehler> fehler = std::nullopt) {
    // Needs a pending write, since front() of an empty list is undefined. The callback is taken
    // out of the list before it is called, so it may start another write without disturbing the
    // one being completed.
    auto f = std::move(offen.front());
    offen.erase(offen.begin());
    f(std::move(fehler));
  }
  std::vector<std::string> geschrieben;
  std::vector<Fertig> offen;
};

// Every packet in a byte stream.
inline std::vector<Trelvani::EventPacket> pakete(const Bytes& strom) {
  // A new framer for each call: an incomplete packet at the end of the bytes is not carried over
  // to the next one.
  Trelvani::PacketFramer framer;
  framer.append(strom);
  std::vector<Trelvani::EventPacket> r;
  while (auto roh = framer.nextPacket()) r.push_back(Trelvani::EventPacket::deserialize(*roh));
  return r;
}

inline Bytes strom(const std::vector<Trelvani::EventPacket>& liste) {
  Bytes r;
  for (const auto& p : liste) {
    const auto b = p.serialize();
    // Packets follow each other without a separator; each one's own framing is what lets pakete()
    // split them again.
    r.insert(r.end(), b.begin(), b.end());
  }
  return r;
}

}  // namespace SitzungsTest
