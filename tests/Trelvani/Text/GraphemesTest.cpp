#include <gtest/gtest.h>

#include "Trelvani/Text/Graphemes.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

using namespace Trelvani::Text;

TEST(Graphemes, CompositionAndWholeCharacters) {
  EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
  EXPECT_EQ(nfc("plain"), "plain");
  // e + combining acute is one character of three bytes.
  const std::string s = "ae\xCC\x81z";
  EXPECT_EQ(characterCount(s), 3u);
  EXPECT_EQ(characterPrefix(s, 2), "ae\xCC\x81");
  EXPECT_EQ(characterPrefix(s, 9), s);
  EXPECT_EQ(characterPrefixWithinBytes(s, 3), "a");
  EXPECT_EQ(characterPrefixWithinBytes(s, 4), "ae\xCC\x81");
  EXPECT_EQ(characterCount(""), 0u);
}

namespace {

const std::string kAkut = "e\xCC\x81";                                        // e + combining acute
const std::string kFamilie = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman ZWJ girl
const std::string kDe = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";                   // regional indicators D E
const std::string kF = "\xF0\x9F\x87\xAB";                                    // regional indicator F
const std::string kHan = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";              // Hangul jamo L V T

// Each character found by looking at the rest of the text alone, one at a
// time: how the name rules cut before they walked the text once.
std::vector<std::string_view> einzeln(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::string_view one = characterPrefix(text, 1);
    if (one.empty()) one = text.substr(0, 1);
    out.push_back(one);
    text.remove_prefix(one.size());
  }
  return out;
}

}  // namespace

TEST(Graphemes, OneWalkCutsTheTextIntoItsCharacters) {
  const struct {
    std::string text;
    std::vector<std::string> zeichen;
  } faelle[] = {
      {"", {}},
      {"pc", {"p", "c"}},
      {"a" + kAkut + "z", {"a", kAkut, "z"}},
      {"a\r\nb", {"a", "\r\n", "b"}},
      {"x" + kFamilie + "y", {"x", kFamilie, "y"}},
      {kDe + kF, {kDe, kF}},
      {kHan + "!", {kHan, "!"}},
      {"\xCC\x81" "a", {"\xCC\x81", "a"}},  // a mark with nothing before it stands alone
      {"a\xFF" "b", {"a", "\xFF", "b"}},
      {"\xE2\x82" "a", {"\xE2\x82", "a"}},  // a sequence cut short is one character
  };
  for (const auto& f : faelle) {
    const auto zeichen = characters(f.text);
    EXPECT_EQ(std::vector<std::string>(zeichen.begin(), zeichen.end()), f.zeichen) << f.text;
    EXPECT_EQ(characterCount(f.text), f.zeichen.size()) << f.text;
  }
}

// The walk over the whole text finds the same characters as looking at
// each rest alone did, for text of every kind, broken UTF-8 included.
TEST(Graphemes, OneWalkAgreesWithLookingAtEachRest) {
  const std::string teile[] = {"a", "Z", " ", "\r", "\n", kAkut, "\xCC\x81", kFamilie, "\xE2\x80\x8D", kDe, kF, kHan,
                               "\xC3\xA4", "\xE0\xA4\x95\xE0\xA5\x8D", "\xFF", "\xE2\x82", "\x80", "\xF0\x9F"};
  std::uint32_t zufall = 12345;
  for (int runde = 0; runde < 400; ++runde) {
    std::string text;
    const int laenge = runde % 40;
    for (int i = 0; i < laenge; ++i) {
      zufall = zufall * 1664525u + 1013904223u;
      text += teile[(zufall >> 8) % std::size(teile)];
    }
    EXPECT_EQ(characters(text), einzeln(text)) << text;
  }
}

TEST(Graphemes, PrefixesEndOnWholeCharacters) {
  const std::string text = "ab" + kAkut + kFamilie + "c";  // 2 + 2 + 3 + 1 scalars in 1+1+3+11+1 bytes
  const struct {
    std::size_t grenze;
    std::string zeichen, bytes, skalare;
  } faelle[] = {
      {0, "", "", ""},
      {2, "ab", "ab", "ab"},
      {3, "ab" + kAkut, "ab", "ab"},
      {4, "ab" + kAkut + kFamilie, "ab", "ab" + kAkut},
      {6, text, "ab" + kAkut, "ab" + kAkut},
      {7, text, "ab" + kAkut, "ab" + kAkut + kFamilie},
      {16, text, "ab" + kAkut + kFamilie, text},
      {17, text, text, text},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(characterPrefix(text, f.grenze), f.zeichen) << f.grenze;
    EXPECT_EQ(characterPrefixWithinBytes(text, f.grenze), f.bytes) << f.grenze;
    EXPECT_EQ(characterPrefixWithinScalars(text, f.grenze), f.skalare) << f.grenze;
  }
}
