// The host simulator's entry point: plays the host against a client over the
// real protocols. See TrelvaniDraht/ProbeHost/ProbeHostProgramm.h.
#include <string>
#include <vector>

#include "Trelvani/Text/Utf8.h"
#include "TrelvaniDraht/ProbeHost/ProbeHostProgramm.h"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> argumente;
  for (int i = 1; i < argc; ++i) argumente.push_back(Trelvani::Text::utf8(argv[i]));
  return TrelvaniDraht::ProbeHostProgramm::lauf(argumente);
}
#else
int main(int argc, char** argv) {
  return TrelvaniDraht::ProbeHostProgramm::lauf(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
