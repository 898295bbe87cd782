#pragma once
// One event of the host's input stream, with the stream type code of the
// packet that carries it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Domain/EventFlags.h"
#include "Trelvani/Domain/MouseButton.h"
#include "Trelvani/Protocol/EventPacket.h"

namespace Trelvani {

struct InputEvent {
  struct MouseMove {
    float x = 0, y = 0;
    std::uint64_t timestamp = 0;
    friend bool operator==(const MouseMove&, const MouseMove&) = default;
  };
  // Down, up and drag share a layout; the tag keeps them apart.
  template <int Tag>
  struct ButtonEvent {
    MouseButton button = MouseButton::left;
    float x = 0, y = 0;
    std::uint64_t timestamp = 0;
    friend bool operator==(const ButtonEvent&, const ButtonEvent&) = default;
  };
  using MouseDown = ButtonEvent<0>;
  using MouseUp = ButtonEvent<1>;
  using MouseDrag = ButtonEvent<2>;
  struct Scroll {
    std::int16_t deltaX = 0, deltaY = 0;
    std::uint64_t timestamp = 0;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  template <int Tag>
  struct KeyEvent {
    std::uint16_t keyCode = 0;
    EventFlags flags;
    // Present (also when empty) when the sender supplied the key's text.
    std::optional<std::string> character;
    std::uint64_t timestamp = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
  };
  using KeyDown = KeyEvent<0>;
  using KeyUp = KeyEvent<1>;
  struct FlagsChanged {
    EventFlags flags;
    std::uint64_t timestamp = 0;
    friend bool operator==(const FlagsChanged&, const FlagsChanged&) = default;
  };
  struct SystemKey {
    std::uint8_t key = 0;
    bool down = false;
    bool isRepeat = false;
    EventFlags flags;
    std::uint64_t timestamp = 0;
    friend bool operator==(const SystemKey&, const SystemKey&) = default;
  };
  struct ZoomGesture {
    std::vector<std::uint8_t> data;
    std::uint64_t timestamp = 0;
    friend bool operator==(const ZoomGesture&, const ZoomGesture&) = default;
  };
  struct Ping {
    friend bool operator==(const Ping&, const Ping&) = default;
  };
  struct Pong {
    friend bool operator==(const Pong&, const Pong&) = default;
  };
  struct TransferFocus {
    Edge edge = Edge::left;
    float mouseY = 0;
    friend bool operator==(const TransferFocus&, const TransferFocus&) = default;
  };
  // A control packet carried as an event.
  struct FocusProtocol {
    EventPacket packet;
    friend bool operator==(const FocusProtocol&, const FocusProtocol&) = default;
  };

  // The alternatives in the protocol's case order (the index feeds the hash).
  using Value = std::variant<MouseMove, MouseDown, MouseUp, MouseDrag, Scroll, KeyDown, KeyUp, FlagsChanged,
                             SystemKey, ZoomGesture, Ping, Pong, TransferFocus, FocusProtocol>;
  Value value;

  template <typename T>
  InputEvent(T v) : value(std::move(v)) {}  // NOLINT: every case converts to an event

  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }

  std::uint8_t typeID() const;
  std::uint64_t timestamp() const;
  bool isMouseEvent() const;
  bool isKeyboardEvent() const;

  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// {"<case>": {payload}}. Reading throws DecodingError.
nlohmann::json toJson(const InputEvent& event);
InputEvent inputEventFromJson(const nlohmann::json& json);

// Saturating conversion to a signed 16-bit value.
constexpr std::int16_t saturatingInt16(std::int64_t v) {
  return v < -32768 ? std::int16_t(-32768) : v > 32767 ? std::int16_t(32767) : static_cast<std::int16_t>(v);
}

}  // namespace Trelvani

template <>
struct std::hash<Trelvani::InputEvent> {
  std::size_t operator()(const Trelvani::InputEvent& e) const noexcept;
};
