/*
 * Rebuilds clipboard contents from chunks that may arrive in any order. Each call to accept drops
 * stale sessions, checks the chunk against the limits, then files it in the session kept under its
 * transfer id. The chunk that fills the last gap joins the parts and closes the session. Time
 * comes from the caller.
 */
#include "Trelvani/Protocol/ClipboardReassembler.h"

namespace Trelvani {

void ClipboardReassembler::purgeExpired(Instant now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (now - it->second.startedAt >= sessionTimeout)
      it = sessions_.erase(it);
    else
      ++it;
  }
}

std::optional<ClipboardReassembler::Completed> ClipboardReassembler::accept(const ClipboardChunk& chunk,
                                                                             std::uint64_t timestamp, Instant now) {
  purgeExpired(now);
  if (chunk.total == 0 || chunk.total > ClipboardChunk::maxChunkCount || chunk.seq >= chunk.total ||
      chunk.data.size() > ClipboardChunk::maxDataBytes)
    return std::nullopt;

  if (chunk.total == 1) {
    // A one-chunk transfer needs no session, but it ends an unfinished one with the same id.
    sessions_.erase(chunk.sessionId);
    return Completed{chunk.sessionId, chunk.type, chunk.data, timestamp};
  }

  auto it = sessions_.find(chunk.sessionId);
  if (it != sessions_.end()) {
    if (it->second.total != chunk.total || it->second.type != chunk.type) {
      sessions_.erase(it);
      return std::nullopt;
    }
  } else {
    it = sessions_.emplace(chunk.sessionId, Session{chunk.type, chunk.total, timestamp, {}, 0, now}).first;
  }
  Session& s = it->second;

  // A repeated seq is ignored: the first copy stays and its bytes count once.
  if (!s.parts.count(chunk.seq)) {
    const std::size_t received = s.receivedBytes + chunk.data.size();
    if (received > ClipboardChunk::maxTransferBytes) {
      sessions_.erase(it);
      return std::nullopt;
    }
    s.parts.emplace(chunk.seq, chunk.data);
    s.receivedBytes = received;
  }

  if (s.parts.size() == s.total) {
    Completed done{chunk.sessionId, s.type, {}, s.timestamp};
    done.payload.reserve(s.receivedBytes);
    // The map is ordered by seq, so arrivals 2, 0, 1 join as 0, 1, 2.
    for (const auto& [seq, data] : s.parts) done.payload.insert(done.payload.end(), data.begin(), data.end());
    sessions_.erase(it);
    return done;
  }

  // With four open, a fifth makes the size 5 and the earliest started gives way.
  if (sessions_.size() > maxConcurrentSessions) {
    auto oldest = sessions_.begin();
    for (auto e = sessions_.begin(); e != sessions_.end(); ++e)
      if (e->second.startedAt < oldest->second.startedAt) oldest = e;
    sessions_.erase(oldest);
  }
  return std::nullopt;
}

}  // namespace Trelvani
