#pragma once
// The multicast DNS messages of the client's own responder: value model and
// wire codec. The encoder never compresses names; the decoder reads
// compressed names (backward pointers only), PTR, SRV and TXT data, and keeps
// every other record's data as raw bytes. No state, no I/O.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace TrelvaniWindowsWerbung::Mdns {

using Bytes = std::vector<std::uint8_t>;
// A name as its labels, without dots and without the empty root label.
using Name = std::vector<std::string>;

inline constexpr std::uint16_t port = 5353;
inline constexpr const char* gruppe4 = "224.0.0.251";
inline constexpr const char* gruppe6 = "ff02::fb";  // declared; the socket is IPv4 only
inline constexpr std::size_t groesstesPaket = 8972;

namespace Typ {
inline constexpr std::uint16_t a = 1;
inline constexpr std::uint16_t ptr = 12;
inline constexpr std::uint16_t txt = 16;
inline constexpr std::uint16_t aaaa = 28;
inline constexpr std::uint16_t srv = 33;
inline constexpr std::uint16_t any = 255;
}  // namespace Typ

struct Frage {
  Name name;
  std::uint16_t typ = 0;
  bool unicast = false;  // the QU bit
  bool operator==(const Frage&) const = default;
};

struct Ptr {
  Name ziel;
  bool operator==(const Ptr&) const = default;
};
struct Srv {
  std::uint16_t vorrang = 0;
  std::uint16_t gewicht = 0;
  std::uint16_t port = 0;
  Name ziel;
  bool operator==(const Srv&) const = default;
};
struct Txt {
  std::vector<Bytes> eintraege;
  bool operator==(const Txt&) const = default;
};
struct Roh {
  Bytes bytes;
  bool operator==(const Roh&) const = default;
};
using Daten = std::variant<Ptr, Srv, Txt, Roh>;

struct Eintrag {
  Name name;
  std::uint16_t typ = 0;
  bool flush = false;  // the cache-flush bit
  std::uint32_t ttl = 0;
  Daten daten;
  bool operator==(const Eintrag&) const = default;
};

struct Nachricht {
  std::uint16_t id = 0;
  bool antwort = false;      // QR
  bool massgeblich = false;  // AA
  std::vector<Frage> fragen;
  std::vector<Eintrag> antworten;
  std::vector<Eintrag> behoerde;
  std::vector<Eintrag> zusatz;

  // Answers, authority and additional records, in this order.
  std::vector<Eintrag> alleEintraege() const;
  bool operator==(const Nachricht&) const = default;
};

// The encoder's errors.
class Fehler : public std::exception {
 public:
  enum class Fall { teilZuLang, paketZuGross, nameZuLang, txtZuLang };
  static Fehler teilZuLang(std::string teil) { return Fehler(Fall::teilZuLang, std::move(teil), 0); }
  static Fehler paketZuGross(std::size_t groesse) { return Fehler(Fall::paketZuGross, {}, groesse); }
  static Fehler nameZuLang() { return Fehler(Fall::nameZuLang, {}, 0); }
  static Fehler txtZuLang() { return Fehler(Fall::txtZuLang, {}, 0); }

  const char* what() const noexcept override;
  bool operator==(const Fehler& o) const { return fall == o.fall && teil == o.teil && groesse == o.groesse; }

  Fall fall;
  std::string teil;         // teilZuLang: the label
  std::size_t groesse = 0;  // paketZuGross: the size in bytes

 private:
  Fehler(Fall f, std::string t, std::size_t g);
  std::string text_;
};

// What the decoder left out of a readable message.
struct Auslassung {
  // Questions of a class other than IN or ANY, records of a class other
  // than IN: not for a multicast DNS responder, skipped.
  std::int64_t fremdeKlasse = 0;
};

Bytes kodiert(const Nachricht& nachricht);
void schreibe(const Name& name, Bytes& bytes);
void schreibe16(std::uint16_t wert, Bytes& bytes);
void schreibe(const Eintrag& eintrag, Bytes& bytes);
Bytes rdata(const Daten& daten);

// Nothing when the bytes are not a readable message. Never throws.
std::optional<Nachricht> zerlegt(std::span<const std::uint8_t> bytes, Auslassung* auslassung = nullptr);

struct GelesenerName {
  Name labels;
  std::size_t weiter = 0;  // the offset just behind the name in place
};
std::optional<GelesenerName> liesName(std::span<const std::uint8_t> bytes, std::size_t start,
                                      std::optional<std::size_t> grenze = std::nullopt);
std::optional<std::uint16_t> lies16(std::span<const std::uint8_t> bytes, std::size_t offset);

// The faults of an encoded message, as texts; empty when there are none.
std::vector<std::string> verstoesse(std::span<const std::uint8_t> bytes);

// Opcode and response code of a message header: a multicast DNS message
// with either not zero is not for us. Nothing when the header is short.
std::optional<bool> kopfUeblich(std::span<const std::uint8_t> bytes);

Name teile(std::string_view typ);
bool gleich(const Name& a, const Name& b);
std::string klein(std::string_view text);
// The labels joined with "." (for logs).
std::string text(const Name& name);

}  // namespace TrelvaniWindowsWerbung::Mdns
