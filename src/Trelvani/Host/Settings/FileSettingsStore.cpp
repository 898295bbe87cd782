/*
 * Keeps settings in a JSON file with no cache in memory: reading, setting and removing a key each
 * load the whole file again. One mutex is held across the load, the change and the rewrite, so
 * threads sharing a store object cannot overwrite each other's change. The outcome of the load
 * steers the rest: a missing file lets a set begin with an empty object, while a failed load ends
 * the call before anything is written.
 */
#include "Trelvani/Host/Settings/FileSettingsStore.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Settings/RegularFile.h"
#include "Trelvani/Text/Utf8.h"

namespace Trelvani {

namespace {

namespace fs = std::filesystem;

std::string base64(std::span<const std::uint8_t> bytes) {
  // Four characters per started group of three bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes. Four input bytes give 4 * 2 + 1 = 9, cut to 8 below.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

std::optional<SettingsStore::Bytes> fromBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // An empty text is a stored empty value, which differs from the nullopt that stands for no
  // value.
  if (text.empty()) return SettingsStore::Bytes{};
  SettingsStore::Bytes out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes. "TQ==" yields n = 3 with two padding
  // characters, so one byte remains.
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

enum class ReadResult { ok, missing, failed };

// The file's entries. A file that is not a JSON object is moved aside and
// reads as empty; a file that cannot be read at all is a failure.
ReadResult readEntries(const fs::path& file, nlohmann::json& entries) {
  entries = nlohmann::json::object();
  std::error_code ec;
  // Never waits on a pipe or device in the file's place; only a plain file is read.
  auto read = RegularFile::read(file);
  if (std::holds_alternative<RegularFile::Missing>(read)) return ReadResult::missing;
  const auto* content = std::get_if<RegularFile::Content>(&read);
  if (content == nullptr) return ReadResult::failed;
  const std::string text(content->begin(), content->end());
  // With exceptions turned off, a syntax error gives a discarded value instead of a throw.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    entries = std::move(parsed);
    return ReadResult::ok;
  }
  // Unreadable: move it aside under a name not yet taken.
  for (int n = 1; n < 1000; ++n) {
    fs::path aside = file;
    aside += n == 1 ? ".unreadable" : ".unreadable-" + std::to_string(n);
    if (fs::exists(aside, ec) || ec) continue;
    fs::rename(file, aside, ec);
    if (ec) return ReadResult::failed;
    DiagLog::shared().event("settings.unreadable", {{"aside", Text::pathText(aside.filename())}});
    // The old file is out of the way now, so callers may treat this as a first start and write a
    // new one.
    return ReadResult::missing;
  }
  return ReadResult::failed;
}

bool writeEntries(const fs::path& file, const nlohmann::json& entries) {
  std::error_code ec;
  // The error code is not looked at here; a folder that could not be made shows up as a failed
  // stream below.
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  fs::path temp = file;
  // The temporary file sits beside the target, so the rename stays within one folder; the random
  // part keeps writers from sharing a name.
  temp += ".tmp-" + UUID::random().text();
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // The replace handler substitutes invalid UTF-8 inside strings, where the default would throw.
    out << entries.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.flush();
    if (!out) {
      // Closed before removal, since Windows normally refuses to delete a file that is still open.
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, file, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

FileSettingsStore::FileSettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

fs::path FileSettingsStore::defaultPath(const EnvironmentMap& environment, const std::string& home) {
  fs::path base;
  if (auto it = environment.find("LOCALAPPDATA"); it != environment.end() && !it->second.empty())
    base = Text::path(it->second);
  else
    base = Text::path(home) / "AppData" / "Local";
  return base / "Trelvani" / fileName;
}

fs::path FileSettingsStore::defaultPath() { return defaultPath(Environment::current(), Environment::homeFolder()); }

std::optional<SettingsStore::Bytes> FileSettingsStore::data(std::string_view key) {
  std::lock_guard<std::mutex> guard(lock_);
  nlohmann::json entries;
  if (readEntries(file_, entries) != ReadResult::ok) return std::nullopt;
  auto it = entries.find(std::string(key));
  // An entry of another JSON type reads as absent here, and so does a string that is not valid
  // base64.
  if (it == entries.end() || !it->is_string()) return std::nullopt;
  return fromBase64(it->get<std::string>());
}

bool FileSettingsStore::setData(std::string_view key, std::span<const std::uint8_t> value) {
  // Writing replaces invalid UTF-8, so such a key would end up in the file under a different name
  // and not be found again.
  if (!Text::isValidUtf8(key)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  nlohmann::json entries;
  if (readEntries(file_, entries) == ReadResult::failed) return false;
  entries[std::string(key)] = base64(value);
  return writeEntries(file_, entries);
}

bool FileSettingsStore::remove(std::string_view key) {
  std::lock_guard<std::mutex> guard(lock_);
  nlohmann::json entries;
  const ReadResult r = readEntries(file_, entries);
  if (r == ReadResult::failed) return false;
  // Removing an absent key succeeds without rewriting the file.
  if (r == ReadResult::missing || entries.erase(std::string(key)) == 0) return true;
  return writeEntries(file_, entries);
}

}  // namespace Trelvani
