/*
 * Builds DNS messages in two ways, as Mdns::Nachricht values and as raw bytes put together by
 * hand, and runs them through the encoder, the decoder and the self-check. The encoder reports a
 * broken limit by throwing an Mdns::Fehler, while the decoder answers unreadable input with an
 * empty optional. Hand-made messages start with kopf and grow through haenge, so that they can
 * hold what the encoder would not write, such as pointer loops or wrong counts. Expected offsets
 * count from the start of the message, where the header takes bytes 0 to 11 and the first name
 * begins at 12.
 */
#include "TrelvaniWindowsWerbung/Werbung/Mdns.h"

#include <gtest/gtest.h>

namespace Mdns = TrelvaniWindowsWerbung::Mdns;
using Mdns::Bytes;

namespace {

// Writes six 16-bit words, the message ID 0 first, so the result is 12 bytes long. The counts are
// taken as given and not matched against what is appended later, which lets a case announce
// records that do not exist.
Bytes kopf(std::uint16_t flags, std::uint16_t qd, std::uint16_t an, std::uint16_t ns = 0, std::uint16_t ar = 0) {
  Bytes b;
  for (std::uint16_t v : {std::uint16_t{0}, flags, qd, an, ns, ar}) Mdns::schreibe16(v, b);
  return b;
}

// Takes int so that letters and values such as 0xC0 can stand in one list without narrowing
// errors; the cast keeps the low eight bits.
void haenge(Bytes& b, std::initializer_list<int> werte) {
  for (int v : werte) b.push_back(static_cast<std::uint8_t>(v));
}

Bytes text(const std::string& t) { return Bytes(t.begin(), t.end()); }

// A name of `n` labels of `laenge` letters each.
Mdns::Name name(std::size_t n, std::size_t laenge) { return Mdns::Name(n, std::string(laenge, 'a')); }

}  // namespace

TEST(Mdns, EncoderLimits) {
  struct Fall {
    const char* was;
    Mdns::Nachricht nachricht;
    std::optional<Mdns::Fehler> fehler;
  };
  auto frage = [](Mdns::Name n) {
    Mdns::Nachricht m;
    m.fragen.push_back({std::move(n), Mdns::Typ::any, false});
    return m;
  };
  auto txt = [](std::size_t laenge) {
    Mdns::Nachricht m;
    m.antworten.push_back({{"x"}, Mdns::Typ::txt, false, 1, Mdns::Txt{{Bytes(laenge, 'a')}}});
    return m;
  };
  // 63 + 63 + 63 + 61 letters with four length bytes and the zero byte: 255.
  Mdns::Name name255 = name(3, 63);
  name255.push_back(std::string(61, 'a'));
  Mdns::Name name256 = name255;
  // The last label grows to 62 letters and stays below the label limit of 63, so the total alone
  // is at fault: 3 * 64 + 63 + 1 = 256.
  name256.back() += "a";
  const std::vector<Fall> faelle = {
      {"label 63", frage(name(1, 63)), std::nullopt},
      {"label 64", frage(name(1, 64)), Mdns::Fehler::teilZuLang(std::string(64, 'a'))},
      {"empty label", frage({"a", ""}), Mdns::Fehler::teilZuLang("")},
      {"name 255", frage(name255), std::nullopt},
      {"name 256", frage(name256), Mdns::Fehler::nameZuLang()},
      {"txt 255", txt(255), std::nullopt},
      {"txt 256", txt(256), Mdns::Fehler::txtZuLang()},
  };
  for (const auto& f : faelle) {
    if (f.fehler) {
      // The error is caught and compared as a value, because a wrong limit could still throw the
      // same type with another case or text.
      try {
        Mdns::kodiert(f.nachricht);
        ADD_FAILURE() << f.was << ": no error";
      } catch (const Mdns::Fehler& e) {
        EXPECT_EQ(e, *f.fehler) << f.was;
      }
    } else {
      EXPECT_NO_THROW(Mdns::kodiert(f.nachricht)) << f.was;
    }
  }
}

TEST(Mdns, MessageOfExactly8972BytesIsTheLargest) {
  // Header 12, record: name "x" 3, fixed 10, RDATA n.
  Mdns::Nachricht m;
  // The ten fixed bytes are type 2, class 2, TTL 4 and RDLENGTH 2, which leaves 8947 bytes for the
  // data. Type 99 goes through the raw form, so the length of the data can be chosen freely.
  m.antworten.push_back({{"x"}, 99, false, 0, Mdns::Roh{Bytes(8972 - 12 - 3 - 10, 1)}});
  EXPECT_EQ(Mdns::kodiert(m).size(), 8972u);
  // One more data byte makes 8973, and the error must carry that full size, not the limit.
  std::get<Mdns::Roh>(m.antworten[0].daten).bytes.push_back(1);
  try {
    Mdns::kodiert(m);
    ADD_FAILURE();
  } catch (const Mdns::Fehler& e) {
    EXPECT_EQ(e, Mdns::Fehler::paketZuGross(8973));
  }
}

// The top bit of the class field means "unicast answer wanted" in a question and "cache flush" in
// a record. The PTR is given flush = true on purpose: the encoder drops the bit there, so its
// class reads 0x0001 while SRV and TXT read 0x8001.
TEST(Mdns, ClassBitsAndEmptyTxt) {
  Mdns::Nachricht m;
  m.fragen.push_back({{"q"}, Mdns::Typ::any, true});
  m.antworten.push_back({{"p"}, Mdns::Typ::ptr, true, 1, Mdns::Ptr{{"t"}}});
  m.antworten.push_back({{"s"}, Mdns::Typ::srv, true, 1, Mdns::Srv{0, 0, 1, {"h"}}});
  m.antworten.push_back({{"t"}, Mdns::Typ::txt, true, 1, Mdns::Txt{}});
  const Bytes b = Mdns::kodiert(m);
  // question "q": 12 + 3 + type 2 -> class at 17
  EXPECT_EQ(*Mdns::lies16(b, 17), 0x8001);
  // PTR: name 3, type 2 -> class at 19 + 5
  EXPECT_EQ(*Mdns::lies16(b, 24), 0x0001);
  // The PTR record starts at 19 and takes name 3, type 2, class 2, TTL 4, RDLENGTH 2 and target 3,
  // so the SRV starts at 35.
  const std::size_t srv = 19 + 3 + 2 + 2 + 4 + 2 + 3;
  EXPECT_EQ(*Mdns::lies16(b, srv + 5), 0x8001);
  // The SRV takes name 3, fixed part 10, priority, weight and port 6 and target 3, so the TXT
  // starts at 57. The sums hold because the encoder writes names in full: "t" takes three bytes
  // here although the PTR target already contains it.
  const std::size_t txt = srv + 3 + 10 + 6 + 3;
  EXPECT_EQ(*Mdns::lies16(b, txt + 5), 0x8001);
  // A TXT without strings is still written with one zero length byte as its data, which is also
  // the last byte of the message.
  EXPECT_EQ(*Mdns::lies16(b, txt + 11), 1);  // RDLENGTH 1
  EXPECT_EQ(b.back(), 0);
  EXPECT_TRUE(Mdns::verstoesse(b).empty());
  const auto zurueck = Mdns::zerlegt(b);
  ASSERT_TRUE(zurueck);
  EXPECT_TRUE(zurueck->fragen[0].unicast);
  EXPECT_FALSE(zurueck->antworten[0].flush);
}

// Fills the question section and all three record sections, since equality covers the whole
// message. The label "Werk.bank" has to come back as one label despite its dot. The PTR has flush
// off, because the encoder would clear it and the messages would then differ.
TEST(Mdns, RoundTripOfEveryDataKind) {
  Mdns::Nachricht m;
  m.antwort = true;
  m.massgeblich = true;
  m.fragen.push_back({{"_x", "_tcp", "local"}, Mdns::Typ::ptr, false});
  m.antworten.push_back({{"_x", "_tcp", "local"}, Mdns::Typ::ptr, false, 120, Mdns::Ptr{{"Werk.bank", "_x", "_tcp", "local"}}});
  m.behoerde.push_back({{"a"}, Mdns::Typ::srv, true, 120, Mdns::Srv{1, 2, 47265, {"pc", "local"}}});
  m.zusatz.push_back({{"a"}, Mdns::Typ::txt, true, 0, Mdns::Txt{{text("role=client"), text("platform=windows")}}});
  m.zusatz.push_back({{"a"}, Mdns::Typ::a, true, 0, Mdns::Roh{{10, 0, 0, 1}}});
  EXPECT_EQ(Mdns::zerlegt(Mdns::kodiert(m)), m);
}

TEST(Mdns, DecoderTable) {
  struct Fall {
    const char* was;
    Bytes bytes;
    bool lesbar;
  };
  auto mitFrage = [](std::initializer_list<int> name) {
    Bytes b = kopf(0, 1, 0);
    haenge(b, name);
    haenge(b, {0, 255, 0, 1});
    return b;
  };
  // The type and RDLENGTH are given by their low bytes alone, which is enough for these small
  // values. RDLENGTH follows the real size of rdata, so these cases are wrong inside the data and
  // not in its length.
  auto mitEintrag = [](int typ, std::initializer_list<int> rdata) {
    Bytes b = kopf(0x8400, 0, 1);
    haenge(b, {1, 'x', 0, 0, typ, 0, 1, 0, 0, 0, 1, 0, static_cast<int>(rdata.size())});
    haenge(b, rdata);
    return b;
  };
  // "pointer forward" leads to a zero byte at 14 that would end the name properly, yet it is
  // refused for its direction. For an SRV, six bytes hold priority, weight and port but no target,
  // while a seventh zero byte is the root name and is enough. A PTR name must end exactly where
  // RDATA ends: {0, 0} leaves a byte over, {1, 'a'} lacks the zero byte.
  const std::vector<Fall> faelle = {
      {"11 bytes", Bytes(11, 0), false},
      {"8973 bytes", [] { Bytes b = kopf(0, 0, 0); b.resize(8973); return b; }(), false},
      {"empty header", kopf(0, 0, 0), true},
      {"pointer to itself", mitFrage({0xC0, 12}), false},
      {"pointer forward", mitFrage({0xC0, 14, 0}), false},
      {"label bits 01", mitFrage({0x40, 0}), false},
      {"label past end", [] { Bytes b = kopf(0, 1, 0); haenge(b, {5, 'a'}); return b; }(), false},
      {"question without type", [] { Bytes b = kopf(0, 1, 0); haenge(b, {0, 0, 1}); return b; }(), false},
      {"count lies", kopf(0, 0, 3), false},
      {"SRV RDLENGTH 6", mitEintrag(33, {0, 0, 0, 0, 0, 1}), false},
      {"SRV root target", mitEintrag(33, {0, 0, 0, 0, 0, 1, 0}), true},
      {"PTR ends before RDATA end", mitEintrag(12, {0, 0}), false},
      {"PTR name past RDATA", mitEintrag(12, {1, 'a'}), false},
      {"TXT string past RDATA", mitEintrag(16, {3, 'a'}), false},
      {"RDATA past end", [] { Bytes b = kopf(0x8400, 0, 1); haenge(b, {0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 9, 1}); return b; }(), false},
      {"A record", mitEintrag(1, {10, 0, 0, 1}), true},
  };
  for (const auto& f : faelle) EXPECT_EQ(Mdns::zerlegt(f.bytes).has_value(), f.lesbar) << f.was;
}

TEST(Mdns, CompressedNames) {
  // "a.b" at 12, then a question whose name is "c" + pointer to 14 ("b"),
  // then a second question that is a pointer to the pointer's label "c".
  Bytes b = kopf(0, 3, 0);
  haenge(b, {1, 'a', 1, 'b', 0, 0, 1, 0, 1});          // q1 "a.b" at 12..16
  haenge(b, {1, 'c', 0xC0, 14, 0, 1, 0, 1});           // q2 "c.b" at 21
  haenge(b, {0xC0, 21, 0, 1, 0x80, 0xFF});             // q3 -> "c.b", class 0x80FF
  const auto m = Mdns::zerlegt(b);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->fragen.size(), 3u);
  EXPECT_EQ(m->fragen[1].name, (Mdns::Name{"c", "b"}));
  // Takes two hops: 29 points to 21, which gives "c", and the pointer behind it leads to 14, which
  // gives "b".
  EXPECT_EQ(m->fragen[2].name, (Mdns::Name{"c", "b"}));
  // Without its top bit, class 0x80FF is 255, the class "any", so the question is kept and not
  // treated as one of a foreign class.
  EXPECT_TRUE(m->fragen[2].unicast);

  // A pointer that leads to a zero byte ends the name.
  Bytes leer = kopf(0, 2, 0);
  // The first question's name is the single zero byte at 12; the second question begins at 17 and
  // points back to it.
  haenge(leer, {0, 0, 1, 0, 1, 0xC0, 12, 0, 1, 0, 1});
  const auto w = Mdns::zerlegt(leer);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->fragen[1].name.empty());

  // Two pointers that point at each other can never be followed.
  Bytes schleife = kopf(0, 1, 0);
  // The name at 12 points to 14 and the one at 14 back to 12. A decoder that simply followed them
  // would not return.
  haenge(schleife, {0xC0, 14, 0xC0, 12, 0, 1, 0, 1});
  EXPECT_FALSE(Mdns::zerlegt(schleife));
}

TEST(Mdns, NameLengthLimitOfTheDecoder) {
  // Labels and their length bytes may sum to 255 (256 with the zero byte).
  auto nachricht = [](std::size_t letztes) {
    Bytes b = kopf(0, 1, 0);
    for (int i = 0; i < 3; ++i) {
      b.push_back(63);
      b.insert(b.end(), 63, 'a');
    }
    b.push_back(static_cast<std::uint8_t>(letztes));
    b.insert(b.end(), letztes, 'a');
    haenge(b, {0, 0, 1, 0, 1});
    return b;
  };
  // Three labels of 64 bytes with their length bytes make 192. A last label of 62 adds 63 and
  // reaches 255, one of 63 reaches 256 and is refused. The decoder thus accepts one byte more than
  // the encoder writes.
  EXPECT_TRUE(Mdns::zerlegt(nachricht(62)));
  EXPECT_FALSE(Mdns::zerlegt(nachricht(63)));
}

TEST(Mdns, TxtSkipsEmptyStringsAndLabelsKeepInvalidUtf8AsReplacement) {
  Bytes b = kopf(0x8400, 0, 1);
  // RDLENGTH 9 is 4 bytes for "abc", 1 for the empty string and 4 for "def". The byte 0xFF in the
  // label cannot occur in UTF-8 and becomes U+FFFD, three bytes long.
  haenge(b, {2, 'x', 0xFF, 0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 9, 3, 'a', 'b', 'c', 0, 3, 'd', 'e', 'f'});
  const auto m = Mdns::zerlegt(b);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->antworten[0].name, (Mdns::Name{"x\xEF\xBF\xBD"}));
  EXPECT_EQ(m->antworten[0].daten, Mdns::Daten(Mdns::Txt{{text("abc"), text("def")}}));
}

TEST(Mdns, OtherClassesAreLeftOutAndCounted) {
  Bytes b = kopf(0x8400, 1, 2);
  haenge(b, {1, 'q', 0, 0, 1, 0, 3});                          // question class CH
  // The decoder has to step over this record by its RDLENGTH, or the record "y" behind it would be
  // read from the wrong place.
  haenge(b, {1, 'x', 0, 0, 1, 0, 3, 0, 0, 0, 1, 0, 4, 1, 2, 3, 4});  // record class CH
  haenge(b, {1, 'y', 0, 0, 1, 0x80, 1, 0, 0, 0, 1, 0, 4, 1, 2, 3, 4});  // class IN with flush
  Mdns::Auslassung aus;
  const auto m = Mdns::zerlegt(b, &aus);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->fragen.empty());
  ASSERT_EQ(m->antworten.size(), 1u);
  EXPECT_EQ(m->antworten[0].name, (Mdns::Name{"y"}));
  // Questions and records share this counter: one of each was left out. The class of "y" is
  // compared without its flush bit and so counts as IN.
  EXPECT_EQ(aus.fremdeKlasse, 2);
  EXPECT_EQ(Mdns::kopfUeblich(kopf(0x8400, 0, 0)), true);
  EXPECT_EQ(Mdns::kopfUeblich(kopf(0x2800, 0, 0)), false);  // opcode 5
  EXPECT_EQ(Mdns::kopfUeblich(kopf(0x8403, 0, 0)), false);  // response code 3
}

TEST(Mdns, NamesCompareIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(Mdns::gleich({"WerkBank", "_X"}, {"werkbank", "_x"}));
  // Bytes outside ASCII are compared as they are, so these two letters differ.
  EXPECT_FALSE(Mdns::gleich({"\xC3\x84"}, {"\xC3\xA4"}));  // A and a with diaeresis
  EXPECT_FALSE(Mdns::gleich({"a"}, {"a", "b"}));
  EXPECT_EQ(Mdns::teile("_trelvani._tcp"), (Mdns::Name{"_trelvani", "_tcp"}));
  // Empty pieces are dropped, so leading, doubled and trailing dots leave no empty label, which
  // the encoder would refuse.
  EXPECT_EQ(Mdns::teile(".a..b."), (Mdns::Name{"a", "b"}));
}

TEST(Mdns, SelfCheckNamesAPtrWithCacheFlush) {
  Bytes b = kopf(0x8400, 0, 1);
  // Written by hand because the encoder clears this bit on a PTR; class 0x8001 is IN with cache
  // flush.
  haenge(b, {1, 'p', 0, 0, 12, 0x80, 1, 0, 0, 0, 1, 0, 3, 1, 't', 0});
  EXPECT_EQ(Mdns::verstoesse(b), std::vector<std::string>{"PTR mit cache-flush: p"});
  EXPECT_EQ(Mdns::verstoesse(Bytes(3, 0)), std::vector<std::string>{"paket nicht lesbar"});
}
