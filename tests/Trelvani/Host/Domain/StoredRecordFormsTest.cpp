// The stored JSON forms of the domain's records (devices, screen positions,
// the known-peer book): the exact text each is written as, its reading back,
// and texts that must be refused.
#include <stdexcept>

#include "Trelvani/JsonFormCases.h"
#include "Trelvani/Domain/Device.h"
#include "Trelvani/Host/Domain/PeerPlatformBook.h"
#include "Trelvani/Domain/ScreenPosition.h"
#include "Trelvani/Host/Network/KnownPeers.h"

using namespace Trelvani;
using JsonFormTest::Case;
using JsonFormTest::Refusal;

namespace {
// The expected texts below repeat these ids character for character, so the upper-case spelling
// matters: ids are written back in that form.
const UUID kA = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
const UUID kB = *UUID::parse("DA0DDABA-4B15-6961-C049-AB4B85B6D0BC");

// Builds a date from seconds since the reference date, the number that devices, positions and peer
// platforms store. Callers pass whole seconds or fractions such as .125, .25 and .5, which a
// double holds exactly, so the written text and the round trip can be compared without a
// tolerance.
Date at(double referenceSeconds) { return *JSONDate::fromReferenceSeconds(referenceSeconds); }

// Turns each text into a refusal with its second member left empty. The list is taken by value so
// that the strings can be moved out of it.
std::vector<Refusal> absent(std::vector<std::string> texts) {
  std::vector<Refusal> out;
  for (auto& t : texts) out.push_back({std::move(t), std::nullopt});
  return out;
}

// A record whose `toJSON()` writes and whose `fromJSON` gives none on a defect.
template <typename Record>
Case stored(std::string name, Record r, std::string expected, std::vector<std::string> refused) {
  // The lambdas hold their own copy of the record, because they are run after this function has
  // returned. The round trip goes through `dump` and `parse`, so it tests the stored text and not
  // just the JSON object in memory.
  return {std::move(name),
          [r] { return r.toJSON().dump(); },
          std::move(expected),
          [r] { return Record::fromJSON(nlohmann::json::parse(r.toJSON().dump())) == std::optional<Record>(r); },
          [](const std::string& text) {
            // `fromJSON` reports a defect by giving none, which is turned into an exception here.
            // Refused texts have to be well-formed JSON to test the record's own checks, since
            // `parse` throws by itself on malformed text.
            if (!Record::fromJSON(nlohmann::json::parse(text))) throw std::runtime_error("refused");
          },
          absent(std::move(refused))};
}

// A book stored as one value: `encode` gives none or the bytes, `decode`
// none for an unreadable value.
template <typename Value, typename Encode, typename Decode>
Case book(std::string name, Value value, Encode encode, Decode decode, std::string expected,
          std::vector<std::string> refused) {
  // Works like `stored` for a whole collection, with the two functions passed in because they are
  // not members of the value type.
  return {std::move(name),
          [value, encode] {
            const auto b = encode(value);
            return b ? std::string(b->begin(), b->end()) : std::string("<none>");
          },
          std::move(expected),
          [value, encode, decode] {
            // `b` is tested first, so a failed encode counts as a failed round trip and `decode`
            // is not reached.
            const auto b = encode(value);
            return b && decode(*b) == std::optional<Value>(value);
          },
          [decode](const std::string& text) {
            // The raw bytes go straight to `decode`, so finding out whether they are JSON at all
            // is its job, unlike in `stored`.
            if (!decode(SettingsStore::Bytes(text.begin(), text.end()))) throw std::runtime_error("refused");
          },
          absent(std::move(refused))};
}

// Fixes the value type to a vector of peers. The calls below pass braced lists, even an empty one,
// and a template parameter cannot be deduced from those.
Case peers(std::string name, std::vector<KnownPeer> value, std::string expected, std::vector<std::string> refused) {
  return book(std::move(name), std::move(value), KnownPeers::encode, KnownPeers::decode, std::move(expected),
              std::move(refused));
}

// `ipv6Address` and `isConnected` are left at their defaults: the first is then missing from the
// expected text, the second is written as false.
Device device() {
  Device d;
  d.id = kA;
  d.name = "Studio (2)";
  d.connectionType = ConnectionType::awdl;
  d.ipv4Address = "192.168.1.7";
  d.serviceName = "Studio";
  d.hostName = "studio.local";
  d.port = 4000;
  d.isHost = true;
  d.lastSeen = at(700000000.125);
  return d;
}

// The keys of a device except `port`, without braces, so that each refusal can append its own
// port. As it stands it is refused for the missing key; with 80.0, -1, 65536 or "80" it is refused
// for the value. Port 0 is valid, as the bare device shows.
const std::string kDeviceKeys =
    R"("connectionType":"lan","id":"00112233-4455-6677-8899-AABBCCDDEEFF","isConnected":false,"isHost":false,"lastSeen":1.0,"name":"x")";
// Holds the same four keys that the plain position is written with, so the defect lies in the
// optional key appended to it. For `seq` that is a fraction, a string, or 9223372036854775808, one
// more than a signed 64-bit integer can hold.
const std::string kPositionKeys = R"("deviceId":"pc","origin":[0,0],"relativePosition":"host","size":[1,1])";
// Lacks `firstSeen`: closing the object right here gives a refusal, and other cases append a day
// that is not in the calendar, or a number in place of the text.
const std::string kPeerKeys =
    R"("connectionType":"lan","deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","lastSeen":"2024-01-01T00:00:00Z","name":"x","pin":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")";
}  // namespace

// Each record is listed with its optional fields set and again with them unset or empty, because
// an unset field must vanish from the text and not appear as null.
TEST(StoredRecordForms, DevicesPositionsAndPeers) {
  // Swaps which optional fields are set compared with `device()`: the IPv4 address, service and
  // host name go, the IPv6 address comes. Together the two devices cover each optional key both
  // present and absent.
  Device bare = device();
  bare.connectionType = ConnectionType::bluetooth;
  bare.ipv4Address.reset();
  bare.serviceName.reset();
  bare.hostName.reset();
  bare.ipv6Address = "fe80::1";
  bare.port = 0;
  bare.isHost = false;
  bare.isConnected = true;

  // Fills in the optional fields too. The negative, fractional origin shows that coordinates are
  // neither rounded nor limited to positive values, and `seq` below may be negative as well.
  ScreenPosition full{"pc-1", {-1920.5, 0}, {1920, 1080}, ScreenPosition::RelativePosition::leftOfHost};
  full.pin = "ab";
  full.placedBy = ScreenPosition::PlacedBy::auto_;
  full.seq = -3;
  full.lastMatched = at(12.5);
  full.supersededBy = "pc-2";
  full.formerPins = std::vector<ScreenPosition::FormerPin>{{"aa", at(1)}, {"bb", at(2.25)}};
  ScreenPosition plain{"mac", {0, 0}, {2560, 1440}, ScreenPosition::RelativePosition::host};
  // An empty list is not the same as no list: this one is written as `"formerPins":[]`, while
  // `plain` has no such key, and reading back must keep the two apart.
  ScreenPosition emptyFormer = plain;
  emptyFormer.formerPins = std::vector<ScreenPosition::FormerPin>{};

  // The pins have 32 bytes because `decode` drops entries whose pin is too short, and a dropped
  // peer would break the round trip.
  const Crypto::Bytes pin(32, 0xA5);
  // Peers store their dates as UTC text, not as reference seconds, and count from the Unix epoch
  // here. The 123 seconds between the two dates show up as 22:13:20 and 22:15:23. The letter
  // outside ASCII is written as plain UTF-8, not as an escape.
  const KnownPeer peer{pin, kA, "PC \u00E4", ConnectionType::lan, Date(std::chrono::seconds(1700000000)),
                       Date(std::chrono::seconds(1700000123))};
  // Second 0 and second 86399 are the first and last of one day, written as 00:00:00 and 23:59:59.
  const KnownPeer other{Crypto::Bytes(32, 1), kB, "Mac", ConnectionType::bluetooth,
                        Date(std::chrono::seconds(0)), Date(std::chrono::seconds(86399))};

  // Keys stand in alphabetical order because nlohmann::json sorts them, and doubles keep a
  // fraction even when whole, as in 1920.0. The device texts need the `j` delimiter: the name
  // "Studio (2)" puts a parenthesis right before a quote, which would end a plain raw string.
  JsonFormTest::check({
      stored("device", device(), R"j({"connectionType":"awdl","hostName":"studio.local","id":"00112233-4455-6677-8899-AABBCCDDEEFF","ipv4Address":"192.168.1.7","isConnected":false,"isHost":true,"lastSeen":700000000.125,"name":"Studio (2)","port":4000,"serviceName":"Studio"})j",
             {"[]", "{" + kDeviceKeys + "}",  // no port
              "{" + kDeviceKeys + R"(,"port":80.0})", "{" + kDeviceKeys + R"(,"port":-1})",
              "{" + kDeviceKeys + R"(,"port":65536})", "{" + kDeviceKeys + R"(,"port":"80"})",
              "{" + kDeviceKeys + R"(,"port":80,"ipv4Address":7})", "{" + kDeviceKeys + R"(,"port":80,"hostName":[]})",
              R"({"connectionType":"wifi","id":"00112233-4455-6677-8899-AABBCCDDEEFF","isConnected":false,"isHost":false,"lastSeen":1.0,"name":"x","port":1})",
              R"({"connectionType":"lan","id":"00112233-4455-6677-8899-AABBCCDDEEFF","isConnected":false,"isHost":false,"lastSeen":"x","name":"x","port":1})",
              R"({"connectionType":"lan","id":"0011","isConnected":false,"isHost":false,"lastSeen":1,"name":"x","port":1})",
              R"({"connectionType":"lan","id":"00112233-4455-6677-8899-AABBCCDDEEFF","isConnected":0,"isHost":false,"lastSeen":1,"name":"x","port":1})",
              R"({"connectionType":"lan","id":"00112233-4455-6677-8899-AABBCCDDEEFF","isConnected":false,"isHost":false,"lastSeen":null,"name":"x","port":1})"}),
      stored("device bare", bare, R"j({"connectionType":"bluetooth","id":"00112233-4455-6677-8899-AABBCCDDEEFF","ipv6Address":"fe80::1","isConnected":true,"isHost":false,"lastSeen":700000000.125,"name":"Studio (2)","port":0})j", {}),
      stored("position", full, R"({"deviceId":"pc-1","formerPins":[{"lastSeen":1.0,"pin":"aa"},{"lastSeen":2.25,"pin":"bb"}],"lastMatched":12.5,"origin":[-1920.5,0.0],"pin":"ab","placedBy":"auto","relativePosition":"leftOfHost","seq":-3,"size":[1920.0,1080.0],"supersededBy":"pc-2"})",
             {"[]", R"({"deviceId":"pc","origin":[0,0],"relativePosition":"host"})",
              R"({"deviceId":"pc","origin":[0,0],"relativePosition":"middle","size":[1,1]})",
              R"({"deviceId":7,"origin":[0,0],"relativePosition":"host","size":[1,1]})",
              "{" + kPositionKeys + R"(,"seq":1.0})", "{" + kPositionKeys + R"(,"seq":9223372036854775808})",
              "{" + kPositionKeys + R"(,"seq":"1"})", "{" + kPositionKeys + R"(,"placedBy":"robot"})",
              "{" + kPositionKeys + R"(,"pin":1})", "{" + kPositionKeys + R"(,"lastMatched":"x"})",
              "{" + kPositionKeys + R"(,"formerPins":{}})", "{" + kPositionKeys + R"(,"formerPins":[{"pin":"a"}]})",
              "{" + kPositionKeys + R"(,"formerPins":[{"pin":1,"lastSeen":1}]})"}),
      stored("position plain", plain, R"({"deviceId":"mac","origin":[0.0,0.0],"relativePosition":"host","size":[2560.0,1440.0]})", {}),
      stored("position empty former pins", emptyFormer, R"({"deviceId":"mac","formerPins":[],"origin":[0.0,0.0],"relativePosition":"host","size":[2560.0,1440.0]})", {}),
      peers("known peers", {peer, other}, R"({"peers":[{"connectionType":"lan","deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","firstSeen":"2023-11-14T22:13:20Z","lastSeen":"2023-11-14T22:15:23Z","name":"PC ä","pin":"paWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaU="},{"connectionType":"bluetooth","deviceId":"DA0DDABA-4B15-6961-C049-AB4B85B6D0BC","firstSeen":"1970-01-01T00:00:00Z","lastSeen":"1970-01-01T23:59:59Z","name":"Mac","pin":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE="}],"version":1})",
           {"[]", R"({"peers":[]})", R"({"peers":[],"version":2})", R"({"peers":{},"version":1})",
            R"({"peers":[1],"version":1})", R"({"peers":[{)" + kPeerKeys + R"(}],"version":1})",  // no firstSeen
            R"({"peers":[{)" + kPeerKeys + R"(,"firstSeen":"2024-02-30T00:00:00Z"}],"version":1})",
            R"({"peers":[{)" + kPeerKeys + R"(,"firstSeen":1}],"version":1})",
            R"({"peers":[{"connectionType":"wifi","deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","firstSeen":"2024-01-01T00:00:00Z","lastSeen":"2024-01-01T00:00:00Z","name":"x","pin":"AA=="}],"version":1})",
            R"({"peers":[{"connectionType":"lan","deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","firstSeen":"2024-01-01T00:00:00Z","lastSeen":"2024-01-01T00:00:00Z","name":"x","pin":"*"}],"version":1})"}),
      peers("known peers empty", {}, R"({"peers":[],"version":1})", {}),
      book("peer platforms",
           std::map<std::string, PeerPlatformBook::Entry>{{"ab01", {"windows", at(3.5)}}, {"cd02", {"macOS", at(-1)}}},
           PeerPlatformBook::encode, PeerPlatformBook::decode,
           R"({"ab01":{"platform":"windows","seenAt":3.5},"cd02":{"platform":"macOS","seenAt":-1.0}})",
           {"[]", R"({"ab":[]})", R"({"ab":{"platform":"windows"}})", R"({"ab":{"platform":1,"seenAt":1}})",
            R"({"ab":{"platform":"windows","seenAt":"x"}})", R"({"ab":{"platform":"windows","seenAt":null}})"}),
  });
}

// A short pin costs only its own entry, while other defects refuse the whole book. The cases above
// show the border: a pin that is not base64 is refused, and so is an unknown connection type even
// next to a short pin.
TEST(StoredRecordForms, KnownPeersDropOnlyEntriesWithAShortPin) {
  // No bytes at all is an unreadable value, not an empty book.
  const auto read = KnownPeers::decode(SettingsStore::Bytes{});
  EXPECT_FALSE(read);
  // The pin is valid base64 but only one byte long. The version is written as 1.0 and still
  // accepted, whereas a device port of 80.0 is not.
  const std::string text =
      R"({"peers":[{"connectionType":"lan","deviceId":"00112233-4455-6677-8899-AABBCCDDEEFF","firstSeen":"2024-01-01T00:00:00Z","lastSeen":"2024-01-01T00:00:00Z","name":"x","pin":"AA=="}],"version":1.0})";
  const auto peers = KnownPeers::decode(SettingsStore::Bytes(text.begin(), text.end()));
  // Stops here if the book was refused, since the next line dereferences it.
  ASSERT_TRUE(peers);
  EXPECT_TRUE(peers->empty());
}
