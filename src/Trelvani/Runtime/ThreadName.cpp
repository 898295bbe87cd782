/*
 * Keeps each thread's full name in a thread-local buffer that current() reads back, and gives
 * Windows a shortened wide-character copy.
 */
#include "Trelvani/Runtime/ThreadName.h"

#include <Win32.h>

#include "Trelvani/Text/Utf8.h"

namespace Trelvani::ThreadName {
namespace {
// Trivially destructible: thread-exit destructors are not safe on every runtime.
thread_local char fullNameOfThread[128] = {};
constexpr std::size_t kKernelLimit = 15;
}  // namespace

std::string kernelForm(std::string_view fullName) {
  return std::string(Text::prefixAtBoundary(fullName, kKernelLimit));
}

void set(std::string_view fullName) {
  // One of the 128 bytes is reserved for the terminator, so at most 127 bytes of the name are
  // kept.
  const std::string_view kept = Text::prefixAtBoundary(fullName, sizeof fullNameOfThread - 1);
  kept.copy(fullNameOfThread, kept.size());
  fullNameOfThread[kept.size()] = '\0';
  SetThreadDescription(GetCurrentThread(), Text::wide(kernelForm(fullName)).c_str());
}

std::string current() { return fullNameOfThread; }

}  // namespace Trelvani::ThreadName
