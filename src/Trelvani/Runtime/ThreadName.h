#pragma once
// Thread names: the full name for logs, the kernel gets at most 15 bytes
// (cut on a UTF-8 character boundary).
#include <string>
#include <string_view>

namespace Trelvani::ThreadName {

void set(std::string_view fullName);
// The full name given to set() on this thread, or "" if none.
std::string current();
// The name as the kernel keeps it.
std::string kernelForm(std::string_view fullName);

}  // namespace Trelvani::ThreadName
