#pragma once
// Whether a device id that a host sends denotes this machine: ids are derived
// from a name or address with a transport suffix ("-lan", "-awdl",
// "-bluetooth").
#include <string>
#include <vector>

#include "Trelvani/Domain/UUID.h"

namespace Trelvani::PeerIdentity {

// This machine's interface addresses as numeric text, without IPv6 zones, in
// first-seen order without duplicates; empty when the list cannot be read.
std::vector<std::string> localAddresses();

bool isSelf(const UUID& target, const UUID& deviceId, const std::string& hostname,
            const std::vector<std::string>& ownAddresses, const std::vector<std::string>& additionalNames = {});

}  // namespace Trelvani::PeerIdentity
