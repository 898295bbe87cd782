#pragma once
// Periodic diagnostics come at most once a minute unless verbose
// diagnostics were asked for.
namespace Trelvani::DiagCadence {

inline constexpr double quietPeriod = 60.0;

// The launch options' diagVerbose, read at each call.
bool verbose();
double period(double normal, bool verbose);
inline double period(double normal) { return period(normal, verbose()); }

}  // namespace Trelvani::DiagCadence
