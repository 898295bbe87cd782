/*
 * Encodes frames to bytes and cuts them back out of a stream that may break anywhere.
 * BulkFrameReader keeps the state between pieces: it fills headerBuffer_ to 32 bytes, has
 * parseHeader turn them into header_, then fills body_ to the stated length and hands the frame
 * out. Whether header_ is set decides which of the two buffers is being filled. Pieces must be fed
 * in stream order, and the first framing error ends the reader for good.
 */
#include "Trelvani/Host/Transfer/BulkFramer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Trelvani {
namespace {

constexpr std::uint16_t kControlMagic = 0x5451;  // "TQ", the control stream's packet

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Shared by parseHeader and the reader's early check, so a control packet gets the same distinct
// error on either path.
BulkFramerError magicError(std::uint16_t value) {
  return value == kControlMagic ? BulkFramerError::controlFrameOnBulkChannel() : BulkFramerError::badMagic(value);
}

}  // namespace

std::string BulkFramerError::logReason() const {
  char text[32];
  switch (kind) {
    case Kind::badMagic: std::snprintf(text, sizeof text, "magic-0x%04X", static_cast<unsigned>(value)); return text;
    case Kind::unsupportedVersion: return "version-" + std::to_string(value);
    case Kind::unknownType: return "type-" + std::to_string(value);
    case Kind::bodyTooLarge: return "body-" + std::to_string(value);
    case Kind::malformedBody: return "malformed-" + std::string(name(frameType));
    case Kind::controlFrameOnBulkChannel: return "control-frame";
  }
  return {};
}

BulkFramer::Bytes BulkFramer::encode(const BulkFrame& frame) {
  const std::size_t n = frame.body.size();
  // Same limit as in parseHeader, checked before the length is written, so n fits the four
  // big-endian bytes: 262,144 goes out as 00 04 00 00.
  if (n > BulkFrame::maxBody) throw BulkFramerError::bodyTooLarge(n);
  Bytes out;
  out.reserve(BulkFrame::headerLength + n);
  out.push_back(0x42);
  out.push_back(0x46);
  out.push_back(BulkFrame::version);
  out.push_back(static_cast<std::uint8_t>(frame.type));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(n >> s));
  out.insert(out.end(), frame.sessionId.bytes().begin(), frame.sessionId.bytes().end());
  out.push_back(static_cast<std::uint8_t>(frame.itemIndex));
  out.push_back(static_cast<std::uint8_t>(frame.itemIndex >> 8));
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(frame.seq >> s));
  out.push_back(static_cast<std::uint8_t>(frame.flags));
  out.push_back(static_cast<std::uint8_t>(frame.flags >> 8));
  out.insert(out.end(), frame.body.begin(), frame.body.end());
  return out;
}

BulkFramer::Header BulkFramer::parseHeader(ByteView h) {
  if (h.size() != BulkFrame::headerLength) throw std::invalid_argument("a bulk header is 32 bytes");
  const auto magic = be16(h.data());
  if (magic != BulkFrame::magic) throw magicError(magic);
  if (h[2] != BulkFrame::version) throw BulkFramerError::unsupportedVersion(h[2]);
  const auto type = bulkFrameTypeFromRaw(h[3]);
  if (!type) throw BulkFramerError::unknownType(h[3]);
  const auto length = be32(h.data() + 4);
  // The reader allocates the body from this length, so the limit must hold before the header is
  // returned.
  if (length > BulkFrame::maxBody) throw BulkFramerError::bodyTooLarge(length);
  UUID::Bytes session{};
  std::copy_n(h.begin() + 8, 16, session.begin());
  return Header{*type, static_cast<long>(length), UUID(session), le16(h.data() + 24), le32(h.data() + 26),
                le16(h.data() + 30)};
}

BulkFrame BulkFramer::creditFrame(std::uint32_t credits, const UUID& session) {
  BulkFrame f;
  f.type = BulkFrameType::credit;
  f.sessionId = session;
  f.body = {static_cast<std::uint8_t>(credits), static_cast<std::uint8_t>(credits >> 8),
            static_cast<std::uint8_t>(credits >> 16), static_cast<std::uint8_t>(credits >> 24)};
  return f;
}

// Inverse of creditFrame: 300 credits travel as 2C 01 00 00. The size test must come before le32,
// which reads four bytes unchecked.
std::uint32_t BulkFramer::credits(const BulkFrame& frame) {
  if (frame.type != BulkFrameType::credit || frame.body.size() != creditBodyLength)
    throw BulkFramerError::malformedBody(BulkFrameType::credit);
  return le32(frame.body.data());
}

BulkFrame BulkFramer::abortFrame(std::optional<BulkCancelReason> reason) {
  BulkFrame f;
  f.type = BulkFrameType::abort;
  f.sessionId = nullSession;
  if (reason) f.body = {static_cast<std::uint8_t>(*reason)};
  return f;
}

// An empty body means no reason was given and yields nullopt; a single byte outside 1 to 9 throws
// instead, so callers can tell the two apart.
std::optional<BulkCancelReason> BulkFramer::abortReason(const BulkFrame& frame) {
  if (frame.type != BulkFrameType::abort || frame.body.size() > 1)
    throw BulkFramerError::malformedBody(BulkFrameType::abort);
  if (frame.body.empty()) return std::nullopt;
  const auto reason = bulkCancelReasonFromRaw(frame.body[0]);
  if (!reason) throw BulkFramerError::malformedBody(BulkFrameType::abort);
  return reason;
}

BulkFrameReader::BulkFrameReader() { headerBuffer_.reserve(BulkFrame::headerLength); }

BulkFrameReader::BulkFrameReader(BulkFramerError failed) : failed_(failed) {
  headerBuffer_.reserve(BulkFrame::headerLength);
}

// Until the reader fails this is at least 1, since consume resets header_ as soon as a body is
// full. After a header is refused at its full 32 bytes it is 0.
std::size_t BulkFrameReader::bytesWanted() const {
  if (!header_) return BulkFrame::headerLength - headerBuffer_.size();
  return static_cast<std::size_t>(header_->bodyLength) - bodyFilled_;
}

std::vector<BulkFrame> BulkFrameReader::consume(BulkFramer::ByteView bytes) {
  if (failed_) throw *failed_;
  std::vector<BulkFrame> out;
  std::size_t at = 0;
  try {
    while (at < bytes.size()) {
      if (!header_) {
        const std::size_t before = headerBuffer_.size();
        const std::size_t take = std::min(BulkFrame::headerLength - before, bytes.size() - at);
        headerBuffer_.insert(headerBuffer_.end(), bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at + take));
        at += take;
        // Checks the magic as soon as two bytes are in, without waiting for all 32. The test on
        // before runs it once per header, even when the two bytes come in separate pieces.
        if (before < 2 && headerBuffer_.size() >= 2) {
          const auto magic = be16(headerBuffer_.data());
          if (magic != BulkFrame::magic) throw magicError(magic);
        }
        if (headerBuffer_.size() == BulkFrame::headerLength) {
          header_ = BulkFramer::parseHeader(headerBuffer_);
          headerBuffer_.clear();
          body_.assign(static_cast<std::size_t>(header_->bodyLength), 0);
          bodyFilled_ = 0;
        }
      } else {
        // Takes no more than the body still lacks: with 4 of 10 bytes filled and 20 at hand it
        // takes 6, and the other 14 start the next header.
        const std::size_t take = std::min(static_cast<std::size_t>(header_->bodyLength) - bodyFilled_, bytes.size() - at);
        std::memcpy(body_.data() + bodyFilled_, bytes.data() + at, take);
        bodyFilled_ += take;
        at += take;
      }
      // Also reached right after a header is parsed, so a frame with an empty body comes out
      // without waiting for further bytes.
      if (header_ && bodyFilled_ == static_cast<std::size_t>(header_->bodyLength)) {
        out.push_back(BulkFrame{header_->type, header_->sessionId, header_->itemIndex, header_->seq, header_->flags,
                                std::move(body_)});
        header_.reset();
        body_ = {};
        bodyFilled_ = 0;
      }
    }
  } catch (const BulkFramerError& error) {
    // Kept so that later calls throw it again, as the frame boundaries are lost. Frames completed
    // earlier in this call are not returned.
    failed_ = error;
    throw;
  }
  return out;
}

}  // namespace Trelvani
