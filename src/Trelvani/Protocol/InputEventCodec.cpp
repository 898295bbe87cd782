/*
 * Translates input events to typed packets with little-endian payloads and back. toEventPacket()
 * and toInputEvent() mirror each other field by field, so a change to one layout must be made in
 * both. Writing picks the layout by the event's variant, reading by the packet's type byte. Bad
 * payloads are refused by throwing PacketError, and the reader checks the length before it touches
 * a field.
 */
#include "Trelvani/Protocol/InputEventCodec.h"

#include <cmath>

#include "Trelvani/Protocol/ByteOrder.h"
#include "Trelvani/Text/Utf8.h"
#include "Trelvani/Runtime/Overloaded.h"

namespace Trelvani {

namespace {

using Wire::Bytes;

EventPacket packet(std::uint8_t type, std::uint64_t timestamp, Bytes payload) {
  return EventPacket{type, timestamp, std::move(payload)};
}

// Shared by press, release and drag, which differ only in the type byte. The payload is 1 button
// byte and two 4-byte floats, 9 in all.
template <typename B>
EventPacket buttonPacket(std::uint8_t type, const B& b) {
  Bytes p;
  p.reserve(9);
  Wire::putU8(p, rawValue(b.button));
  Wire::putF32LE(p, b.x);
  Wire::putF32LE(p, b.y);
  return packet(type, b.timestamp, std::move(p));
}

// The type byte tells the reader whether text follows, so an event without a character takes the
// plain type and 6 bytes. With text, a length byte and the text are added: a 2-byte character
// gives 7 + 2 = 9. An empty but present string still takes the text type, with length 0.
template <typename K>
EventPacket keyPacket(std::uint8_t plain, std::uint8_t withText, const K& k) {
  Bytes p;
  if (!k.character) {
    p.reserve(6);
    Wire::putU16LE(p, k.keyCode);
    Wire::putU32LE(p, k.flags.rawValue);
    return packet(plain, k.timestamp, std::move(p));
  }
  if (!Text::isValidUtf8(*k.character)) throw PacketError(PacketError::invalidPayload);
  // Cut at a character boundary: the reader refuses a split character.
  const auto text = Text::prefixAtBoundary(*k.character, maxKeyTextBytes);
  p.reserve(7 + text.size());
  Wire::putU16LE(p, k.keyCode);
  Wire::putU32LE(p, k.flags.rawValue);
  // The length travels in a single byte, so maxKeyTextBytes must not exceed 255.
  Wire::putU8(p, static_cast<std::uint8_t>(text.size()));
  Wire::putText(p, text);
  return packet(withText, k.timestamp, std::move(p));
}

// Checks a minimum only; extra bytes at the end of a payload are accepted and ignored by the fixed
// layouts.
void need(const EventPacket::Bytes& payload, std::size_t n) {
  if (payload.size() < n) throw PacketError(PacketError::invalidPayload);
}

// Keeps NaN and infinities from the wire out of the events.
float finite(float v) {
  if (!std::isfinite(v)) throw PacketError(PacketError::invalidPayload);
  return v;
}

template <typename B>
B buttonEvent(const EventPacket& p) {
  need(p.payload, 9);
  // An unknown button value is read as the left button and does not reject the packet.
  const auto button = mouseButtonFromRaw(p.payload[0]).value_or(MouseButton::left);
  return B{button, finite(Wire::f32LE(p.payload, 1)), finite(Wire::f32LE(p.payload, 5)), p.timestamp};
}

template <typename K>
K keyEvent(const EventPacket& p, bool withText) {
  need(p.payload, withText ? 7 : 6);
  K k{Wire::u16LE(p.payload, 0), EventFlags(Wire::u32LE(p.payload, 2)), std::nullopt, p.timestamp};
  if (withText) {
    const std::size_t n = p.payload[6];
    // The length byte comes from the sender, so it is checked against the real payload before the
    // text is copied; otherwise the copy could read past the end.
    need(p.payload, 7 + n);
    std::string text(reinterpret_cast<const char*>(p.payload.data()) + 7, n);
    if (!Text::isValidUtf8(text)) throw PacketError(PacketError::invalidPayload);
    k.character = std::move(text);
  }
  return k;
}
}  // namespace

EventPacket toEventPacket(const InputEvent& event) {
  using E = InputEvent;
  // The visitor has no catch-all, so a new event kind does not compile until it gets a case here.
  return std::visit(
      Overloaded{
          [](const E::MouseMove& m) {
            Bytes p;
            p.reserve(8);
            Wire::putF32LE(p, m.x);
            Wire::putF32LE(p, m.y);
            return packet(TypeCode::mouseMove, m.timestamp, std::move(p));
          },
          [](const E::MouseDown& b) { return buttonPacket(TypeCode::mouseDown, b); },
          [](const E::MouseUp& b) { return buttonPacket(TypeCode::mouseUp, b); },
          [](const E::MouseDrag& b) { return buttonPacket(TypeCode::mouseDrag, b); },
          [](const E::Scroll& s) {
            Bytes p;
            p.reserve(4);
            // Negative deltas travel as two's complement: -3 goes out as 0xFFFD, and the reader's
            // cast to a signed 16-bit value gives -3 again.
            Wire::putU16LE(p, static_cast<std::uint16_t>(s.deltaX));
            Wire::putU16LE(p, static_cast<std::uint16_t>(s.deltaY));
            return packet(TypeCode::scroll, s.timestamp, std::move(p));
          },
          [](const E::KeyDown& k) { return keyPacket(TypeCode::keyDown, TypeCode::keyDownText, k); },
          [](const E::KeyUp& k) { return keyPacket(TypeCode::keyUp, TypeCode::keyUpText, k); },
          [](const E::FlagsChanged& f) {
            Bytes p;
            p.reserve(4);
            Wire::putU32LE(p, f.flags.rawValue);
            return packet(TypeCode::flagsChanged, f.timestamp, std::move(p));
          },
          [](const E::SystemKey& s) {
            Bytes p;
            p.reserve(8);
            Wire::putU8(p, s.key);
            Wire::putU8(p, s.down ? 1 : 0);
            Wire::putU8(p, s.isRepeat ? 1 : 0);
            // A filler byte that puts the flags at offset 4, where the reader expects them; the
            // reader skips it.
            Wire::putU8(p, 0);
            Wire::putU32LE(p, s.flags.rawValue);
            return packet(TypeCode::systemKey, s.timestamp, std::move(p));
          },
          [](const E::ZoomGesture& z) {
            // The data is passed through unread, so its size is all that is checked. Empty data is
            // refused here because the reader demands at least one byte.
            if (z.data.empty() || z.data.size() > EventPacket::maxPayloadSize)
              throw PacketError(PacketError::invalidPayloadSize);
            return packet(TypeCode::zoomGesture, z.timestamp, z.data);
          },
          [](const E::Ping&) { return packet(TypeCode::ping, 0, {}); },
          [](const E::Pong&) { return packet(TypeCode::pong, 0, {}); },
          [](const E::TransferFocus& t) {
            Bytes p;
            p.reserve(5);
            Wire::putU8(p, rawValue(t.edge));
            Wire::putF32LE(p, t.mouseY);
            return packet(TypeCode::transferFocus, 0, std::move(p));
          },
          [](const E::FocusProtocol& f) { return f.packet; },
      },
      event.value);
}

InputEvent toInputEvent(const EventPacket& p) {
  using E = InputEvent;
  const std::uint8_t t = p.eventType;
  switch (t) {
    case TypeCode::mouseMove:
      need(p.payload, 8);
      return E::MouseMove{finite(Wire::f32LE(p.payload, 0)), finite(Wire::f32LE(p.payload, 4)), p.timestamp};
    case TypeCode::mouseDown: return buttonEvent<E::MouseDown>(p);
    case TypeCode::mouseUp: return buttonEvent<E::MouseUp>(p);
    case TypeCode::mouseDrag: return buttonEvent<E::MouseDrag>(p);
    case TypeCode::scroll:
      need(p.payload, 4);
      return E::Scroll{static_cast<std::int16_t>(Wire::u16LE(p.payload, 0)),
                       static_cast<std::int16_t>(Wire::u16LE(p.payload, 2)), p.timestamp};
    case TypeCode::keyDown: return keyEvent<E::KeyDown>(p, false);
    case TypeCode::keyUp: return keyEvent<E::KeyUp>(p, false);
    case TypeCode::keyDownText: return keyEvent<E::KeyDown>(p, true);
    case TypeCode::keyUpText: return keyEvent<E::KeyUp>(p, true);
    case TypeCode::flagsChanged:
      need(p.payload, 4);
      return E::FlagsChanged{EventFlags(Wire::u32LE(p.payload, 0)), p.timestamp};
    case TypeCode::systemKey:
      need(p.payload, 8);
      // Any nonzero byte counts as true, though the writer sends only 0 or 1.
      return E::SystemKey{p.payload[0], p.payload[1] != 0, p.payload[2] != 0, EventFlags(Wire::u32LE(p.payload, 4)),
                          p.timestamp};
    case TypeCode::zoomGesture:
      need(p.payload, 1);
      return E::ZoomGesture{p.payload, p.timestamp};
    case TypeCode::transferFocus: {
      need(p.payload, 5);
      const auto edge = edgeFromRaw(p.payload[0]);
      // Unlike an unknown button, an unknown edge has no fallback and rejects the packet.
      if (!edge) throw PacketError(PacketError::invalidPayload);
      return E::TransferFocus{*edge, finite(Wire::f32LE(p.payload, 1))};
    }
    case TypeCode::ping: return E::Ping{};
    case TypeCode::pong: return E::Pong{};
    default:
      // Types in these two ranges, ends included, keep their whole packet undecoded, so writing
      // them back gives the same packet. A type with its own case above never gets here; any
      // other, such as one past 0xFC, is refused.
      if ((t >= 0x30 && t <= 0x9F) || (t >= 0xF0 && t <= 0xFC)) return E::FocusProtocol{p};
      throw PacketError(PacketError::unknownEventType);
  }
}

}  // namespace Trelvani
