/*
 * Encodes and decodes multicast DNS messages and offers helpers for comparing and printing names.
 * kodiert writes the header, questions and three record sections through the schreibe overloads,
 * which throw Fehler on values that do not fit. zerlegt walks the same layout with one moving
 * offset, and liesName and liesEintrag return nothing as soon as a bound is broken, which rejects
 * the whole message. Text fields in decoded names are labels, not dotted strings.
 */
#include "TrelvaniWindowsWerbung/Werbung/Mdns.h"

#include "Trelvani/Runtime/Overloaded.h"
#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsWerbung::Mdns {
namespace {

constexpr std::uint16_t kKlasseIN = 1;
constexpr std::uint16_t kKlasseAny = 255;
// The top bit of the class field has two meanings: cache-flush in a record, unicast reply wanted
// in a question. It must be masked off before the class is compared.
constexpr std::uint16_t kObererBit = 0x8000;
// Six 16-bit fields: id, flags and four section counts.
constexpr std::size_t kKopf = 12;

void schreibe32(std::uint32_t wert, Bytes& bytes) {
  schreibe16(static_cast<std::uint16_t>(wert >> 16), bytes);
  schreibe16(static_cast<std::uint16_t>(wert & 0xFFFF), bytes);
}

std::string etikett(std::span<const std::uint8_t> bytes) {
  const std::string_view roh(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return Trelvani::Text::utf8(Trelvani::Text::scalars(roh));
}

// One record at `pos`; moves `pos` behind it. Nothing when it is unreadable.
struct GelesenerEintrag {
  Eintrag eintrag;
  // False marks a record that was read completely, so the offset is right for the next one, but
  // that zerlegt leaves out.
  bool inKlasse = true;
};
// On failure `pos` may already stand behind the name, so the caller has to give up on the message
// rather than try again from there.
std::optional<GelesenerEintrag> liesEintrag(std::span<const std::uint8_t> b, std::size_t& pos) {
  auto name = liesName(b, pos);
  if (!name) return std::nullopt;
  pos = name->weiter;
  // Type, class, TTL and data length take 2 + 2 + 4 + 2 bytes. This check is what allows the
  // unchecked dereferences below; the subtraction cannot wrap because a name read by liesName ends
  // within the buffer.
  if (b.size() - pos < 10) return std::nullopt;
  const std::uint16_t typ = *lies16(b, pos);
  const std::uint16_t klasse = *lies16(b, pos + 2);
  const std::uint32_t ttl = (std::uint32_t{*lies16(b, pos + 4)} << 16) | *lies16(b, pos + 6);
  const std::size_t laenge = *lies16(b, pos + 8);
  const std::size_t anfang = pos + 10;
  if (b.size() - anfang < laenge) return std::nullopt;
  const std::size_t ende = anfang + laenge;
  GelesenerEintrag g;
  g.eintrag.name = std::move(name->labels);
  g.eintrag.typ = typ;
  g.eintrag.flush = (klasse & kObererBit) != 0;
  g.eintrag.ttl = ttl;
  g.inKlasse = (klasse & ~kObererBit) == kKlasseIN;
  if (typ == Typ::ptr) {
    auto ziel = liesName(b, anfang, ende);
    // The name has to fill the data exactly. With a compressed name `weiter` lies behind the first
    // pointer, so the test holds for that form too, although the labels come from earlier in the
    // message.
    if (!ziel || ziel->weiter != ende) return std::nullopt;
    g.eintrag.daten = Ptr{std::move(ziel->labels)};
  } else if (typ == Typ::txt) {
    Txt txt;
    std::size_t i = anfang;
    while (i < ende) {
      const std::size_t n = b[i];
      // Each string is a length byte and that many bytes, and may not run past the record. Since i
      // is below `ende`, the subtraction cannot wrap.
      if (ende - (i + 1) < n) return std::nullopt;
      // Zero-length strings are dropped, so data of a single 0 byte becomes an empty Txt, which
      // rdata writes back as that same byte.
      if (n > 0) txt.eintraege.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                            b.begin() + static_cast<std::ptrdiff_t>(i + 1 + n));
      i += 1 + n;
    }
    g.eintrag.daten = std::move(txt);
  } else if (typ == Typ::srv) {
    // Priority, weight and port take six bytes, and even the root name needs one more.
    if (laenge < 7) return std::nullopt;
    auto ziel = liesName(b, anfang + 6, ende);
    if (!ziel || ziel->weiter != ende) return std::nullopt;
    g.eintrag.daten = Srv{*lies16(b, anfang), *lies16(b, anfang + 2), *lies16(b, anfang + 4), std::move(ziel->labels)};
  } else {
    g.eintrag.daten = Roh{Bytes(b.begin() + static_cast<std::ptrdiff_t>(anfang), b.begin() + static_cast<std::ptrdiff_t>(ende))};
  }
  pos = ende;
  return g;
}

}  // namespace

std::vector<Eintrag> Nachricht::alleEintraege() const {
  std::vector<Eintrag> alle = antworten;
  alle.insert(alle.end(), behoerde.begin(), behoerde.end());
  alle.insert(alle.end(), zusatz.begin(), zusatz.end());
  return alle;
}

// The text is built here once, so that what() can hand out a pointer without allocating or
// throwing.
Fehler::Fehler(Fall f, std::string t, std::size_t g) : fall(f), teil(std::move(t)), groesse(g) {
  switch (fall) {
    case Fall::teilZuLang: text_ = "DNS-Teil leer oder länger als 63 Bytes: " + teil; break;
    case Fall::paketZuGross: text_ = "mDNS-Nachricht zu groß: " + std::to_string(groesse) + " Bytes"; break;
    case Fall::nameZuLang: text_ = "DNS-Name länger als 255 Bytes"; break;
    case Fall::txtZuLang: text_ = "TXT-Eintrag länger als 255 Bytes"; break;
  }
}

const char* Fehler::what() const noexcept { return text_.c_str(); }

void schreibe16(std::uint16_t wert, Bytes& bytes) {
  bytes.push_back(static_cast<std::uint8_t>(wert >> 8));
  bytes.push_back(static_cast<std::uint8_t>(wert & 0xFF));
}

// The name is collected in `teil` first, so a throw leaves `bytes` as it was. The length starts at
// 1 for the closing root byte: "_http", "_tcp", "local" make 1 + 6 + 5 + 6 = 18, and 255 is the
// largest total accepted.
void schreibe(const Name& name, Bytes& bytes) {
  std::size_t laenge = 1;
  Bytes teil;
  for (const auto& label : name) {
    if (label.empty() || label.size() > 63) throw Fehler::teilZuLang(label);
    laenge += label.size() + 1;
    teil.push_back(static_cast<std::uint8_t>(label.size()));
    teil.insert(teil.end(), label.begin(), label.end());
  }
  if (laenge >= 256) throw Fehler::nameZuLang();
  bytes.insert(bytes.end(), teil.begin(), teil.end());
  bytes.push_back(0);
}

// The layout follows the alternative held in the variant, not the record's type number; keeping
// the two in step is up to whoever builds the record.
Bytes rdata(const Daten& daten) {
  Bytes b;
  std::visit(Trelvani::Overloaded{
                 [&](const Ptr& p) { schreibe(p.ziel, b); },
                 [&](const Srv& s) {
                   schreibe16(s.vorrang, b);
                   schreibe16(s.gewicht, b);
                   schreibe16(s.port, b);
                   schreibe(s.ziel, b);
                 },
                 [&](const Txt& t) {
                   // TXT data must hold at least one string, so an empty list is written as one of
                   // length zero.
                   if (t.eintraege.empty()) b.push_back(0);
                   for (const auto& e : t.eintraege) {
                     if (e.size() > 255) throw Fehler::txtZuLang();
                     b.push_back(static_cast<std::uint8_t>(e.size()));
                     b.insert(b.end(), e.begin(), e.end());
                   }
                 },
                 [&](const Roh& r) { b = r.bytes; },
             },
             daten);
  return b;
}

void schreibe(const Eintrag& eintrag, Bytes& bytes) {
  // Built apart and appended at the end, so a record that throws midway leaves no partial bytes
  // behind.
  Bytes b;
  schreibe(eintrag.name, b);
  schreibe16(eintrag.typ, b);
  // A PTR record never gets the cache-flush bit, even with `flush` set: several responders share
  // such a name, and the bit would make receivers discard the others' records.
  schreibe16(eintrag.flush && eintrag.typ != Typ::ptr ? kObererBit | kKlasseIN : kKlasseIN, b);
  schreibe32(eintrag.ttl, b);
  const Bytes daten = rdata(eintrag.daten);
  if (daten.size() > 65535) throw Fehler::paketZuGross(daten.size());
  schreibe16(static_cast<std::uint16_t>(daten.size()), b);
  b.insert(b.end(), daten.begin(), daten.end());
  bytes.insert(bytes.end(), b.begin(), b.end());
}

Bytes kodiert(const Nachricht& n) {
  // A section count must fit its 16-bit field; such a message would be far
  // beyond the size limit anyway, so it is refused as too large.
  for (std::size_t anzahl : {n.fragen.size(), n.antworten.size(), n.behoerde.size(), n.zusatz.size()}) {
    // Nothing is encoded yet, so the reported size is an estimate of 12 bytes per item.
    if (anzahl > 65535) throw Fehler::paketZuGross(anzahl * kKopf);
  }
  Bytes b;
  schreibe16(n.id, b);
  // 0x8000 marks a response and 0x0400 an authoritative one; with both set the field is 0x8400.
  schreibe16(static_cast<std::uint16_t>((n.antwort ? 0x8000 : 0) | (n.massgeblich ? 0x0400 : 0)), b);
  schreibe16(static_cast<std::uint16_t>(n.fragen.size()), b);
  schreibe16(static_cast<std::uint16_t>(n.antworten.size()), b);
  schreibe16(static_cast<std::uint16_t>(n.behoerde.size()), b);
  schreibe16(static_cast<std::uint16_t>(n.zusatz.size()), b);
  for (const auto& f : n.fragen) {
    schreibe(f.name, b);
    schreibe16(f.typ, b);
    schreibe16(f.unicast ? kObererBit | kKlasseIN : kKlasseIN, b);
  }
  for (const auto* liste : {&n.antworten, &n.behoerde, &n.zusatz}) {
    for (const auto& e : *liste) schreibe(e, b);
  }
  if (b.size() > groesstesPaket) throw Fehler::paketZuGross(b.size());
  return b;
}

std::optional<std::uint16_t> lies16(std::span<const std::uint8_t> b, std::size_t offset) {
  // The offset is compared first, because the unsigned subtraction would wrap for an offset behind
  // the end.
  if (offset >= b.size() || b.size() - offset < 2) return std::nullopt;
  return static_cast<std::uint16_t>((b[offset] << 8) | b[offset + 1]);
}

// Follows labels and pointers from `start` until the root byte. `grenze` limits the part in place,
// such as a record's data, while `weiter` is fixed at the first pointer, because that is where the
// name ends for the caller however far back its labels lie.
std::optional<GelesenerName> liesName(std::span<const std::uint8_t> b, std::size_t start,
                                      std::optional<std::size_t> grenze) {
  std::size_t ende = grenze ? std::min(*grenze, b.size()) : b.size();
  std::size_t pos = start;
  std::size_t total = 0;
  std::optional<std::size_t> weiter;
  Name labels;
  while (true) {
    if (pos >= ende) return std::nullopt;
    const std::uint8_t c = b[pos];
    if (c == 0) {
      if (!weiter) weiter = pos + 1;
      return GelesenerName{std::move(labels), *weiter};
    }
    // The top two bits tell a label length (00) from a pointer (11); the other two patterns are
    // refused.
    switch (c & 0xC0) {
      case 0x00: {
        if (ende - (pos + 1) < c) return std::nullopt;
        total += std::size_t{c} + 1;
        if (total > 255) return std::nullopt;
        labels.push_back(etikett(b.subspan(pos + 1, c)));
        pos += 1 + c;
        break;
      }
      case 0xC0: {
        if (pos + 1 >= ende) return std::nullopt;
        // The remaining 14 bits are an offset from the message start: C0 0C points to 12, the
        // first byte behind the header.
        const std::size_t ziel = (std::size_t{c & 0x3Fu} << 8) | b[pos + 1];
        // Backward only: every step lowers the position, so no loop is possible.
        if (ziel >= pos) return std::nullopt;
        if (!weiter) weiter = pos + 2;
        // Labels reached through the pointer must end before the pointer itself, so the readable
        // range shrinks with every jump.
        ende = pos;
        pos = ziel;
        break;
      }
      default:
        return std::nullopt;
    }
  }
}

// `auslassung` is written on success alone; after a rejected message it keeps its old content.
std::optional<Nachricht> zerlegt(std::span<const std::uint8_t> b, Auslassung* auslassung) {
  if (b.size() < kKopf || b.size() > groesstesPaket) return std::nullopt;
  Nachricht n;
  n.id = *lies16(b, 0);
  const std::uint16_t flags = *lies16(b, 2);
  n.antwort = (flags & 0x8000) != 0;
  n.massgeblich = (flags & 0x0400) != 0;
  const std::size_t qd = *lies16(b, 4), an = *lies16(b, 6), ns = *lies16(b, 8), ar = *lies16(b, 10);
  Auslassung aus;
  std::size_t pos = kKopf;
  for (std::size_t i = 0; i < qd; ++i) {
    auto name = liesName(b, pos);
    if (!name) return std::nullopt;
    pos = name->weiter;
    if (b.size() - pos < 4) return std::nullopt;
    const std::uint16_t typ = *lies16(b, pos);
    const std::uint16_t klasse = *lies16(b, pos + 2);
    pos += 4;
    const std::uint16_t k = klasse & ~kObererBit;
    if (k != kKlasseIN && k != kKlasseAny) {
      // The offset has already moved past this question, so skipping it does not disturb what
      // follows.
      ++aus.fremdeKlasse;
      continue;
    }
    n.fragen.push_back(Frage{std::move(name->labels), typ, (klasse & kObererBit) != 0});
  }
  // The counts come from the sender and reserve no memory; one that is too high fails at the first
  // record that cannot be read.
  for (auto [anzahl, liste] : {std::pair{an, &n.antworten}, std::pair{ns, &n.behoerde}, std::pair{ar, &n.zusatz}}) {
    for (std::size_t i = 0; i < anzahl; ++i) {
      auto e = liesEintrag(b, pos);
      if (!e) return std::nullopt;
      if (!e->inKlasse) {
        ++aus.fremdeKlasse;
        continue;
      }
      liste->push_back(std::move(e->eintrag));
    }
  }
  if (auslassung) *auslassung = aus;
  return n;
}

std::optional<bool> kopfUeblich(std::span<const std::uint8_t> b) {
  const auto flags = lies16(b, 2);
  if (!flags) return std::nullopt;
  // Masks the four opcode bits and the four response code bits, so 0x8400 passes. zerlegt ignores
  // both fields, so this has to be asked separately.
  return (*flags & 0x7800) == 0 && (*flags & 0x000F) == 0;
}

// Decodes the bytes again instead of trusting the value they were made from. An unreadable message
// gives one entry, and no further checks run.
std::vector<std::string> verstoesse(std::span<const std::uint8_t> bytes) {
  const auto n = zerlegt(bytes);
  if (!n) return {"paket nicht lesbar"};
  std::vector<std::string> liste;
  for (const auto& e : n->alleEintraege()) {
    if (e.typ == Typ::ptr && e.flush) liste.push_back("PTR mit cache-flush: " + text(e.name));
  }
  return liste;
}

Name teile(std::string_view typ) {
  Name teile;
  std::size_t anfang = 0;
  // Equality is let in for a trailing dot: "_tcp.local." reaches the end with nothing left, adds
  // no label and stops. Empty parts between dots vanish likewise.
  while (anfang <= typ.size()) {
    const std::size_t punkt = typ.find('.', anfang);
    const std::size_t ende = punkt == std::string_view::npos ? typ.size() : punkt;
    if (ende > anfang) teile.emplace_back(typ.substr(anfang, ende - anfang));
    if (punkt == std::string_view::npos) break;
    anfang = punkt + 1;
  }
  return teile;
}

// Changes ASCII letters alone, as DNS comparison does; bytes of longer UTF-8 sequences stay
// untouched.
std::string klein(std::string_view text) {
  std::string k(text);
  for (auto& c : k) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return k;
}

// Compares label by label, since a label may itself contain a dot: "a.b" as one label differs from
// "a" and "b", though text() prints them alike.
bool gleich(const Name& a, const Name& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (klein(a[i]) != klein(b[i])) return false;
  }
  return true;
}

std::string text(const Name& name) {
  std::string t;
  for (const auto& label : name) {
    if (!t.empty()) t += '.';
    t += label;
  }
  return t;
}

}  // namespace TrelvaniWindowsWerbung::Mdns
