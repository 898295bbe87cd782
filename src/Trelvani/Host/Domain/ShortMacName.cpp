/*
 * Splits a computer's name into model, owner and counter, then picks the first of several short
 * labels that no other known name would also claim. A name passes through stripped, which drops
 * outer spaces and the local suffix, then through words, and parts looks for a known model at the
 * start or end of the word list. make runs parts on its own name and on the others, tries
 * candidate labels in a fixed order and falls back to the cleaned name. Nothing is kept between
 * calls.
 */
#include "Trelvani/Host/Domain/ShortMacName.h"

#include "Trelvani/Host/Text/Folding.h"
#include "Trelvani/Text/Unicode.h"

namespace Trelvani::ShortMacName {
namespace {

bool isSpace(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 ||
         c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string trimmed(std::string_view text) {
  auto s = Text::scalars(text);
  size_t a = 0, b = s.size();
  while (a < b && isSpace(s[a])) ++a;
  while (b > a && isSpace(s[b - 1])) --b;
  return Text::utf8(std::vector<char32_t>(s.begin() + static_cast<std::ptrdiff_t>(a),
                                          s.begin() + static_cast<std::ptrdiff_t>(b)));
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The key under which names and labels are compared; the folded text is used for comparison only
// and is not returned as a label.
std::string fold(std::string_view text) { return trimmed(Text::folded(text)); }

bool allDigits(const std::vector<char32_t>& s) {
  // An empty run is not a number, so the brackets in "iMac ()" are not taken for a counter.
  if (s.empty()) return false;
  for (char32_t c : s)
    if (!Text::isDecimalDigit(c)) return false;
  return true;
}

// Trimmed, ".local" dropped, a trailing " (n)" turned into "-n".
std::string stripped(std::string_view name) {
  std::string text = trimmed(name);
  const std::string lower = Text::lowercased(text);
  // The suffix is looked for in the lowercased copy but cut from the original, so the name keeps
  // its capitals.
  if (endsWith(lower, ".local.")) {
    text.resize(text.size() - 7);
  } else if (endsWith(lower, ".local")) {
    text.resize(text.size() - 6);
  }
  auto s = Text::scalars(text);
  // Four characters are the least that can hold a space, two brackets and a digit. The loop leaves
  // open just after the last "(": for "iMac (2)" it is 6, rest takes the first 4 characters, and
  // the result is "iMac-2".
  if (s.size() >= 4 && s.back() == U')') {
    size_t open = s.size() - 1;
    while (open > 0 && s[open - 1] != U'(') --open;
    if (open >= 2 && s[open - 1] == U'(' && s[open - 2] == U' ') {
      std::vector<char32_t> digits(s.begin() + static_cast<std::ptrdiff_t>(open), s.end() - 1);
      if (allDigits(digits)) {
        std::vector<char32_t> rest(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(open - 2));
        return Text::utf8(rest) + "-" + Text::utf8(digits);
      }
    }
  }
  return text;
}

// Splits at hyphens, underscores and spaces; runs of them yield no empty words. Going byte by byte
// is fine for UTF-8, since these ASCII bytes do not occur inside a longer character.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == '-' || c == '_' || c == ' ') {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it must be cleared before the next word
      // is gathered.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::string join(const std::vector<std::string>& w, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (!out.empty()) out += ' ';
    out += w[i];
  }
  return out;
}

// Joins words [from, to) into the owner's name, or gives nothing when the range is empty or only
// an ending was there. With possessive set, "Anna's" becomes "Anna" and "Hans'" becomes "Hans".
std::optional<std::string> owner(const std::vector<std::string>& w, size_t from, size_t to, bool possessive) {
  if (from >= to) return std::nullopt;
  std::string text = join(w, from, to);
  if (possessive) {
    // The endings with an "s" come before the bare apostrophes, and only one ending is cut.
    for (std::string_view ending : {"'s", "\u2019s", "'", "\u2019"}) {
      if (endsWith(text, ending)) {
        text.resize(text.size() - ending.size());
        break;
      }
    }
  }
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

Parts parts(std::string_view name) {
  const std::string cleanedText = stripped(name);
  std::vector<std::string> w = words(cleanedText);
  Parts result;
  if (w.empty()) {
    result.cleaned = cleanedText;
    return result;
  }
  if (w.size() >= 2) {
    auto last = Text::scalars(w.back());
    // One or two digits count as a counter; a longer number such as 2019 stays an ordinary word. A
    // name that is nothing but a number keeps it, because at least two words are required.
    if (last.size() <= 2 && allDigits(last)) {
      result.counter = w.back();
      w.pop_back();
    }
  }
  std::vector<std::string> lower;
  for (const auto& x : w) lower.push_back(Text::lowercased(x));
  // The first model that matches wins, so the order of the list decides between "MacBook Pro" and
  // "MacBook".
  for (const std::string& model : models) {
    const std::vector<std::string> mw = words(Text::lowercased(model));
    const size_t n = mw.size();
    bool first = lower.size() >= n && std::equal(mw.begin(), mw.end(), lower.begin());
    // A name made up of the model alone already matched as first, so here at least one word stands
    // before the model. The size tests also keep std::equal within the word list.
    bool last = !first && lower.size() > n && std::equal(mw.begin(), mw.end(), lower.end() - static_cast<std::ptrdiff_t>(n));
    if (!first && !last) continue;
    result.model = model;
    if (first) {
      size_t from = n;
      // The joiner is skipped only if a word follows it: "MacBook von Anna" gives "Anna", while
      // "MacBook von" gives "von".
      if (w.size() - n >= 2 && ownerJoiners.count(lower[n])) ++from;
      result.owner = owner(w, from, w.size(), false);
    } else {
      result.owner = owner(w, 0, w.size() - n, true);
    }
    // The counter was taken off for matching and is put back here, so "MacBook-Pro-2" is cleaned
    // to "MacBook Pro 2".
    std::vector<std::string> all = w;
    if (result.counter) all.push_back(*result.counter);
    result.cleaned = join(all, 0, all.size());
    return result;
  }
  result.cleaned = cleanedText;
  return result;
}

std::string make(std::string_view name, const std::vector<std::string>& others,
                 const std::vector<std::string>& reserved) {
  const Parts mine = parts(name);
  const std::string myKey = fold(mine.cleaned);
  std::vector<Parts> peers;
  for (const auto& other : others) {
    Parts p = parts(other);
    // Names that clean to the same key as this one are dropped, so the list of others may include
    // the machine itself without blocking its labels.
    if (fold(p.cleaned) != myKey) peers.push_back(std::move(p));
  }
  std::set<std::string> taken;
  for (const auto& r : reserved) taken.insert(fold(r));
  if (!mine.model) return mine.cleaned;

  enum class Kind { model, owner, modelOwner, modelCounter };
  auto labelOf = [](const Parts& p, Kind kind) -> std::optional<std::string> {
    switch (kind) {
      case Kind::model:
        // A machine with a counter does not claim the bare model: of "iMac" and "iMac 2", the
        // first can be "iMac" and the second goes on to model and counter.
        if (p.model && !p.counter) return p.model;
        return std::nullopt;
      case Kind::owner: return p.owner;
      case Kind::modelOwner:
        if (p.model && p.owner) return *p.model + " " + *p.owner;
        return std::nullopt;
      case Kind::modelCounter:
        if (p.model && p.counter) return *p.model + " " + *p.counter;
        return std::nullopt;
    }
    return std::nullopt;
  };
  for (Kind kind : {Kind::model, Kind::owner, Kind::modelOwner, Kind::modelCounter}) {
    const auto candidate = labelOf(mine, kind);
    if (!candidate) continue;
    const std::string key = fold(*candidate);
    if (key.empty() || taken.count(key)) continue;
    bool free = true;
    for (const Parts& peer : peers) {
      const auto theirs = labelOf(peer, kind);
      // A peer blocks a label if it would offer the same one at this stage, or if its full cleaned
      // name equals it. With "Anna's iMac" and "Ben's iMac" both offer "iMac", so the first
      // becomes "Anna".
      if ((theirs && fold(*theirs) == key) || fold(peer.cleaned) == key) {
        free = false;
        break;
      }
    }
    if (free) return *candidate;
  }
  return mine.cleaned;
}

}  // namespace Trelvani::ShortMacName
