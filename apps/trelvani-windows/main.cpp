// The client's entry point. For now it opens the diagnostic log (the first
// line is "log.open") and ends; the real start-up comes with the entry point.
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

int main() {
  Trelvani::DiagLog::setRole("client");
  Trelvani::DiagLog::shared();
  TrelvaniLeitung::Protokoll::leeren();
  return 0;
}
