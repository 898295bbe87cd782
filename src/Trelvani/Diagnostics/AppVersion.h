#pragma once
// The process-wide version label. The start-up sets both texts once, before
// other threads run; "?" until then.
#include <string>

namespace Trelvani::AppVersion {

// `short` in the protocol's terms; a keyword in C++.
const std::string& shortVersion();
const std::string& build();
void setShortVersion(std::string value);
void setBuild(std::string value);
// "<short> (<build>)"
std::string display();

}  // namespace Trelvani::AppVersion
