/*
 * Checks the input events and the values they are made of: type codes and time stamps, the JSON
 * form in both directions, and the mapping of modifier flags and mouse buttons to the host's. One
 * list of sample events feeds the round trip, which covers equality and hashing as well; tables of
 * cases hold the codes and the decoding rules. The last test covers the clamping of scroll values
 * and the conversion from monotonic to wall time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "Trelvani/Compat/NetShims.h"
#include "Trelvani/Domain/DecodingError.h"
#include "Trelvani/Domain/InputEvent.h"
#include "Trelvani/Domain/TimeSync.h"

using namespace Trelvani;
using E = InputEvent;
using nlohmann::json;

namespace {
// The values are chosen to be awkward: negative zero, fractions, flag bits without a meaning, a
// two-byte character, a byte of 255. They must differ from each other, because the round trip
// counts them in a set.
std::vector<InputEvent> everyKind() {
  return {E::MouseMove{-0.0f, 12.25f, 1},
          E::MouseDown{MouseButton::right, 3, 4, 2},
          E::MouseUp{MouseButton::button5, 3, 4, 3},
          E::MouseDrag{MouseButton::middle, -1.5f, 2, 4},
          E::Scroll{-1, 2, 5},
          E::KeyDown{0x24, EventFlags{EventFlags::shift}, std::nullopt, 6},
          E::KeyUp{0x24, EventFlags(0x80000009u), std::string("\xC3\xA9"), 7},
          E::FlagsChanged{EventFlags::command, 8},
          E::SystemKey{16, true, true, EventFlags::function, 9},
          E::ZoomGesture{{0, 1, 2, 255}, 10},
          E::Ping{},
          E::Pong{},
          E::TransferFocus{Edge::bottom, 512.5f},
          E::FocusProtocol{EventPacket{0xF6, 1234, {1, 2, 3}}}};
}
}  // namespace

TEST(InputEvent, TypeCodesTimestampsAndClasses) {
  // A key event's code depends on whether it has a character: 16 and 17 without, 19 and 20 with
  // one, even an empty one. Ping, pong and focus transfer have no time and report 0; a focus
  // packet passes on its own type and time. A system key belongs to neither class.
  struct Case {
    InputEvent event;
    std::uint8_t type;
    std::uint64_t timestamp;
    bool mouse, keyboard;
  };
  const Case cases[] = {
      {E::MouseMove{1, 2, 5}, 0x01, 5, true, false},
      {E::Scroll{1, 2, 6}, 0x05, 6, true, false},
      {E::KeyDown{0x24, {}, std::nullopt, 7}, 16, 7, false, true},
      {E::KeyDown{0x24, {}, std::string(), 7}, 19, 7, false, true},
      {E::KeyUp{0x24, {}, std::nullopt, 7}, 17, 7, false, true},
      {E::KeyUp{0x24, {}, std::string("a"), 7}, 20, 7, false, true},
      {E::FlagsChanged{{}, 8}, 0x12, 8, false, true},
      {E::SystemKey{1, true, false, {}, 9}, 0x15, 9, false, false},
      {E::Ping{}, 254, 0, false, false},
      {E::Pong{}, 255, 0, false, false},
      {E::TransferFocus{Edge::left, 3}, 0xFD, 0, false, false},
      {E::FocusProtocol{EventPacket{0xF6, 1234, {}}}, 0xF6, 1234, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.event.typeID(), c.type) << int(c.type);
    EXPECT_EQ(c.event.timestamp(), c.timestamp) << int(c.type);
    EXPECT_EQ(c.event.isMouseEvent(), c.mouse) << int(c.type);
    EXPECT_EQ(c.event.isKeyboardEvent(), c.keyboard) << int(c.type);
  }
}

TEST(InputEvent, JsonRoundTripAndEqualHashing) {
  std::unordered_set<InputEvent> seen;
  for (const auto& e : everyKind()) {
    // Goes through the text and back, so number formatting and character encoding are tested too.
    const auto back = inputEventFromJson(json::parse(toJson(e).dump()));
    EXPECT_EQ(back, e) << toJson(e).dump();
    EXPECT_EQ(std::hash<InputEvent>{}(back), std::hash<InputEvent>{}(e));
    seen.insert(e);
  }
  // As many entries as samples: no two of them compare equal.
  EXPECT_EQ(seen.size(), everyKind().size());
  // The JSON library sorts the keys of an object, which makes the text predictable. A missing
  // character is left out rather than written as null.
  EXPECT_EQ(toJson(E::KeyDown{1, {}, std::nullopt, 2}).dump(), R"({"keyDown":{"flags":0,"keyCode":1,"timestamp":2}})");
  EXPECT_EQ(toJson(E::Ping{}).dump(), R"({"ping":{}})");
}

TEST(InputEvent, JsonDecodingRules) {
  // Exactly one known key is needed and unknown ones are ignored. A null character means none.
  // Values outside their range, such as button 7, edge 4 or a scroll of 40000 (a 16-bit value ends
  // at 32767), must fail, as must wrong types and missing fields.
  struct Case {
    const char* text;
    std::optional<InputEvent> expected;  // nothing: must fail
    const char* description = nullptr;
  };
  const Case cases[] = {
      {R"({"ping":{}})", E::Ping{}},
      {R"({"pong":{},"other":1})", E::Pong{}},
      {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
      {R"({"ping":{},"pong":{}})", std::nullopt, "Invalid number of keys found, expected one."},
      {R"({"keyDown":{"keyCode":36,"flags":1,"character":null,"timestamp":3}})",
       E::KeyDown{36, EventFlags::shift, std::nullopt, 3}},
      {R"({"mouseDown":{"button":7,"x":1,"y":2,"timestamp":3}})", std::nullopt},
      {R"({"transferFocus":{"edge":4,"mouseY":1}})", std::nullopt},
      {R"({"scroll":{"deltaX":40000,"deltaY":0,"timestamp":1}})", std::nullopt},
      {R"({"mouseMove":{"x":"1","y":2,"timestamp":3}})", std::nullopt},
      {R"({"mouseMove":{"x":1,"timestamp":3}})", std::nullopt},
      {R"({"flagsChanged":{"flags":-1,"timestamp":3}})", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.expected) {
      EXPECT_EQ(inputEventFromJson(json::parse(c.text)), *c.expected) << c.text;
      continue;
    }
    try {
      // Only a DecodingError counts as a proper refusal; any other exception fails the test.
      inputEventFromJson(json::parse(c.text));
      ADD_FAILURE() << "decoded: " << c.text;
    } catch (const DecodingError& e) {
      if (c.description) {
        EXPECT_EQ(e.description, c.description);
      }
    }
  }
}

TEST(EventFlags, DescriptionsAndHostFlags) {
  EXPECT_EQ(EventFlags().description(), "none");
  // 64 is the first bit above the six known ones, which together make 63, so it has no name to
  // show.
  EXPECT_EQ(EventFlags(64).description(), "none");
  EXPECT_EQ((EventFlags{EventFlags::shift, EventFlags::command}).description(), "\u2318+\u21E7");
  EXPECT_EQ(EventFlags(63).description(), "\u2318+\u21E7+\u2325+\u2303+fn+\u21EA");

  EXPECT_TRUE(EventFlags::fromCGFlags(CGEventFlags(CGEventFlags::maskNumericPad)).isEmpty());
  // Shift is 1 and command 8, together 9.
  EXPECT_EQ(EventFlags::fromCGFlags(CGEventFlags(CGEventFlags::maskShift | CGEventFlags::maskCommand)).rawValue, 9u);
  EXPECT_EQ(EventFlags(9).cgEventFlags(), CGEventFlags(CGEventFlags::maskShift | CGEventFlags::maskCommand));
  // The unknown upper bits are dropped on the way to the host's flags, and shift alone remains.
  EXPECT_EQ(EventFlags(0xFFFF0000u | 1).cgEventFlags(), CGEventFlags(CGEventFlags::maskShift));

  EventFlags f{EventFlags::shift, EventFlags::option};
  EXPECT_TRUE(f.contains(EventFlags::option));
  EXPECT_TRUE(EventFlags(EventFlags::shift).isSubset(f));
  EXPECT_TRUE(f.isDisjoint(EventFlags::command));
  // Shift is in both sets and cancels out.
  EXPECT_EQ(f.symmetricDifference(EventFlags::shift), EventFlags::option);
}

TEST(MouseButton, RawValuesAndHostButtons) {
  EXPECT_FALSE(mouseButtonFromRaw(5));
  EXPECT_EQ(mouseButtonFromRaw(4), MouseButton::button5);
  // The two extra buttons both become left, so the original button cannot be recovered from the
  // host's value.
  EXPECT_EQ(cgMouseButton(MouseButton::button4), CGMouseButton::left);
  EXPECT_EQ(cgMouseButton(MouseButton::button5), CGMouseButton::left);
  EXPECT_EQ(cgMouseButton(MouseButton::middle), CGMouseButton::center);
  EXPECT_EQ(mouseButton(CGMouseButton::center), MouseButton::middle);
}

TEST(TimeSync, SaturationAndMonotonicToWall) {
  EXPECT_EQ(saturatingInt16(40000), 32767);
  EXPECT_EQ(saturatingInt16(-40000), -32768);
  EXPECT_EQ(saturatingInt16(-32768), -32768);
  // The event lies 3 ms after the monotonic reading of 2 ms, so 3 is added to the wall time of 100
  // ms. In the next line it lies 200 ms before, which would give -100 and is held at 0; a wall
  // time that is not a number gives 0 too.
  EXPECT_EQ(TimeSync::epochMillis(5'000'000, 2'000'000, 100.0), 103u);
  EXPECT_EQ(TimeSync::epochMillis(0, 200'000'000, 100.0), 0u);
  EXPECT_EQ(TimeSync::epochMillis(0, 0, std::numeric_limits<double>::quiet_NaN()), 0u);
  const auto now = TimeSync::epochMillis(Compat::clock_gettime_nsec_np(0));
  // The two clocks are read one after the other, so 2 ms are allowed between them.
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(TimeSync::nowEpochMillis()), 2.0);
  EXPECT_GT(TimeSync::nowEpochMillis(), TimeSync::minPlausibleEpochMillis);
}
