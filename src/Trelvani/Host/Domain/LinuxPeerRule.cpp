/*
 * Decides and words what the host does and shows for a peer by its platform. Mac peers mostly pass
 * through unchanged or yield no text, while Linux and Windows peers get a tag, a refusal or a hint
 * in German. The functions share no state, only the tag helper, which they call after the Mac case
 * has been dealt with.
 */
#include "Trelvani/Host/Domain/LinuxPeerRule.h"

#include <algorithm>

namespace Trelvani {
namespace {

// Any value but windows reads as Linux, mac included, so a caller must handle mac before asking.
const char* tag(PeerPlatform p) { return p == PeerPlatform::windows ? "Windows" : "Linux"; }

}  // namespace

std::vector<std::string> LinuxPeerRule::handoverCandidates(
    const std::vector<std::pair<std::string, PeerPlatform>>& peers) {
  std::vector<std::string> out;
  for (const auto& [name, platform] : peers)
    if (platform == PeerPlatform::mac) out.push_back(name);
  // The byte-wise sort makes the list independent of the peers' order; "Studio" comes before "air"
  // because capitals sort first.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> LinuxPeerRule::handoverRefusal(const std::string& target, PeerPlatform platform) {
  if (platform == PeerPlatform::mac) return std::nullopt;
  return "\u201E" + target + "\u201C ist ein " + tag(platform) + "-Rechner und kann nicht steuern.";
}

// The first failed check names the reason, so a peer on TCP that is not authenticated gives
// "unverified" even if it also has no pin. No value means there is no objection.
std::optional<std::string> LinuxPeerRule::reportRejection(bool viaTCP, bool connected, bool authenticated, bool hasPin) {
  if (!viaTCP) return "udp";
  if (!(connected && authenticated)) return "unverified";
  if (!hasPin) return "no-pin";
  return std::nullopt;
}

bool LinuxPeerRule::fleetOfferApplies(const std::vector<PeerPlatform>& platforms) {
  return std::find(platforms.begin(), platforms.end(), PeerPlatform::mac) != platforms.end();
}

FleetUpdateRules::ClientState LinuxPeerRule::fleetOfferState(PeerPlatform platform, std::optional<int> capableBuild,
                                                             int targetBuild) {
  using S = FleetUpdateRules::ClientState;
  // A Mac without a known build counts as incapable, not as pending. With target 120, build 119 is
  // pending and 120 or 121 is done.
  if (platform != PeerPlatform::mac || !capableBuild) return S::incapable;
  return *capableBuild >= targetBuild ? S::done : S::pending;
}

std::optional<std::string> LinuxPeerRule::fleetRowText(PeerPlatform platform) {
  switch (platform) {
    case PeerPlatform::mac: return std::nullopt;
    case PeerPlatform::linux: return "aktualisiert sich über seine Paketverwaltung";
    case PeerPlatform::windows: return "aktualisiert sich über sein Installationsprogramm";
  }
  return std::nullopt;
}

std::vector<DiagEvent> LinuxPeerRule::buildEvents(std::vector<DiagEvent> events, PeerPlatform platform) {
  if (platform == PeerPlatform::mac) return events;
  std::vector<DiagEvent> out;
  // The list is the function's own copy, so kept events can be edited and moved out. The mismatch
  // event is dropped, hello2.build events gain the platform, and the order stays.
  for (auto& e : events) {
    if (e.code == "fleet.buildmismatch") continue;
    if (e.code == "hello2.build") e.fields["platform"] = std::string(rawValue(platform));
    out.push_back(std::move(e));
  }
  return out;
}

std::string LinuxPeerRule::listed(const std::string& name, PeerPlatform platform) {
  if (platform == PeerPlatform::mac) return name;
  return name + " (" + tag(platform) + ")";
}

std::string LinuxPeerRule::tagged(const std::string& text, PeerPlatform platform) {
  if (platform == PeerPlatform::mac) return text;
  // Without this an empty text would give a tag with a separator in front.
  if (text.empty()) return tag(platform);
  return text + " \u00B7 " + tag(platform);
}

std::optional<std::string> LinuxPeerRule::tileLine(const std::optional<std::string>& status,
                                                   const std::vector<std::string>& details, PeerPlatform platform) {
  // The order is status, tag, details: "online", linux and {"2 Displays"} give "online · Linux · 2
  // Displays". A Mac with neither status nor details gives no line.
  std::vector<std::string> parts;
  if (status) parts.push_back(*status);
  if (platform != PeerPlatform::mac) parts.push_back(tag(platform));
  parts.insert(parts.end(), details.begin(), details.end());
  if (parts.empty()) return std::nullopt;
  std::string out = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) out += " \u00B7 " + parts[i];
  return out;
}

std::optional<std::string> LinuxPeerRule::removeTileToolTip(PeerPlatform platform) {
  if (platform == PeerPlatform::mac) return std::nullopt;
  // The first literal is made a std::string because two character pointers cannot be added.
  return std::string("Aus der Anordnung entfernen. Meldet sich dieser ") + tag(platform) +
         "-Rechner wieder, bekommt er einen neuen Platz.";
}

std::optional<std::string> LinuxPeerRule::renewUnknownHostText(PeerPlatform platform) {
  switch (platform) {
    case PeerPlatform::mac: return std::nullopt;
    case PeerPlatform::linux:
      return "Kennt diesen Mac nicht mehr. Lass Trelvani dort Kopplungen annehmen und erneuere hier die Kopplung.";
    case PeerPlatform::windows:
      return "Kennt diesen Mac nicht mehr. Öffne dort das Fenster \u201EEinrichtung\u201C von Trelvani, lass es offen "
             "und erneuere hier die Kopplung.";
  }
  return std::nullopt;
}

std::string LinuxPeerRule::pairingReadiness(std::optional<PeerPlatform> platform) {
  if (platform == PeerPlatform::linux) return "Koppeln geht, solange Trelvani dort Kopplungen annimmt.";
  if (platform == PeerPlatform::windows)
    return "Koppeln geht, solange dort das Fenster \u201EEinrichtung\u201C offen ist.";
  // Reached for a Mac and for an unknown platform, so the text names both ways.
  return "Koppeln geht, solange dort das Fenster \u201EEinrichtung\u201C offen ist, an einem Mac mit "
         "\u201EGesteuert werden\u201C.";
}

}  // namespace Trelvani
