#pragma once
// The structured event log of the shared and Windows modules: every event
// goes to the diagnostic log file, to an optional in-process listener and,
// with mirroring on, as one line to standard error. File and mirror share
// the log's coalescing: the same lines, the same "log.coalesced" summaries.
#include <cstdint>
#include <functional>
#include <string>

#include "Trelvani/Diagnostics/DiagLog.h"

namespace TrelvaniLeitung::Protokoll {

using Felder = Trelvani::Fields;
using Mitleser = std::function<void(const std::string& name, const Felder& felder)>;

// Any thread; never blocks on the disk, never fails. Callers never pass a key
// or a typed character.
void ereignis(const std::string& name, const Felder& felder = {});

bool spiegeln();
void setzeSpiegeln(bool an);
// Replaces the listener (empty function: none). It runs outside the lock on
// the logging thread and may log itself.
void setze(Mitleser mitleser);
// Waits until the log file has written every event queued so far.
void leeren();

// How values are written into the fields.
// A flag as "1" or "0".
std::string bit(bool b);
// A whole number in decimal.
std::string zahl(std::int64_t n);
// One number through a printf pattern such as "%.1f".
std::string format(const char* muster, double wert);
// A packet type or one byte of bits as "0x%02X".
std::string typText(std::uint8_t typ);

// The mirror line: name, blank, key=value pairs in key order separated by
// blanks, line feed. Values are escaped as in the file; one that holds a
// blank or a double quote is written in double quotes, a quote inside as
// "\x22".
std::string spiegelzeile(const std::string& name, const Felder& felder);

}  // namespace TrelvaniLeitung::Protokoll
