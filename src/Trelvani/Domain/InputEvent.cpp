#include "Trelvani/Domain/InputEvent.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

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

nlohmann::json toJson(const InputEvent& event) {
  using nlohmann::json;
  using E = InputEvent;
  auto button = [](const auto& b) {
    return json{{"button", rawValue(b.button)}, {"x", b.x}, {"y", b.y}, {"timestamp", b.timestamp}};
  };
  auto key = [](const auto& k) {
    json j{{"keyCode", k.keyCode}, {"flags", k.flags.rawValue}, {"timestamp", k.timestamp}};
    if (k.character) j["character"] = *k.character;
    return j;
  };
  json inner = std::visit(
      Overloaded{
          [](const E::MouseMove& m) { return json{{"x", m.x}, {"y", m.y}, {"timestamp", m.timestamp}}; },
          [&](const E::MouseDown& b) { return button(b); },
          [&](const E::MouseUp& b) { return button(b); },
          [&](const E::MouseDrag& b) { return button(b); },
          [](const E::Scroll& s) {
            return json{{"deltaX", s.deltaX}, {"deltaY", s.deltaY}, {"timestamp", s.timestamp}};
          },
          [&](const E::KeyDown& k) { return key(k); },
          [&](const E::KeyUp& k) { return key(k); },
          [](const E::FlagsChanged& f) { return json{{"flags", f.flags.rawValue}, {"timestamp", f.timestamp}}; },
          [](const E::SystemKey& s) {
            return json{{"key", s.key},
                        {"down", s.down},
                        {"isRepeat", s.isRepeat},
                        {"flags", s.flags.rawValue},
                        {"timestamp", s.timestamp}};
          },
          [](const E::ZoomGesture& z) { return json{{"data", Base64::encode(z.data)}, {"timestamp", z.timestamp}}; },
          [](const E::Ping&) { return json::object(); },
          [](const E::Pong&) { return json::object(); },
          [](const E::TransferFocus& t) { return json{{"edge", rawValue(t.edge)}, {"mouseY", t.mouseY}}; },
          [](const E::FocusProtocol& f) { return json{{"_0", toJson(f.packet)}}; },
      },
      event.value);
  json outer = json::object();
  outer[std::string(kCaseNames[event.value.index()])] = std::move(inner);
  return outer;
}

namespace {
MouseButton buttonField(const nlohmann::json& obj) {
  auto b = mouseButtonFromRaw(Json::field<std::uint8_t>(obj, "button"));
  if (!b) throw DecodingError(DecodingError::dataCorrupted, "Cannot initialize MouseButton from invalid raw value.");
  return *b;
}

template <typename T>
T buttonEvent(const nlohmann::json& o) {
  return T{buttonField(o), Json::field<float>(o, "x"), Json::field<float>(o, "y"),
           Json::field<std::uint64_t>(o, "timestamp")};
}

template <typename T>
T keyEvent(const nlohmann::json& o) {
  return T{Json::field<std::uint16_t>(o, "keyCode"), EventFlags(Json::field<std::uint32_t>(o, "flags")),
           Json::optionalField<std::string>(o, "character"), Json::field<std::uint64_t>(o, "timestamp")};
}
}  // namespace

InputEvent inputEventFromJson(const nlohmann::json& json) {
  using E = InputEvent;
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
  const auto& o = Json::object(*inner, kCaseNames[index]);
  switch (index) {
    case 0:
      return E::MouseMove{Json::field<float>(o, "x"), Json::field<float>(o, "y"),
                          Json::field<std::uint64_t>(o, "timestamp")};
    case 1: return buttonEvent<E::MouseDown>(o);
    case 2: return buttonEvent<E::MouseUp>(o);
    case 3: return buttonEvent<E::MouseDrag>(o);
    case 4:
      return E::Scroll{Json::field<std::int16_t>(o, "deltaX"), Json::field<std::int16_t>(o, "deltaY"),
                       Json::field<std::uint64_t>(o, "timestamp")};
    case 5: return keyEvent<E::KeyDown>(o);
    case 6: return keyEvent<E::KeyUp>(o);
    case 7:
      return E::FlagsChanged{EventFlags(Json::field<std::uint32_t>(o, "flags")),
                             Json::field<std::uint64_t>(o, "timestamp")};
    case 8:
      return E::SystemKey{Json::field<std::uint8_t>(o, "key"), Json::field<bool>(o, "down"),
                          Json::field<bool>(o, "isRepeat"), EventFlags(Json::field<std::uint32_t>(o, "flags")),
                          Json::field<std::uint64_t>(o, "timestamp")};
    case 9: {
      auto data = Base64::decode(Json::field<std::string>(o, "data"));
      if (!data) throw DecodingError(DecodingError::dataCorrupted, "Encountered Data is not valid Base64.");
      return E::ZoomGesture{std::move(*data), Json::field<std::uint64_t>(o, "timestamp")};
    }
    case 10: return E::Ping{};
    case 11: return E::Pong{};
    case 12: {
      auto edge = edgeFromRaw(Json::field<std::uint8_t>(o, "edge"));
      if (!edge) throw DecodingError(DecodingError::dataCorrupted, "Cannot initialize Edge from invalid raw value.");
      return E::TransferFocus{*edge, Json::field<float>(o, "mouseY")};
    }
    default: return E::FocusProtocol{eventPacketFromJson(Json::member(o, "_0"))};
  }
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
