/*
 * Converts the four kinds of file-drop message to and from stream packets with a JSON payload.
 * Each kind has one field list that serves both writing and reading, so the two directions share
 * their key names. Outgoing, packet() picks the toJson() overload for the message, encodes it and
 * stamps the time. Incoming, a reader per kind checks type and syntax through object(), reads the
 * fields inside guarded() and then cuts texts to their limits. Failures in either direction come
 * back as none.
 */
#include "Trelvani/Host/Protocol/FileDropMessages.h"

#include <chrono>

#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Text/Graphemes.h"

namespace Trelvani {

using nlohmann::json;

std::optional<FileDropMessageType> fileDropMessageType(std::uint8_t code) {
  // The range check must come before the cast, which would accept other codes without complaint. A
  // new message type outside 0x35 to 0x38 needs the bounds moved.
  if (code < 0x35 || code > 0x38) return std::nullopt;
  return static_cast<FileDropMessageType>(code);
}

namespace {

// Returns a string of its own because callers assign the result back to the very string it was cut
// from.
std::string cut(const std::string& text, std::size_t characters) {
  return std::string(Text::characterPrefix(text, characters));
}

// The states that stateFromRaw() can find. A new state must be added here as well as in
// rawValue(), or it could be written but not read back.
constexpr FileDropRelayStatusMessage::State kStates[] = {
    FileDropRelayStatusMessage::State::progress, FileDropRelayStatusMessage::State::done,
    FileDropRelayStatusMessage::State::failed, FileDropRelayStatusMessage::State::cancelled,
    FileDropRelayStatusMessage::State::cancel};

std::optional<FileDropRelayStatusMessage::State> stateFromRaw(std::string_view raw) {
  // Compares with rawValue()'s spellings, so reading and writing cannot drift apart. The match is
  // exact, including case.
  for (auto s : kStates)
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

// The field lists, in reading order. Texts and lists are cut to their
// limits after reading (see the readers below).
constexpr auto routeFields = [](auto& f, auto& m) {
  f.required("sid", m.sid);
  f.optional("to", m.to);
  f.optional("paste", m.paste);
  f.optional("origin", m.origin);
};

constexpr auto targetFields = [](auto& f, auto& t) {
  f.required("id", t.id);
  f.required("folder", t.folder);
  f.required("ok", t.ok);
  f.optional("folders", t.folders);
};

// Reads and writes the nested list with the same target fields, so a directory message needs no
// loop of its own.
constexpr auto targetsCodec = Json::arrayOf(Json::record<FileDropDirectoryMessage::Target>(targetFields, "Target"));

constexpr auto directoryFields = [](auto& f, auto& m) {
  f.optional("folder", m.folder);
  f.optional("targets", m.targets, targetsCodec);
  f.optional("folders", m.folders);
  f.optional("relayStatus", m.relayStatus);
};

constexpr auto pasteRequestFields = [](auto& f, auto& m) {
  f.required("token", m.token);
  f.optional("requester", m.requester);
};

// Pairs the two directions of the state field: rawValue() for writing and stateFromRaw() for
// reading, with text as the JSON form.
constexpr auto stateCodec = Json::codec<std::string>(
    [](FileDropRelayStatusMessage::State s) { return std::string(rawValue(s)); }, stateFromRaw, "state");

constexpr auto relayStatusFields = [](auto& f, auto& m) {
  f.required("state", m.state, stateCodec);
  f.required("sid", m.sid);
  f.optional("done", m.done);
  f.optional("total", m.total);
  f.optional("why", m.why);
};

json toJson(const FileDropRouteMessage& m) { return Json::write(m, routeFields); }
json toJson(const FileDropDirectoryMessage& m) { return Json::write(m, directoryFields); }
json toJson(const FilePasteRequestMessage& m) { return Json::write(m, pasteRequestFields); }
json toJson(const FileDropRelayStatusMessage& m) { return Json::write(m, relayStatusFields); }

// The payload's JSON object for a reader of the given type, or none.
std::optional<json> object(const EventPacket& p, FileDropMessageType type) {
  // Checked before parsing, so a packet of another kind costs nothing and cannot pass for this one
  // by having similar fields.
  if (p.eventType != static_cast<std::uint8_t>(type)) return std::nullopt;
  // With the last argument false, malformed JSON gives a discarded value instead of an exception.
  // Valid JSON that is not an object, such as a bare number, is refused on the next line.
  json o = json::parse(p.payload.begin(), p.payload.end(), nullptr, false);
  if (o.is_discarded() || !o.is_object()) return std::nullopt;
  return o;
}

// Runs a reader and turns an exception derived from std::exception into none, so a bad field from
// the peer does not unwind into the caller. The cutting steps inside the readers are covered too.
template <typename F>
auto guarded(F&& read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// These words go over the wire and must stay the same on both sides.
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

FileDropDirectoryMessage FileDropDirectoryMessage::announce(const std::string& folder) {
  // The values fill the members by position, here and in fleet(); reordering the members would put
  // them in the wrong fields.
  return {cut(folder, maxFolderLength), std::nullopt, true, std::nullopt};
}

FileDropDirectoryMessage FileDropDirectoryMessage::fleet(const std::vector<Target>& targets) {
  std::vector<Target> kept;
  // Targets beyond the limit are dropped without notice. The caller's list is left as it is, since
  // each target is copied before its folder is cut.
  for (std::size_t i = 0; i < targets.size() && i < maxTargets; ++i) {
    Target t = targets[i];
    t.folder = cut(t.folder, maxFolderLength);
    kept.push_back(std::move(t));
  }
  return {std::nullopt, kept, std::nullopt, true};
}

namespace FileDropMessageCodec {

bool handles(std::uint8_t typeCode) { return fileDropMessageType(typeCode).has_value(); }

// The type is written as given and not compared with the message held in the variant. The caller
// must pass a matching pair, because the receiver chooses its field list by type alone.
std::optional<EventPacket> packet(FileDropMessageType type, const Message& message) {
  const json form = std::visit([](const auto& m) { return toJson(m); }, message);
  const auto text = Json::encode(form);
  // None when the form cannot be encoded or its text exceeds the payload limit; nothing is
  // shortened to make it fit.
  if (!text || text->size() > EventPacket::maxPayloadSize) return std::nullopt;
  // Wall-clock milliseconds since the Unix epoch, so the value can step backwards when the system
  // clock is set.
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
    auto m = Json::read<FileDropRouteMessage>(*o, "FileDropRouteMessage", routeFields);
    if (m.origin) m.origin = cut(*m.origin, FileDropRouteMessage::maxOriginLength);
    return m;
  });
}

std::optional<FileDropDirectoryMessage> directory(const EventPacket& p) {
  const auto o = object(p, FileDropMessageType::directory);
  if (!o) return std::nullopt;
  return guarded([&] {
    auto m = Json::read<FileDropDirectoryMessage>(*o, "FileDropDirectoryMessage", directoryFields);
    if (m.folder) m.folder = cut(*m.folder, FileDropDirectoryMessage::maxFolderLength);
    if (m.targets) {
      // Every target must read; only the first twelve are kept.
      if (m.targets->size() > FileDropDirectoryMessage::maxTargets)
        m.targets->resize(FileDropDirectoryMessage::maxTargets);
      // Runs after the list has been shortened, so no folder is cut that would be thrown away.
      for (auto& t : *m.targets) t.folder = cut(t.folder, FileDropDirectoryMessage::maxFolderLength);
    }
    return m;
  });
}

std::optional<FilePasteRequestMessage> pasteRequest(const EventPacket& p) {
  const auto o = object(p, FileDropMessageType::pasteRequest);
  if (!o) return std::nullopt;
  return guarded([&] { return Json::read<FilePasteRequestMessage>(*o, "FilePasteRequestMessage", pasteRequestFields); });
}

std::optional<FileDropRelayStatusMessage> relayStatus(const EventPacket& p) {
  const auto o = object(p, FileDropMessageType::relayStatus);
  if (!o) return std::nullopt;
  return guarded([&] {
    auto m = Json::read<FileDropRelayStatusMessage>(*o, "FileDropRelayStatusMessage", relayStatusFields);
    if (m.why) m.why = cut(*m.why, FileDropRelayStatusMessage::maxWhyLength);
    // Keeps progress from passing its total when both are present: 7 done of 5 is reported as 5 of
    // 5. With either one absent, the other stays as received.
    if (m.done && m.total && *m.done > *m.total) m.done = m.total;
    return m;
  });
}

}  // namespace FileDropMessageCodec
}  // namespace Trelvani
