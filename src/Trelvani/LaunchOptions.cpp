/*
 * Turns the process's argument list into a LaunchOptions value and, separately, reports switches
 * that are unknown or have no effect. The constructor tries each argument against the "--name="
 * table, then the table of bare names, then the few switches whose value is the next argument.
 * unrecognized judges by the public name lists instead of those tables, so a new switch needs an
 * entry in both. The entry point stores the arguments under a lock, and current() parses them once
 * and keeps that result.
 */
#include "Trelvani/LaunchOptions.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <mutex>
#include <set>

#include "Trelvani/Text/Unicode.h"

namespace Trelvani {

namespace {

// substr clamps to the length of s, so an s shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Anything but the four on words counts as off, an empty or misspelt value included:
// "--file-drag=maybe" switches off an option that is on by default.
bool isTruthy(std::string_view value) {
  const std::string v = Text::lowercased(value);
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

// False exactly for the off words.
bool notOff(std::string_view value) {
  // The counterpart to isTruthy for unclear values: "--tls=" and "--tls=maybe" both leave the
  // option on.
  const std::string v = Text::lowercased(value);
  return !(v == "0" || v == "false" || v == "no" || v == "off");
}

// Accepts one optional sign followed by digits only: "+5" gives 5 and "-3" gives -3, while "",
// "+", "5x" and " 5" give nothing.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // from_chars understands a minus but not a plus, so the text is rebuilt with only the minus
  // kept.
  const std::string normalised = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(normalised.data(), normalised.data() + normalised.size(), value);
  // Digits alone do not guarantee a result: a number beyond 64 bits ends here with nothing rather
  // than a clipped value.
  if (ec != std::errc() || end != normalised.data() + normalised.size()) return std::nullopt;
  return value;
}

using ValueSetter = std::function<void(LaunchOptions&, const std::string&)>;
using FlagSetter = std::function<void(LaunchOptions&)>;

// Each prefix ends in its only "=", so none can be the start of another and the order of rows does
// not matter: "--mcp=" never catches "--mcp-token=new". When a switch is repeated the later value
// replaces the earlier one, except for --trust-peer and --connect-wired, which collect all of
// theirs. The rows with an empty setter accept their value and drop it; debugOnlyFlags holds the
// reason reported for them.
const std::vector<std::pair<std::string_view, ValueSetter>>& valueSwitches() {
  using O = LaunchOptions;
  static const std::vector<std::pair<std::string_view, ValueSetter>> table = {
      {"--trust-peer=", [](O& o, const std::string& v) { o.trustPeers.push_back(v); }},
      {"--trust-file=", [](O& o, const std::string& v) { o.trustFile = v; }},
      {"--trust-forget=", [](O& o, const std::string& v) { o.trustForget = v; }},
      {"--trust-out=", [](O& o, const std::string& v) { o.trustOut = v; }},
      {"--pair-sas=", [](O&, const std::string&) {}},
      {"--hello-name=", [](O&, const std::string&) {}},
      {"--switch-drill=", [](O&, const std::string&) {}},
      {"--fleet-update=", [](O& o, const std::string& v) { o.fleetUpdate = isTruthy(v); }},
      {"--mcp-token=",
       [](O& o, const std::string& v) {
         // Only these three words ask for a rotation. Any other value, a misspelt one included,
         // falls back to show.
         const std::string l = Text::lowercased(v);
         o.mcpTokenCommand = (l == "new" || l == "rotate" || l == "neu") ? O::McpTokenMode::rotate : O::McpTokenMode::show;
       }},
      {"--mcp=", [](O& o, const std::string& v) { o.mcp = notOff(v); }},
      {"--fleet-wake=", [](O& o, const std::string& v) { o.fleetWake = notOff(v); }},
      {"--participation=", [](O& o, const std::string& v) { o.participation = notOff(v); }},
      {"--ruckel-notice=", [](O& o, const std::string& v) { o.ruckelNotice = isTruthy(v); }},
      {"--ruckel=", [](O& o, const std::string& v) { o.ruckel = notOff(v); }},
      {"--pairing=",
       [](O& o, const std::string& v) {
         // A shorter list than in notOff: "no" and "false" leave pairing on.
         const std::string l = Text::lowercased(v);
         o.pairingEnabled = !(l == "off" || l == "0");
       }},
      {"--identity-file=", [](O& o, const std::string& v) { o.identityFile = v; }},
      {"--require-trust=", [](O& o, const std::string& v) { o.requireTrust = notOff(v); }},
      {"--tls=", [](O& o, const std::string& v) { o.tls = notOff(v); }},
      {"--smoother=", [](O& o, const std::string& v) { o.smoother = v; }},
      {"--expect-clients=", [](O& o, const std::string& v) { o.expectClients = decimalInteger(v); }},
      {"--layout=", [](O& o, const std::string& v) { o.layout = v; }},
      {"--send-rate=", [](O& o, const std::string& v) { o.sendRate = v; }},
      {"--auto-focus=", [](O& o, const std::string& v) { o.autoFocus = v; }},
      {"--record-mouse=", [](O& o, const std::string& v) { o.recordMousePath = v; }},
      {"--replay-mouse=", [](O& o, const std::string& v) { o.replayMousePath = v; }},
      {"--transport=", [](O& o, const std::string& v) { o.transportRaw = v; }},
      {"--connect-wired=", [](O& o, const std::string& v) { o.connectWired.push_back(v); }},
      {"--restore-role=", [](O& o, const std::string& v) { o.restoreRole = isTruthy(v); }},
      {"--file-drag=", [](O& o, const std::string& v) { o.fileDrag = isTruthy(v); }},
      {"--file-drag-back=", [](O& o, const std::string& v) { o.fileDragBack = isTruthy(v); }},
      {"--file-drop-fan=", [](O& o, const std::string& v) { o.fileDropFan = isTruthy(v); }},
      {"--file-drop-probe=", [](O& o, const std::string& v) { o.fileDropProbe = isTruthy(v); }},
      {"--multi-display=",
       [](O& o, const std::string& v) {
         o.multiDisplay = notOff(v);
         // multiDisplay is true by default as well, so this second field is what tells a given
         // value from the default.
         o.multiDisplayExplicit = true;
       }},
      {"--diag-verbose=", [](O& o, const std::string& v) { o.diagVerbose = isTruthy(v); }},
      {"--link-hold=", [](O& o, const std::string& v) { o.linkHold = notOff(v); }},
      {"--debug-stall=", [](O& o, const std::string& v) { o.debugStall = isTruthy(v); }},
      {"--idle-net-pacing=", [](O& o, const std::string& v) { o.idleNetPacing = notOff(v); }},
      {"--scroll-listen-tap=", [](O& o, const std::string& v) { o.scrollListenTap = notOff(v); }},
      {"--edge-idle-park=", [](O& o, const std::string& v) { o.edgeIdlePark = notOff(v); }},
      {"--edge-event-check=", [](O& o, const std::string& v) { o.edgeEventCheck = notOff(v); }},
      {"--forward-zoom=", [](O& o, const std::string& v) { o.forwardZoom = notOff(v); }},
  };
  return table;
}

// Compared as whole arguments, after the value table has had its turn. "--tls" is matched here,
// while "--tls=0" has already been taken there.
const std::vector<std::pair<std::string_view, FlagSetter>>& bareSwitches() {
  using O = LaunchOptions;
  static const std::vector<std::pair<std::string_view, FlagSetter>> table = {
      {"--mcp-token", [](O& o) { o.mcpTokenCommand = O::McpTokenMode::show; }},
      {"--mcp", [](O& o) { o.mcp = true; }},
      {"--require-trust", [](O& o) { o.requireTrust = true; }},
      {"--tls", [](O& o) { o.tls = true; }},
      {"--diag-verbose", [](O& o) { o.diagVerbose = true; }},
      {"--trust-reset", [](O& o) { o.trustReset = true; }},
      {"--trust-list", [](O& o) { o.trustList = true; }},
      {"--trust-selftest", [](O& o) { o.trustSelfTest = true; }},
      {"--identity-show", [](O& o) { o.identityShow = true; }},
      {"--test-mode", [](O& o) { o.isTestMode = true; }},
      {"--connect-awdl", [](O& o) { o.connectAWDL = true; }},
      {"--open-setup", [](O& o) { o.openSetup = true; }},
      {"--track-jumps", [](O& o) { o.trackJumps = true; }},
      {"--edge-test", [](O& o) { o.edgeTest = true; }},
  };
  return table;
}

// Cuts at the first "=", so "--layout=a=b" gives "--layout"; an argument without one is returned
// whole. The result points into the argument and must not outlive it.
std::string_view nameOf(std::string_view argument) { return argument.substr(0, argument.find('=')); }

bool contains(const std::vector<std::string_view>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// A static inside a function is built on first use, so the lock is ready even if another file's
// static initialiser asks for it.
std::mutex& argumentsLock() {
  static std::mutex m;
  return m;
}

// Touch this only while holding argumentsLock(), as recordProcessArguments and processArguments
// do.
std::vector<std::string>& recordedArguments() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace

// Compares exactly, so callers lower the case first: "ZeroLag" itself matches nothing.
std::optional<LaunchOptions::SmootherMode> LaunchOptions::smootherModeFromRaw(std::string_view raw) {
  for (SmootherMode m : allSmootherModes)
    if (rawValue(m) == raw) return m;
  return std::nullopt;
}

LaunchOptions::LaunchOptions(const std::vector<std::string>& arguments) {
  // Entry 0 is the program path. An empty list runs no round and leaves every default in place.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    bool matched = false;
    for (const auto& [prefix, set] : valueSwitches()) {
      if (startsWith(arg, prefix)) {
        set(*this, arg.substr(prefix.size()));
        matched = true;
        break;
      }
    }
    if (matched) continue;
    for (const auto& [name, set] : bareSwitches()) {
      if (arg == name) {
        set(*this);
        matched = true;
        break;
      }
    }
    // Whatever neither table took is dropped silently here unless its value may follow as a
    // separate argument.
    if (matched || !contains(spaceSeparatedFlags(), arg)) continue;
    // A following argument that starts with "--" is read as the next switch, not as a value:
    // "--record-mouse --tls" leaves the path unset and still handles --tls.
    if (i + 1 < arguments.size() && !startsWith(arguments[i + 1], "--")) {
      // Advancing i uses up the value, so the loop does not go on to read it as an argument of its
      // own.
      const std::string& value = arguments[++i];
      if (arg == "--auto-focus") autoFocus = value;
      else if (arg == "--record-mouse") recordMousePath = value;
      else replayMousePath = value;
    }
  }
}

void LaunchOptions::recordProcessArguments(std::vector<std::string> arguments) {
  std::lock_guard<std::mutex> guard(argumentsLock());
  recordedArguments() = std::move(arguments);
}

std::vector<std::string> LaunchOptions::processArguments() {
  std::lock_guard<std::mutex> guard(argumentsLock());
  // Returns a copy made under the lock, so the caller can read it while another thread records a
  // new list.
  return recordedArguments();
}

LaunchOptions LaunchOptions::current() {
  // The language runs this initialiser once even when several threads arrive together. Arguments
  // recorded later still show in processArguments() but no longer change these options.
  static const LaunchOptions options(processArguments());
  return options;
}

// trustOut is not counted: on its own it does not make a trust command.
bool LaunchOptions::hasTrustCommand() const {
  return !trustPeers.empty() || trustFile || trustForget || trustReset || trustList || trustSelfTest || identityShow;
}

// A wired choice wins from either switch, so "--transport=awdl --connect-wired=h" is wired. Any
// other given text forces awdl. With neither switch nothing is returned, which lets a caller tell
// a forced awdl from the default that transport() fills in.
std::optional<TransportMode> LaunchOptions::forcedTransport() const {
  if (transportRaw && transportModeFromArgument(*transportRaw) == TransportMode::wired) return TransportMode::wired;
  if (!connectWired.empty()) return TransportMode::wired;
  if (transportRaw) return TransportMode::awdl;
  return std::nullopt;
}

// An unknown word gives nothing, just like a missing switch, so smootherSource() then says
// "default" although the text was given.
std::optional<LaunchOptions::SmootherMode> LaunchOptions::explicitSmoother() const {
  if (!smoother) return std::nullopt;
  return smootherModeFromRaw(Text::lowercased(*smoother));
}

// Only "direct", in any case, leaves zeroLag; an unknown word has no effect on the mode.
LaunchOptions::SmootherMode LaunchOptions::smootherMode() const {
  return smoother && Text::lowercased(*smoother) == "direct" ? SmootherMode::direct : SmootherMode::zeroLag;
}

// Names valid without a value. Switches that work both ways, such as --tls, stand here and in
// valueFlags; unrecognized accepts a name found in either.
const std::vector<std::string_view>& LaunchOptions::booleanFlags() {
  static const std::vector<std::string_view> list = {
      "--test-mode",    "--connect-awdl",  "--open-setup",      "--track-jumps",   "--edge-test",
      "--require-trust", "--tls",          "--trust-reset",     "--trust-list",    "--trust-selftest",
      "--identity-show", "--diag-verbose", "--mcp-token",       "--mcp"};
  return list;
}

const std::vector<std::string_view>& LaunchOptions::valueFlags() {
  static const std::vector<std::string_view> list = {
      "--expect-clients", "--layout",          "--smoother",        "--send-rate",       "--trust-peer",
      "--trust-file",     "--trust-forget",    "--trust-out",       "--identity-file",   "--require-trust",
      "--tls",            "--auto-focus",      "--record-mouse",    "--replay-mouse",    "--transport",
      "--connect-wired",  "--pair-sas",        "--pairing",         "--restore-role",    "--multi-display",
      "--hello-name",     "--file-drag",       "--file-drag-back",  "--file-drop-fan",   "--file-drop-probe",
      "--forward-zoom",   "--edge-idle-park",  "--edge-event-check", "--idle-net-pacing", "--diag-verbose",
      "--switch-drill",   "--fleet-update",    "--fleet-wake",      "--ruckel",          "--ruckel-notice",
      "--participation",  "--mcp",             "--mcp-token"};
  return list;
}

// Read by the constructor to fetch the value and by unrecognized to pass over it.
const std::vector<std::string_view>& LaunchOptions::spaceSeparatedFlags() {
  static const std::vector<std::string_view> list = {"--auto-focus", "--record-mouse", "--replay-mouse"};
  return list;
}

// The German reasons are passed on unchanged by ineffective. The names stand without "=", since
// they are looked up among names cut by nameOf.
const std::vector<std::pair<std::string_view, std::string_view>>& LaunchOptions::debugOnlyFlags() {
  static const std::vector<std::pair<std::string_view, std::string_view>> list = {
      {"--pair-sas", "nur in Debug-Builds \u00FCbersetzt \u2014 dieses Binary koppelt nicht kopflos"},
      {"--identity-file",
       "nur in Debug-Builds \u00FCbersetzt \u2014 die Identit\u00E4t kommt aus dem Schl\u00FCsselbund, nicht aus dem Seed"},
      {"--hello-name", "nur in Debug-Builds \u00FCbersetzt \u2014 das Hello tr\u00E4gt den eigenen Namen"},
      {"--switch-drill", "nur in Debug-Builds \u00FCbersetzt \u2014 keine Wechsel nach Zeitplan"},
  };
  return list;
}

// Returns the names without their values, in the order given and with repeats: "--foo=1 --foo=2"
// yields "--foo" twice.
std::vector<std::string> LaunchOptions::unrecognized(const std::vector<std::string>& arguments) {
  std::vector<std::string> result;
  bool skip = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (skip) {
      skip = false;
      continue;
    }
    // Plain words are not reported, only arguments that look like switches.
    if (!startsWith(arg, "--")) continue;
    const std::string_view name = nameOf(arg);
    if (!contains(booleanFlags(), name) && !contains(valueFlags(), name)) {
      result.emplace_back(name);
    } else if (contains(spaceSeparatedFlags(), name) && arg.find('=') == std::string::npos) {
      // With "=" the value sits in the same argument, so "--auto-focus=x" skips nothing.
      skip = true;
    }
  }
  return result;
}

// Looks at the names for switches whose mere presence matters and at a fresh parse for those
// judged by value. The debug state is a parameter, so either kind of build can be asked about.
std::vector<LaunchOptions::Ineffective> LaunchOptions::ineffective(const std::vector<std::string>& arguments,
                                                                     bool debugBuild) {
  // The transparent std::less<> lets find take a string_view without building a string for each
  // lookup.
  std::set<std::string, std::less<>> given;
  for (std::size_t i = 1; i < arguments.size(); ++i) given.emplace(nameOf(arguments[i]));
  auto has = [&given](std::string_view name) { return given.find(name) != given.end(); };
  const std::string unknownValue = "unbekannter Wert \u201E";
  const std::string allowed = "\u201C \u2014 erlaubt ist ";

  std::vector<Ineffective> out;
  if (has("--test-local-input-at"))
    out.push_back({"--test-local-input-at", "entfernt (E18) \u2014 es gibt keinen Testeingang mehr"});
  if (has("--edge-test") && !has("--replay-mouse"))
    out.push_back({"--edge-test", "wirkt nur zusammen mit --replay-mouse"});
  // Parsed with the same constructor, so the checks below judge the value that really took hold,
  // which for a repeated switch is the last one.
  const LaunchOptions parsed(arguments);
  if (parsed.smoother) {
    // Lowered for the comparison only; the message quotes the text as it was typed.
    const std::string lower = Text::lowercased(*parsed.smoother);
    if (lower != "zerolag" && lower != "direct") {
      std::string modes;
      // Builds "zerolag|direct" from the list of modes, so the hint follows when a mode is added,
      // unlike the comparison above.
      for (SmootherMode m : allSmootherModes) modes += (modes.empty() ? "" : "|") + std::string(rawValue(m));
      out.push_back({"--smoother", unknownValue + *parsed.smoother + allowed + modes + "; es bleibt bei zerolag"});
    }
  }
  if (parsed.transportRaw) {
    const std::string lower = Text::lowercased(*parsed.transportRaw);
    if (lower != "awdl" && lower != "wired")
      out.push_back({"--transport", unknownValue + *parsed.transportRaw + allowed + "awdl|wired"});
    if (has("--connect-wired") && lower == "awdl")
      out.push_back({"--transport=awdl", "wird von --connect-wired \u00FCberstimmt (Kabelmodus)"});
    // Checks the parsed hosts, not the name, because wired needs an actual entry to find a peer.
    if (lower == "wired" && parsed.connectWired.empty())
      out.push_back({"--transport=wired",
                     "ohne --connect-wired=<host> wird kein Peer gefunden (Discovery \u00FCber Kabel fehlt, E-2)"});
  }
  // These are reported for being present at all, whatever value they carry.
  if (!debugBuild)
    for (const auto& [flag, why] : debugOnlyFlags())
      if (has(flag)) out.push_back({std::string(flag), std::string(why)});
  return out;
}

}  // namespace Trelvani
