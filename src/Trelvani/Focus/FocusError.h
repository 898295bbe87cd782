#pragma once
// The errors of the focus protocol, each with its text for the log.
#include <string>
#include <variant>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Domain/UUID.h"

namespace Trelvani {

struct FocusError {
  struct InvalidState { std::string text; };
  struct TokenMismatch { UUID expected, got; };
  struct TokenExpired { UUID token; };
  // Carries the underlying error's own description.
  struct NetworkError { std::string description; };
  struct Timeout { std::string text; };
  struct ClientFailure { UUID device; };
  struct InvalidMessage { std::string text; };
  struct DeviceNotFound { UUID device; };
  struct NoNeighborDevice { Edge edge; };
  struct MasterFailure {};

  using Value = std::variant<InvalidState, TokenMismatch, TokenExpired, NetworkError, Timeout, ClientFailure,
                             InvalidMessage, DeviceNotFound, NoNeighborDevice, MasterFailure>;
  Value value;

  template <typename T>
  FocusError(T v) : value(std::move(v)) {}  // NOLINT: every case converts to the error

  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }

  std::string errorDescription() const;
};

}  // namespace Trelvani
