#include "Trelvani/Runtime/ThreadName.h"

#include <Win32.h>

#include "Trelvani/Text/Utf8.h"

namespace Trelvani::ThreadName {
namespace {
thread_local std::string fullNameOfThread;
constexpr std::size_t kKernelLimit = 15;
}  // namespace

std::string kernelForm(std::string_view fullName) {
  return std::string(Text::prefixAtBoundary(fullName, kKernelLimit));
}

void set(std::string_view fullName) {
  fullNameOfThread = std::string(fullName);
  SetThreadDescription(GetCurrentThread(), Text::wide(kernelForm(fullName)).c_str());
}

const std::string& current() { return fullNameOfThread; }

}  // namespace Trelvani::ThreadName
