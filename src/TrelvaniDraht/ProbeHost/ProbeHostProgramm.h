#pragma once
// The host simulator's command line: switches, usage text and exit codes,
// and the entry that builds and starts the run.
//
// Exit codes: 0 help or a run that went as expected; 1 a run that did not,
// or a failed start; 64 a usage error.
#include <string>
#include <variant>
#include <vector>

#include "TrelvaniDraht/ProbeHost/ProbeHostProzess.h"

namespace TrelvaniDraht::ProbeHostProgramm {

// What the command line asks for when it does not start a run: the texts for
// standard output and standard error, and the exit code.
struct Ausgang {
  int code = 0;
  std::string aus;
  std::string fehler;
  bool operator==(const Ausgang&) const = default;
};

using Lesung = std::variant<ProbeHostProzess::Einstellung, Ausgang>;

const std::string& nutzung();
// `rechnername` is the computer's DNS host name; `datenVorgabe` the default
// data folder.
Lesung lies(const std::vector<std::string>& argumente, const std::string& rechnername, const std::string& datenVorgabe);

// Reads the arguments (without the program's name), starts the run and runs
// the main loop; returns only with a usage or start exit code, or 1 when the
// loop ever returns.
// The simulator's own log folder, beside its default data: never the
// client's, which the client prunes.
std::string protokollOrdner();

int lauf(const std::vector<std::string>& argumente);

}  // namespace TrelvaniDraht::ProbeHostProgramm
