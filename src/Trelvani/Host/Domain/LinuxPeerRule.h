/*
 * Gathers the rules by which the host treats a peer according to its platform, as stateless static
 * functions of which the short ones are defined here. Abilities carries what a peer supports into
 * the clipboard and wallpaper checks.
 */
#pragma once
// Everything that differs for a peer that is not a Mac (a Linux or Windows
// machine running the client role): hand-over, fleet updates, feature
// abilities, menu and tile tags, pairing and removal texts, and the marking
// of its diagnostic events. Pure functions and one value type.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Host/Fleet/FleetUpdateRules.h"
#include "Trelvani/Domain/PeerPlatform.h"

namespace Trelvani {

struct LinuxPeerRule {
  struct Abilities {
    bool clipboard = false;
    bool wallpapers = false;

    // A missing answer counts as not supported. The braces fill the fields by position and both
    // are bool, so swapping the fields above would exchange them without an error.
    static Abilities fromOptional(std::optional<bool> supportsClipboard, std::optional<bool> supportsWallpapers) {
      return {supportsClipboard.value_or(false), supportsWallpapers.value_or(false)};
    }
    static Abilities none() { return {}; }
    bool operator==(const Abilities&) const = default;
  };

  static bool canBecomeHost(PeerPlatform platform) { return platform == PeerPlatform::mac; }
  static std::vector<std::string> handoverCandidates(const std::vector<std::pair<std::string, PeerPlatform>>& peers);
  static std::optional<std::string> handoverRefusal(const std::string& target, PeerPlatform platform);
  static std::optional<std::string> reportRejection(bool viaTCP, bool connected, bool authenticated, bool hasPin);
  static bool fleetOfferApplies(const std::vector<PeerPlatform>& platforms);
  static FleetUpdateRules::ClientState fleetOfferState(PeerPlatform platform, std::optional<int> capableBuild,
                                                       int targetBuild);
  static std::optional<std::string> fleetRowText(PeerPlatform platform);
  static std::vector<DiagEvent> buildEvents(std::vector<DiagEvent> events, PeerPlatform platform);
  // The abilities matter for Linux and Windows only; a Mac receives the clipboard even with
  // Abilities::none().
  static bool receivesClipboard(PeerPlatform platform, Abilities abilities) {
    return platform == PeerPlatform::mac || abilities.clipboard;
  }
  static bool receivesWallpapers(PeerPlatform platform, Abilities abilities) {
    return platform == PeerPlatform::mac || abilities.wallpapers;
  }
  // True only at the change from unsupported to supported: false then true pushes, true then true
  // does not, so a repeated report causes no second push.
  static bool shouldPushWallpapers(PeerPlatform platform, Abilities was, Abilities now) {
    return platform != PeerPlatform::mac && !was.wallpapers && now.wallpapers;
  }
  // With an empty book nobody waits; otherwise a peer waits until it has authenticated or was
  // settled without proof.
  static bool mustWaitForLogin(bool bookIsEmpty, bool authenticated, bool settledWithoutProof) {
    return !bookIsEmpty && !authenticated && !settledWithoutProof;
  }
  // Both are needed: nothing is delivered that was not held back, nor to a peer that has gone in
  // the meantime.
  static bool shouldDeliverAfterLogin(bool heldBack, bool connected) { return heldBack && connected; }
  static std::string listed(const std::string& name, PeerPlatform platform);
  static std::string tagged(const std::string& text, PeerPlatform platform);
  static std::optional<std::string> tileLine(const std::optional<std::string>& status,
                                             const std::vector<std::string>& details, PeerPlatform platform);
  static std::optional<std::string> removeTileToolTip(PeerPlatform platform);
  static std::optional<std::string> renewUnknownHostText(PeerPlatform platform);
  static std::string pairingReadiness(std::optional<PeerPlatform> platform);
};

}  // namespace Trelvani
