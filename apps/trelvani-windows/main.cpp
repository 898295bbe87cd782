// The client's entry point. For now it opens the diagnostic log (the first
// line is "log.open") and ends; the real start-up comes with the entry point.
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace {
int run() {
  Trelvani::DiagLog::setRole("client");
  Trelvani::DiagLog::shared();
  TrelvaniLeitung::Protokoll::leeren();
  return 0;
}
}  // namespace

#if defined(_WIN32)
// Linked with -municode: the wide entry point, arguments as UTF-16.
int wmain(int, wchar_t**) { return run(); }
#else
int main() { return run(); }
#endif
