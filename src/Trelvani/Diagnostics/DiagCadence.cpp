/*
 * Stretches a period to at least 60 seconds unless verbose: 10 becomes 60, 300 stays 300.
 */
#include "Trelvani/Diagnostics/DiagCadence.h"

#include <algorithm>

#include "Trelvani/LaunchOptions.h"

namespace Trelvani::DiagCadence {

bool verbose() { return LaunchOptions::current().diagVerbose; }

double period(double normal, bool verbose) { return verbose ? normal : std::max(normal, quietPeriod); }

}  // namespace Trelvani::DiagCadence
