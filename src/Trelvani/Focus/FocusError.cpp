/*
 * Turns a focus error into one line of text, with the case's own details such as tokens, device or
 * edge appended where it has them.
 */
#include "Trelvani/Focus/FocusError.h"
#include "Trelvani/Runtime/Overloaded.h"

namespace Trelvani {

// There is one lambda for each case, so a case added to the variant without one here does not
// compile. std::visit also needs the same return type from all of them, hence the explicit
// std::string around the plain literal.
std::string FocusError::errorDescription() const {
  return std::visit(
      Overloaded{
          [](const InvalidState& e) { return "Invalid state: " + e.text; },
          [](const TokenMismatch& e) { return "Token mismatch: expected " + e.expected.text() + ", got " + e.got.text(); },
          [](const TokenExpired& e) { return "Token expired: " + e.token.text(); },
          [](const NetworkError& e) { return "Network error: " + e.description; },
          [](const Timeout& e) { return "Timeout: " + e.text; },
          [](const ClientFailure& e) { return "Client heartbeat timeout: " + e.device.text(); },
          [](const InvalidMessage& e) { return "Invalid message: " + e.text; },
          [](const DeviceNotFound& e) { return "Device not found: " + e.device.text(); },
          [](const NoNeighborDevice& e) { return "No neighbor device at edge: " + std::string(description(e.edge)); },
          [](const MasterFailure&) { return std::string("Master heartbeat timeout - activating Safe Mode"); },
      },
      value);
}

}  // namespace Trelvani
