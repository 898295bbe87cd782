#pragma once
// The shared core's process-wide launch options: switches of the host
// edition, parsed once from the process's argument list. Parsing never fails;
// what it does not know it ignores. The reports of unknown and ineffective
// switches are separate and carry German reasons.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Trelvani/Network/TransportMode.h"

namespace Trelvani {

struct LaunchOptions {
  enum class McpTokenMode { show, rotate };
  enum class SmootherMode { zeroLag, direct };
  static constexpr std::array<SmootherMode, 2> allSmootherModes = {SmootherMode::zeroLag, SmootherMode::direct};
  static std::string_view rawValue(SmootherMode mode) { return mode == SmootherMode::zeroLag ? "zerolag" : "direct"; }
  static std::optional<SmootherMode> smootherModeFromRaw(std::string_view raw);

  std::vector<std::string> trustPeers;
  std::optional<std::string> trustFile;
  std::optional<std::string> trustForget;
  bool trustReset = false;
  bool trustList = false;
  bool trustSelfTest = false;
  std::optional<std::string> trustOut;
  bool requireTrust = true;
  bool tls = true;
  std::optional<std::string> pairSAS;
  std::optional<std::string> helloName;
  std::optional<std::string> switchDrill;
  std::optional<bool> fleetUpdate;
  bool fleetWake = true;
  bool participation = true;
  bool ruckel = true;
  bool ruckelNotice = false;
  std::optional<bool> mcp;
  std::optional<McpTokenMode> mcpTokenCommand;
  bool pairingEnabled = true;
  std::optional<std::string> identityFile;
  bool identityShow = false;
  std::optional<std::string> smoother;
  bool isTestMode = false;
  bool connectAWDL = false;
  bool restoreRole = true;
  std::optional<std::int64_t> expectClients;
  std::optional<std::string> layout;
  std::optional<std::string> autoFocus;
  std::optional<std::string> sendRate;
  bool openSetup = false;
  bool multiDisplay = true;
  bool multiDisplayExplicit = false;
  bool fileDrag = true;
  bool fileDragBack = true;
  bool fileDropFan = true;
  bool fileDropProbe = true;
  bool edgeIdlePark = true;
  bool edgeEventCheck = true;
  bool scrollListenTap = true;
  bool idleNetPacing = true;
  bool linkHold = true;
  bool debugStall = false;
  bool diagVerbose = false;
  std::optional<bool> forwardZoom;
  std::optional<std::string> transportRaw;
  std::vector<std::string> connectWired;
  bool trackJumps = false;
  bool edgeTest = false;
  std::optional<std::string> recordMousePath;
  std::optional<std::string> replayMousePath;

  LaunchOptions() = default;
  // The whole argument list, program path first.
  explicit LaunchOptions(const std::vector<std::string>& arguments);

  bool operator==(const LaunchOptions&) const = default;

  // Worked out from processArguments() on first use, fixed afterwards.
  static LaunchOptions current();
  // The process's argument list as the entry point recorded it (empty until
  // then). Must be recorded before the first use of current().
  static void recordProcessArguments(std::vector<std::string> arguments);
  static std::vector<std::string> processArguments();

  bool hasTrustCommand() const;
  std::optional<TransportMode> forcedTransport() const;
  TransportMode transport() const { return forcedTransport().value_or(TransportMode::awdl); }
  std::optional<SmootherMode> explicitSmoother() const;
  SmootherMode smootherMode() const;
  std::string_view smootherSource() const { return explicitSmoother() ? "flag" : "default"; }
  bool usesTickSender() const { return sendRate && *sendRate == "tick"; }

  static const std::vector<std::string_view>& booleanFlags();
  static const std::vector<std::string_view>& valueFlags();
  static const std::vector<std::string_view>& spaceSeparatedFlags();
  static const std::vector<std::pair<std::string_view, std::string_view>>& debugOnlyFlags();
  static constexpr bool isDebugBuild = false;

  struct Ineffective {
    std::string flag;
    std::string why;
    bool operator==(const Ineffective&) const = default;
  };
  static std::vector<std::string> unrecognized(const std::vector<std::string>& arguments);
  static std::vector<std::string> unrecognizedFlags() { return unrecognized(processArguments()); }
  static std::vector<Ineffective> ineffective(const std::vector<std::string>& arguments, bool debugBuild);
  static std::vector<Ineffective> ineffectiveFlags() { return ineffective(processArguments(), isDebugBuild); }
};

}  // namespace Trelvani
