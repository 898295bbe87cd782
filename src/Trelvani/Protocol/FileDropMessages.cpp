/*
 * Encodes and decodes the JSON messages for dropping and pasting files between machines. On the
 * way out, packet picks the toJson overload for the held message, encodes it and stamps the
 * current time. On the way in, each reader takes the payload through object, which checks type and
 * JSON shape, and then reads the fields inside guarded, so that failures come back as an empty
 * optional. Long texts are shortened when read rather than refused.
 */
#include "Trelvani/Protocol/FileDropMessages.h"

#include <chrono>

#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Text/Graphemes.h"

namespace Trelvani {

using nlohmann::json;

// The four codes 0x35 to 0x38 are contiguous, which makes the range check enough before the cast.
// Any other code gives nothing.
std::optional<FileDropMessageType> fileDropMessageType(std::uint8_t code) {
  if (code < 0x35 || code > 0x38) return std::nullopt;
  return static_cast<FileDropMessageType>(code);
}

namespace {

// Limits are counted in characters, not bytes, so the result may take more bytes than the limit's
// number.
std::string cut(const std::string& text, std::size_t characters) {
  return std::string(Text::characterPrefix(text, characters));
}

// The relayStatus reader searches this table by rawValue. A new state has to be added here as well
// as in rawValue, or its text will be refused on reading.
constexpr FileDropRelayStatusMessage::State kStates[] = {
    FileDropRelayStatusMessage::State::progress, FileDropRelayStatusMessage::State::done,
    FileDropRelayStatusMessage::State::failed, FileDropRelayStatusMessage::State::cancelled,
    FileDropRelayStatusMessage::State::cancel};

json toJson(const FileDropRouteMessage& m) {
  json o = {{"sid", m.sid.text()}};
  // An absent member leaves its key out instead of writing null.
  if (m.to) o["to"] = m.to->text();
  if (m.paste) o["paste"] = m.paste->text();
  Json::putOptional(o, "origin", m.origin);
  return o;
}

json toJson(const FileDropDirectoryMessage::Target& t) {
  json o = {{"id", t.id.text()}, {"folder", t.folder}, {"ok", t.ok}};
  Json::putOptional(o, "folders", t.folders);
  return o;
}

json toJson(const FileDropDirectoryMessage& m) {
  json o = json::object();
  Json::putOptional(o, "folder", m.folder);
  // A missing target list and an empty one stay distinct: the first has no "targets" key, the
  // second writes an empty array.
  if (m.targets) {
    json list = json::array();
    for (const auto& t : *m.targets) list.push_back(toJson(t));
    o["targets"] = list;
  }
  Json::putOptional(o, "folders", m.folders);
  Json::putOptional(o, "relayStatus", m.relayStatus);
  return o;
}

json toJson(const FilePasteRequestMessage& m) {
  json o = {{"token", m.token.text()}};
  if (m.requester) o["requester"] = m.requester->text();
  return o;
}

json toJson(const FileDropRelayStatusMessage& m) {
  json o = {{"sid", m.sid.text()}, {"state", std::string(rawValue(m.state))}};
  Json::putOptional(o, "done", m.done);
  Json::putOptional(o, "total", m.total);
  Json::putOptional(o, "why", m.why);
  return o;
}

// The payload's JSON object for a reader of the given type, or none.
std::optional<json> object(const EventPacket& p, FileDropMessageType type) {
  // A packet of another type is turned away before its payload is parsed.
  if (p.eventType != static_cast<std::uint8_t>(type)) return std::nullopt;
  // The last argument turns parse exceptions off; malformed text yields a discarded value, which
  // the next check catches. Valid JSON that is not an object, such as an array or a number, is
  // refused too.
  json o = json::parse(p.payload.begin(), p.payload.end(), nullptr, false);
  if (o.is_discarded() || !o.is_object()) return std::nullopt;
  return o;
}

// Runs a reader and turns any std::exception into an empty optional. The field helpers can
// therefore throw from any depth, and a half-read message never reaches the caller.
template <typename F>
auto guarded(F&& read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A target that cannot be read throws, which fails the whole directory message and not just this
// entry.
FileDropDirectoryMessage::Target readTarget(const json& o) {
  Json::object(o, "Target");
  return {Json::field<UUID>(o, "id"), cut(Json::field<std::string>(o, "folder"), FileDropDirectoryMessage::maxFolderLength),
          Json::field<bool>(o, "ok"), Json::optionalField<bool>(o, "folders")};
}

}  // namespace

std::string_view rawValue(FileDropRelayStatusMessage::State s) {
  switch (s) {
    case FileDropRelayStatusMessage::State::progress: return "progress";
    case FileDropRelayStatusMessage::State::done: return "done";
    case FileDropRelayStatusMessage::State::failed: return "failed";
    case FileDropRelayStatusMessage::State::cancelled: return "cancelled";
    case FileDropRelayStatusMessage::State::cancel: return "cancel";
  }
  return "";
}

// One machine's own announcement: it carries a folder name and no target list.
FileDropDirectoryMessage FileDropDirectoryMessage::announce(const std::string& folder) {
  return {cut(folder, maxFolderLength), std::nullopt, true, std::nullopt};
}

// The list for the fleet: it carries targets and no folder of its own. Only the first maxTargets
// entries are copied, in their given order, and the caller's list is left unchanged.
FileDropDirectoryMessage FileDropDirectoryMessage::fleet(const std::vector<Target>& targets) {
  std::vector<Target> kept;
  for (std::size_t i = 0; i < targets.size() && i < maxTargets; ++i) {
    Target t = targets[i];
    t.folder = cut(t.folder, maxFolderLength);
    kept.push_back(std::move(t));
  }
  return {std::nullopt, kept, std::nullopt, true};
}

namespace FileDropMessageCodec {

bool handles(std::uint8_t typeCode) { return fileDropMessageType(typeCode).has_value(); }

// The type is not compared with the message held in the variant, so the caller must pass a
// matching pair. Gives nothing when the form cannot be encoded or its text exceeds 4118 bytes, the
// stream framer's cap, which is tighter than the 16-bit length field allows.
std::optional<EventPacket> packet(FileDropMessageType type, const Message& message) {
  const json form = std::visit([](const auto& m) { return toJson(m); }, message);
  const auto text = Json::encode(form);
  if (!text || text->size() > EventPacket::maxPayloadSize) return std::nullopt;
  // These messages have no timestamp of their own, so the header gets the wall clock in
  // milliseconds since the epoch.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return EventPacket{static_cast<std::uint8_t>(type), static_cast<std::uint64_t>(now),
                     EventPacket::Bytes(text->begin(), text->end())};
}

std::optional<FileDropRouteMessage> route(const EventPacket& p) {
  const auto o = object(p, FileDropMessageType::route);
  if (!o) return std::nullopt;
  return guarded([&] {
    FileDropRouteMessage m{Json::field<UUID>(*o, "sid"), Json::optionalField<UUID>(*o, "to"),
                           Json::optionalField<UUID>(*o, "paste"), Json::optionalField<std::string>(*o, "origin")};
    if (m.origin) m.origin = cut(*m.origin, FileDropRouteMessage::maxOriginLength);
    return m;
  });
}

std::optional<FileDropDirectoryMessage> directory(const EventPacket& p) {
  const auto o = object(p, FileDropMessageType::directory);
  if (!o) return std::nullopt;
  return guarded([&] {
    FileDropDirectoryMessage m;
    m.folder = Json::optionalField<std::string>(*o, "folder");
    if (m.folder) m.folder = cut(*m.folder, FileDropDirectoryMessage::maxFolderLength);
    if (const json* list = Json::optionalMember(*o, "targets")) {
      // A "targets" member of another kind fails the message instead of counting as absent.
      if (!list->is_array()) throw DecodingError(DecodingError::typeMismatch, "targets");
      std::vector<FileDropDirectoryMessage::Target> targets;
      // Every target must read; only the first twelve are kept.
      for (const auto& t : *list) targets.push_back(readTarget(t));
      if (targets.size() > FileDropDirectoryMessage::maxTargets) targets.resize(FileDropDirectoryMessage::maxTargets);
      m.targets = std::move(targets);
    }
    m.folders = Json::optionalField<bool>(*o, "folders");
    m.relayStatus = Json::optionalField<bool>(*o, "relayStatus");
    return m;
  });
}

std::optional<FilePasteRequestMessage> pasteRequest(const EventPacket& p) {
  const auto o = object(p, FileDropMessageType::pasteRequest);
  if (!o) return std::nullopt;
  return guarded([&] {
    return FilePasteRequestMessage{Json::field<UUID>(*o, "token"), Json::optionalField<UUID>(*o, "requester")};
  });
}

std::optional<FileDropRelayStatusMessage> relayStatus(const EventPacket& p) {
  const auto o = object(p, FileDropMessageType::relayStatus);
  if (!o) return std::nullopt;
  return guarded([&]() -> FileDropRelayStatusMessage {
    const std::string state = Json::field<std::string>(*o, "state");
    FileDropRelayStatusMessage m{Json::field<UUID>(*o, "sid")};
    bool known = false;
    for (auto s : kStates)
      if (rawValue(s) == state) {
        m.state = s;
        known = true;
      }
    // An unknown state is refused rather than read as the default one.
    if (!known) throw DecodingError(DecodingError::dataCorrupted, "state");
    m.done = Json::optionalField<std::uint64_t>(*o, "done");
    m.total = Json::optionalField<std::uint64_t>(*o, "total");
    m.why = Json::optionalField<std::string>(*o, "why");
    if (m.why) m.why = cut(*m.why, FileDropRelayStatusMessage::maxWhyLength);
    // Progress is held at the total: done 120 of 100 reads as 100 of 100. If either number is
    // absent, the other stays as sent.
    if (m.done && m.total && *m.done > *m.total) m.done = m.total;
    return m;
  });
}

}  // namespace FileDropMessageCodec
}  // namespace Trelvani
