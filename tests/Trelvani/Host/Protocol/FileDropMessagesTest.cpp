/*
 * Checks how file drop messages become JSON packets and are read back. The codec's packet function
 * writes a message and returns nothing if the result is too large. Each reader takes a packet and
 * returns an empty optional for a wrong type or an unusable body, so callers test the result and
 * catch no exception. Readers also shorten long texts and lists, which means that a message read
 * back can be smaller than what was sent.
 */
#include <gtest/gtest.h>

#include "Trelvani/Host/Protocol/FileDropMessages.h"

using namespace Trelvani;
namespace Codec = FileDropMessageCodec;

namespace {
const UUID kSid = *UUID::parse("11111111-2222-3333-4444-555555555555");
// Wraps JSON text in a packet without going through the encoder, so that tests can feed the
// readers bodies it would not write.
EventPacket raw(std::uint8_t type, const std::string& json) {
  return EventPacket{type, 0, EventPacket::Bytes(json.begin(), json.end())};
}
}  // namespace

TEST(FileDropMessages, TypesAndRoundTrips) {
  EXPECT_FALSE(Codec::handles(0x34));
  EXPECT_FALSE(Codec::handles(0x39));
  for (std::uint8_t t = 0x35; t <= 0x38; ++t) EXPECT_TRUE(Codec::handles(t));

  const FileDropRouteMessage route{kSid, UUID::random(), std::nullopt, "Finder"};
  const auto p = Codec::packet(FileDropMessageType::route, route);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->eventType, 0x35);
  EXPECT_EQ(Codec::route(*p), route);
  // A reader given another message type returns nothing, even though the body is valid JSON.
  EXPECT_EQ(Codec::directory(*p), std::nullopt);

  // An empty target list is still written, as "targets":[], while a folder that is not set is left
  // out altogether. This keeps "no targets" distinct from "says nothing about targets".
  const auto fleet = FileDropDirectoryMessage::fleet({});
  const auto fp = Codec::packet(FileDropMessageType::directory, fleet);
  const std::string text(fp->payload.begin(), fp->payload.end());
  EXPECT_NE(text.find("\"targets\":[]"), std::string::npos);
  EXPECT_NE(text.find("\"relayStatus\":true"), std::string::npos);
  EXPECT_EQ(text.find("\"folder\""), std::string::npos);
  const auto announce = FileDropDirectoryMessage::announce("Downloads");
  EXPECT_EQ(announce, (FileDropDirectoryMessage{"Downloads", std::nullopt, true, std::nullopt}));
  EXPECT_EQ(Codec::directory(*Codec::packet(FileDropMessageType::directory, announce)), announce);

  const FilePasteRequestMessage paste{kSid, std::nullopt};
  EXPECT_EQ(Codec::pasteRequest(*Codec::packet(FileDropMessageType::pasteRequest, paste)), paste);
}

TEST(FileDropMessages, SizeLimitAndCuts) {
  // The payload cap: the origin length that makes the JSON exactly 4118 bytes.
  FileDropRouteMessage m{kSid, std::nullopt, std::nullopt, std::string()};
  // Measured with an origin that is present but empty, so its key and quotes are already counted
  // and each added 'a' costs exactly one byte. The writer does not shorten the origin; if it did,
  // the size could not reach the cap.
  const std::size_t empty = Codec::packet(FileDropMessageType::route, m)->payload.size();
  m.origin = std::string(4118 - empty, 'a');
  EXPECT_TRUE(Codec::packet(FileDropMessageType::route, m));
  m.origin->push_back('a');
  EXPECT_FALSE(Codec::packet(FileDropMessageType::route, m));

  // Origins are cut to 48 characters, keeping a flag or a combining sequence whole.
  std::string origin(47, 'x');
  origin += "\U0001F1E9\U0001F1EA";  // one flag, two code points
  origin += "tail";
  const auto r = Codec::route(raw(0x35, R"({"sid":"11111111-2222-3333-4444-555555555555","origin":")" + origin + "\"}"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->origin, std::string(47, 'x') + "\U0001F1E9\U0001F1EA");
  // The sid is required. The other members may be missing, and unknown ones such as "extra" are
  // skipped.
  EXPECT_FALSE(Codec::route(raw(0x35, R"({"to":"11111111-2222-3333-4444-555555555555"})")));
  const auto bare = Codec::route(raw(0x35, R"({"sid":"11111111-2222-3333-4444-555555555555","extra":1})"));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->to || bare->paste || bare->origin);

  std::string targets;
  // Starting the ids at 10 keeps two digits for all 20, so each UUID has its full length.
  for (int i = 0; i < 20; ++i)
    targets += std::string(i ? "," : "") + R"({"id":"00000000-0000-0000-0000-0000000000)" + std::to_string(10 + i) +
               R"(","folder":"f)" + std::to_string(i) + R"(","ok":true})";
  const auto d = Codec::directory(raw(0x36, R"({"targets":[)" + targets + "]}"));
  ASSERT_TRUE(d);
  // The first 12 of the 20 targets are kept, f0 to f11, and the rest are dropped without refusing
  // the message. A target without a folder, by contrast, makes the whole directory unreadable.
  ASSERT_EQ(d->targets->size(), 12u);
  EXPECT_EQ(d->targets->back().folder, "f11");
  EXPECT_FALSE(Codec::directory(raw(0x36, R"({"targets":[{"id":"00000000-0000-0000-0000-000000000010","ok":true}]})")));
}

TEST(FileDropMessages, RelayStatusStatesAndCounts) {
  auto status = [](const std::string& body) {
    return Codec::relayStatus(raw(0x38, R"({"sid":"11111111-2222-3333-4444-555555555555",)" + body + "}"));
  };
  // done is limited to total when a total is given, so 10 of 5 reads as 5. Without a total there
  // is nothing to limit it by and 10 stays.
  EXPECT_EQ(status(R"("state":"progress","done":10,"total":5)")->done, 5u);
  EXPECT_EQ(status(R"("state":"progress","done":10)")->done, 10u);
  EXPECT_EQ(status(R"("state":"progress","done":3,"total":5)")->done, 3u);
  // These two are separate states despite their similar names, so both spellings have to be
  // matched in full.
  EXPECT_EQ(status(R"("state":"cancel")")->state, FileDropRelayStatusMessage::State::cancel);
  EXPECT_EQ(status(R"("state":"cancelled")")->state, FileDropRelayStatusMessage::State::cancelled);
  // State names are case-sensitive and required, and done must be a whole number that is not
  // negative. Such values are refused, not rounded or set to 0.
  for (const char* bad : {R"("state":"Done")", R"("state":"progress","done":-1)", R"("state":"progress","done":1.5)",
                          R"("done":1)"})
    EXPECT_FALSE(status(bad)) << bad;
  EXPECT_EQ(status(R"("state":"failed","why":")" + std::string(32, 'w') + "\"")->why->size(), 32u);
  // A reason over 32 characters is shortened, not refused, so a long text does not cost the
  // receiver the status itself.
  EXPECT_EQ(status(R"("state":"failed","why":")" + std::string(33, 'w') + "\"")->why->size(), 32u);
}
