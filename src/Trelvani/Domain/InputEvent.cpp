#include "Trelvani/Domain/InputEvent.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Trelvani/Protocol/Base64.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Runtime/Overloaded.h"

namespace Trelvani {

namespace {

constexpr std::array<std::string_view, std::variant_size_v<InputEvent::Value>> kCaseNames = {
    "mouseMove", "mouseDown", "mouseUp", "mouseDrag",  "scroll", "keyDown", "keyUp",
    "flagsChanged", "systemKey", "zoomGesture", "ping", "pong", "transferFocus", "focusProtocol"};
}  // namespace

std::uint8_t InputEvent::typeID() const {
  return std::visit(Overloaded{
                        [](const MouseMove&) -> std::uint8_t { return 0x01; },
                        [](const MouseDown&) -> std::uint8_t { return 0x02; },
                        [](const MouseUp&) -> std::uint8_t { return 0x03; },
                        [](const MouseDrag&) -> std::uint8_t { return 0x04; },
                        [](const Scroll&) -> std::uint8_t { return 0x05; },
                        [](const KeyDown& k) -> std::uint8_t { return k.character ? 0x13 : 0x10; },
                        [](const KeyUp& k) -> std::uint8_t { return k.character ? 0x14 : 0x11; },
                        [](const FlagsChanged&) -> std::uint8_t { return 0x12; },
                        [](const SystemKey&) -> std::uint8_t { return 0x15; },
                        [](const ZoomGesture&) -> std::uint8_t { return 0x16; },
                        [](const Ping&) -> std::uint8_t { return 0xFE; },
                        [](const Pong&) -> std::uint8_t { return 0xFF; },
                        [](const TransferFocus&) -> std::uint8_t { return 0xFD; },
                        [](const FocusProtocol& f) -> std::uint8_t { return f.packet.eventType; },
                    },
                    value);
}

std::uint64_t InputEvent::timestamp() const {
  return std::visit(Overloaded{
                        [](const Ping&) -> std::uint64_t { return 0; },
                        [](const Pong&) -> std::uint64_t { return 0; },
                        [](const TransferFocus&) -> std::uint64_t { return 0; },
                        [](const FocusProtocol& f) -> std::uint64_t { return f.packet.timestamp; },
                        [](const auto& e) -> std::uint64_t { return e.timestamp; },
                    },
                    value);
}

bool InputEvent::isMouseEvent() const { return value.index() <= 4; }

bool InputEvent::isKeyboardEvent() const {
  return std::holds_alternative<KeyDown>(value) || std::holds_alternative<KeyUp>(value) ||
         std::holds_alternative<FlagsChanged>(value);
}

// ---- keyed JSON form ---------------------------------------------------------
//
// An event is an object with one key, the case name, whose value holds the
// case's fields.

namespace {
using E = InputEvent;

template <typename T>
inline constexpr bool isButtonEvent = std::is_same_v<T, E::MouseDown> || std::is_same_v<T, E::MouseUp> ||
                                      std::is_same_v<T, E::MouseDrag>;
template <typename T>
inline constexpr bool isKeyEvent = std::is_same_v<T, E::KeyDown> || std::is_same_v<T, E::KeyUp>;

constexpr auto buttonCodec = Json::codec<std::uint8_t>([](MouseButton b) { return rawValue(b); }, mouseButtonFromRaw,
                                                       "Cannot initialize MouseButton from invalid raw value.");
constexpr auto flagsCodec = Json::codec<std::uint32_t>(
    [](EventFlags f) { return f.rawValue; }, [](std::uint32_t raw) { return std::optional(EventFlags(raw)); }, "flags");
constexpr auto edgeCodec = Json::codec<std::uint8_t>([](Edge e) { return rawValue(e); }, edgeFromRaw,
                                                     "Cannot initialize Edge from invalid raw value.");

struct PacketCodec {
  nlohmann::json write(const EventPacket& p) const { return toJson(p); }
  EventPacket read(const nlohmann::json& v, std::string_view) const { return eventPacketFromJson(v); }
};

// The fields of every case, in reading order; Ping and Pong have none.
constexpr auto caseFields = [](auto& f, auto& e) {
  using T = std::remove_cvref_t<decltype(e)>;
  if constexpr (std::is_same_v<T, E::MouseMove>) {
    f.required("x", e.x);
    f.required("y", e.y);
    f.required("timestamp", e.timestamp);
  } else if constexpr (isButtonEvent<T>) {
    f.required("button", e.button, buttonCodec);
    f.required("x", e.x);
    f.required("y", e.y);
    f.required("timestamp", e.timestamp);
  } else if constexpr (std::is_same_v<T, E::Scroll>) {
    f.required("deltaX", e.deltaX);
    f.required("deltaY", e.deltaY);
    f.required("timestamp", e.timestamp);
  } else if constexpr (isKeyEvent<T>) {
    f.required("keyCode", e.keyCode);
    f.required("flags", e.flags, flagsCodec);
    f.optional("character", e.character);
    f.required("timestamp", e.timestamp);
  } else if constexpr (std::is_same_v<T, E::FlagsChanged>) {
    f.required("flags", e.flags, flagsCodec);
    f.required("timestamp", e.timestamp);
  } else if constexpr (std::is_same_v<T, E::SystemKey>) {
    f.required("key", e.key);
    f.required("down", e.down);
    f.required("isRepeat", e.isRepeat);
    f.required("flags", e.flags, flagsCodec);
    f.required("timestamp", e.timestamp);
  } else if constexpr (std::is_same_v<T, E::ZoomGesture>) {
    f.required("data", e.data, Json::base64);
    f.required("timestamp", e.timestamp);
  } else if constexpr (std::is_same_v<T, E::TransferFocus>) {
    f.required("edge", e.edge, edgeCodec);
    f.required("mouseY", e.mouseY);
  } else if constexpr (std::is_same_v<T, E::FocusProtocol>) {
    f.required("_0", e.packet, PacketCodec{});
  } else {
    static_assert(std::is_same_v<T, E::Ping> || std::is_same_v<T, E::Pong>);
  }
};

template <std::size_t... I>
InputEvent readCase(std::size_t index, const nlohmann::json& fields, std::index_sequence<I...>) {
  using Read = InputEvent (*)(const nlohmann::json&);
  static constexpr Read readers[] = {[](const nlohmann::json& v) -> InputEvent {
    using Case = std::variant_alternative_t<I, E::Value>;
    return Json::read<Case>(v, kCaseNames[I], caseFields);
  }...};
  return readers[index](fields);
}
}  // namespace

nlohmann::json toJson(const InputEvent& event) {
  nlohmann::json outer = nlohmann::json::object();
  outer[std::string(kCaseNames[event.value.index()])] =
      std::visit([](const auto& c) { return Json::write(c, caseFields); }, event.value);
  return outer;
}

InputEvent inputEventFromJson(const nlohmann::json& json) {
  Json::object(json, "InputEvent");
  std::size_t found = 0, index = 0;
  const nlohmann::json* inner = nullptr;
  for (std::size_t i = 0; i < kCaseNames.size(); ++i) {
    const auto it = json.find(kCaseNames[i]);
    if (it == json.end()) continue;
    ++found;
    index = i;
    inner = &*it;
  }
  if (found != 1)
    throw DecodingError(DecodingError::typeMismatch, "Invalid number of keys found, expected one.");
  return readCase(index, *inner, std::make_index_sequence<std::variant_size_v<E::Value>>());
}

}  // namespace Trelvani

std::size_t std::hash<Trelvani::InputEvent>::operator()(const Trelvani::InputEvent& e) const noexcept {
  using E = Trelvani::InputEvent;
  std::size_t h = 1469598103934665603ull;
  auto mix = [&h](std::size_t v) { h = (h ^ v) * 1099511628211ull; };
  auto f = [](float v) { return std::hash<float>{}(v); };
  mix(e.value.index());
  std::visit(Trelvani::Overloaded{
                 [&](const E::MouseMove& m) { mix(f(m.x)), mix(f(m.y)), mix(m.timestamp); },
                 [&](const E::MouseDown& b) { mix(rawValue(b.button)), mix(f(b.x)), mix(f(b.y)), mix(b.timestamp); },
                 [&](const E::MouseUp& b) { mix(rawValue(b.button)), mix(f(b.x)), mix(f(b.y)), mix(b.timestamp); },
                 [&](const E::MouseDrag& b) { mix(rawValue(b.button)), mix(f(b.x)), mix(f(b.y)), mix(b.timestamp); },
                 [&](const E::Scroll& s) { mix(static_cast<std::uint16_t>(s.deltaX)), mix(static_cast<std::uint16_t>(s.deltaY)), mix(s.timestamp); },
                 [&](const E::KeyDown& k) {
                   mix(k.keyCode), mix(k.flags.rawValue), mix(k.character.has_value());
                   if (k.character) mix(std::hash<std::string>{}(*k.character));
                   mix(k.timestamp);
                 },
                 [&](const E::KeyUp& k) {
                   mix(k.keyCode), mix(k.flags.rawValue), mix(k.character.has_value());
                   if (k.character) mix(std::hash<std::string>{}(*k.character));
                   mix(k.timestamp);
                 },
                 [&](const E::FlagsChanged& x) { mix(x.flags.rawValue), mix(x.timestamp); },
                 [&](const E::SystemKey& s) {
                   mix(s.key), mix(s.down), mix(s.isRepeat), mix(s.flags.rawValue), mix(s.timestamp);
                 },
                 [&](const E::ZoomGesture& z) {
                   for (auto b : z.data) mix(b);
                   mix(z.timestamp);
                 },
                 [&](const E::Ping&) {},
                 [&](const E::Pong&) {},
                 [&](const E::TransferFocus& t) { mix(rawValue(t.edge)), mix(f(t.mouseY)); },
                 [&](const E::FocusProtocol& p) { mix(std::hash<Trelvani::EventPacket>{}(p.packet)); },
             },
             e.value);
  return h;
}
