#pragma once
// The contracts of a bulk transfer between two paired machines: the control
// messages on the control connection (offer, pull, cancel, status), the
// offered items, the offer as the receiving side keeps it, the failures a
// transfer reports, and the interfaces between a transfer service, its
// transport and its receiver. Frames on the bulk channel are BulkFrame.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Host/Transfer/BulkFrame.h"
#include "Trelvani/Host/Transfer/IncomingFileNameSanitizer.h"

namespace Trelvani {

enum class BulkControlType : std::uint8_t { offer = 0x31, pull = 0x32, cancel = 0x33, status = 0x34 };
std::optional<BulkControlType> bulkControlTypeFromRaw(std::uint8_t raw);

enum class BulkPayloadKind : std::uint8_t { image = 1, file = 2, largeText = 3, dragFile = 4 };
std::optional<BulkPayloadKind> bulkPayloadKindFromRaw(std::uint8_t raw);

inline bool isLastChunk(const BulkFrame& f) { return (f.flags & BulkFrame::flagLastChunk) != 0; }
inline bool isHashTrailer(const BulkFrame& f) { return (f.flags & BulkFrame::flagHashTrailer) != 0; }

struct BulkItemDescriptor {
  std::uint64_t byteCount = 0;
  std::string uti;
  std::string name;
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
  bool execBit = false;
  std::uint64_t creationEpochMs = 0;
  bool operator==(const BulkItemDescriptor&) const = default;
};

struct BulkOffer {
  UUID sessionId;
  BulkPayloadKind kind = BulkPayloadKind::file;
  std::vector<BulkItemDescriptor> items;
  std::uint64_t totalBytes = 0;
  std::vector<std::uint8_t> contentHash;      // 32 bytes
  std::uint64_t captureEpochMs = 0;
  std::uint32_t offerSeq = 0;
  std::vector<std::uint8_t> originSpki;       // 32 bytes; all zero when no origin is named
  std::vector<std::uint8_t> originSignature;  // DER, at most 72 bytes; empty when unsigned
  bool operator==(const BulkOffer&) const = default;
};

struct BulkPull {
  UUID sessionId;
  std::uint16_t itemIndex = 0;
  std::uint64_t startOffset = 0;
  bool operator==(const BulkPull&) const = default;
};

struct BulkCancel {
  UUID sessionId;
  BulkCancelReason reason = BulkCancelReason::userCancelled;
  bool operator==(const BulkCancel&) const = default;
};

struct BulkStatus {
  UUID sessionId;
  std::uint16_t itemIndex = 0;
  std::uint64_t bytesDone = 0;
  bool operator==(const BulkStatus&) const = default;
};

// An offer as the receiving side keeps it. Made through `received`, which
// drops the sender's executable flags (a received file is never made
// executable on the sender's say) and puts every item name through the
// naming rules: an offer with a name they refuse is refused whole
// (TransferError::rejected with the refusal's code).
struct TransferOffer {
  UUID sessionId;
  std::vector<std::uint8_t> from;
  BulkPayloadKind kind = BulkPayloadKind::file;
  std::vector<BulkItemDescriptor> items;
  Date receivedAt;
  bool operator==(const TransferOffer&) const = default;

  static TransferOffer received(const BulkOffer& offer, std::vector<std::uint8_t> from, Date receivedAt,
                                const IncomingFileNaming& naming = IncomingFileNameSanitizer{});
};

struct TransferOfferOptions {
  std::vector<std::optional<std::string>> utiOverrides;
  std::function<void(std::uint64_t, std::uint64_t)> hashProgress;
  std::function<bool()> isCancelled;
};

struct TransferError {
  enum class Kind { cancelled, rejected, io, unknownSession, expired, quotaExceeded, hashMismatch, linkLost };
  Kind kind = Kind::rejected;
  std::optional<BulkCancelReason> reason;  // cancelled
  std::string text;                        // rejected, io

  static TransferError cancelled(BulkCancelReason r) { return {Kind::cancelled, r, {}}; }
  static TransferError rejected(std::string t) { return {Kind::rejected, std::nullopt, std::move(t)}; }
  static TransferError io(std::string t) { return {Kind::io, std::nullopt, std::move(t)}; }
  static TransferError of(Kind k) { return {k, std::nullopt, {}}; }
  bool operator==(const TransferError&) const = default;
};

struct IncomingFileTarget {
  struct ExactURL {
    std::filesystem::path location;
    bool operator==(const ExactURL&) const = default;
  };
  struct UniqueName {
    std::filesystem::path directory;
    std::string proposedName;
    bool operator==(const UniqueName&) const = default;
  };
  std::variant<ExactURL, UniqueName> value;
  bool operator==(const IncomingFileTarget&) const = default;
};

// The bulk channel: frames out, frames and its end in.
class BulkTransportDelegate {
 public:
  virtual ~BulkTransportDelegate() = default;
  virtual void bulkTransportReceived(const BulkFrame& frame) = 0;
  virtual void bulkTransportClosed(std::optional<BulkCancelReason> reason) = 0;
};

class BulkTransport {
 public:
  virtual ~BulkTransport() = default;
  BulkTransportDelegate* delegate = nullptr;
  virtual void send(const BulkFrame& frame) = 0;
  virtual void grantCredits(const UUID& session, std::uint32_t credits) = 0;
  virtual void close(std::optional<BulkCancelReason> reason) = 0;
};

// The control connection's side of a transfer: messages out and in, each as
// its control type and encoded bytes.
class BulkControlChannel {
 public:
  virtual ~BulkControlChannel() = default;
  virtual void sendControl(BulkControlType type, const std::vector<std::uint8_t>& bytes) = 0;
};

class BulkControlReceiver {
 public:
  virtual ~BulkControlReceiver() = default;
  virtual void receiveControl(BulkControlType type, const std::vector<std::uint8_t>& bytes,
                              const std::vector<std::uint8_t>& from) = 0;
};

class IncomingFile {
 public:
  virtual ~IncomingFile() = default;
  virtual void write(const std::vector<std::uint8_t>& chunk) = 0;
  // The file's final place.
  virtual std::filesystem::path finish() = 0;
  virtual void discard() = 0;
};

class IncomingFileSink {
 public:
  virtual ~IncomingFileSink() = default;
  virtual std::unique_ptr<IncomingFile> open(const IncomingFileTarget& target, const BulkItemDescriptor& item) = 0;
};

class TransferService;

class TransferServiceDelegate {
 public:
  virtual ~TransferServiceDelegate() = default;
  virtual void transferServiceReceivedOffer(TransferService& service, const TransferOffer& offer) = 0;
  virtual void transferServiceFinished(TransferService& service, const UUID& session,
                                       const std::optional<TransferError>& error) = 0;
  virtual void transferService(TransferService&, const UUID& /*didStartSending*/, int /*item*/) {}
  virtual void transferService(TransferService&, const UUID& /*didSend*/, std::uint64_t /*bytesSent*/,
                               std::uint64_t /*totalBytes*/) {}
};

class TransferService {
 public:
  virtual ~TransferService() = default;
  TransferServiceDelegate* delegate = nullptr;
  // Throws TransferError.
  virtual UUID offer(const std::vector<std::filesystem::path>& files, BulkPayloadKind kind,
                     const std::vector<std::uint8_t>& to, const TransferOfferOptions& options) = 0;
  virtual void accept(const UUID& session, const std::vector<IncomingFileTarget>& targets) = 0;
  virtual void decline(const UUID& session) = 0;
  virtual void cancel(const UUID& session, BulkCancelReason reason) = 0;
  virtual void linkLost(const std::vector<std::uint8_t>& peer) = 0;

  UUID offerFiles(const std::vector<std::filesystem::path>& files, BulkPayloadKind kind,
                  const std::vector<std::uint8_t>& to, const TransferOfferOptions& options = {}) {
    return offer(files, kind, to, options);
  }
};

}  // namespace Trelvani

template <>
struct std::hash<Trelvani::BulkControlType> {
  std::size_t operator()(Trelvani::BulkControlType t) const noexcept { return static_cast<std::size_t>(t); }
};
template <>
struct std::hash<Trelvani::BulkPayloadKind> {
  std::size_t operator()(Trelvani::BulkPayloadKind k) const noexcept { return static_cast<std::size_t>(k); }
};
