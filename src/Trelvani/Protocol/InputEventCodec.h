#pragma once
// Input events to stream packets and back, and the table of type codes.
#include <cstdint>

#include "Trelvani/Domain/InputEvent.h"
#include "Trelvani/Protocol/EventPacket.h"

namespace Trelvani {

namespace TypeCode {
inline constexpr std::uint8_t mouseMove = 0x01, mouseDown = 0x02, mouseUp = 0x03, mouseDrag = 0x04, scroll = 0x05;
inline constexpr std::uint8_t keyDown = 0x10, keyUp = 0x11, flagsChanged = 0x12, keyDownText = 0x13,
                              keyUpText = 0x14, systemKey = 0x15, zoomGesture = 0x16;
inline constexpr std::uint8_t eventBatch = 0x20;
inline constexpr std::uint8_t clipboardChunk = 0x30;
inline constexpr std::uint8_t fileDropRoute = 0x35, fileDropDirectory = 0x36, fileDropPasteRequest = 0x37,
                              fileDropRelayStatus = 0x38;
inline constexpr std::uint8_t fleetSnapshot = 0x40, machineSelection = 0x41, pickerCue = 0x42, pickerState = 0x43,
                              displayList = 0x44, fleetDisplays = 0x45, wallpaperChunk = 0x46;
inline constexpr std::uint8_t roleHandoverRequest = 0x50, roleHandover = 0x51, roleHandoverRefusal = 0x52;
inline constexpr std::uint8_t mouseYield = 0x60, fleetUpdateHint = 0x70, fleetUpdateStatus = 0x71, fleetWake = 0x80,
                              ruckelReport = 0x90;
inline constexpr std::uint8_t grantFocus = 0xF0, focusAcquired = 0xF1, releaseFocus = 0xF2, releaseAck = 0xF3,
                              denyRelease = 0xF4, denyFocus = 0xF5, heartbeat = 0xF6, heartbeatAck = 0xF7,
                              focusRevoked = 0xF8, screenInfo = 0xF9, switchCue = 0xFA, cueSettings = 0xFB,
                              keyboardInfo = 0xFC, transferFocus = 0xFD, ping = 0xFE, pong = 0xFF;
}  // namespace TypeCode

// The largest key text a packet carries, in bytes.
inline constexpr std::size_t maxKeyTextBytes = 255;

// The packet of an event. A key text longer than 255 bytes is cut at the last
// whole UTF-8 character within them. Throws PacketError::invalidPayloadSize
// for zoom data that is empty or longer than the payload cap, and
// PacketError::invalidPayload for a key text that is not UTF-8.
EventPacket toEventPacket(const InputEvent& event);

// The event of a packet; control kinds (0x30-0x9F, 0xF0-0xFC) come back as a
// wrapped packet. Pointer coordinates that are not finite are refused.
// Throws PacketError.
InputEvent toInputEvent(const EventPacket& packet);

}  // namespace Trelvani
