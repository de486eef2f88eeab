// Copyright kestrune authors.

#include "span_parser.h"

#include "../ascii.h"

namespace kestrune::query::detail {

using kestrune::detail::is_ascii_space;

namespace {

// "~" and digits up to white space or the end, right after a closing
// quote: the slop, and where it ends. Anything else (or a number beyond
// 64 bits) is no slop, and the parser reads it as a word.
std::optional<std::uint64_t> read_slop(std::string_view text, std::size_t at,
                                       std::size_t& end) {
  if (at >= text.size() || text[at] != '~') return std::nullopt;
  std::size_t i = at + 1;
  std::uint64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    // Tested before multiplying, so the sum can't wrap: 18446744073709551615 passes, while a final
    // 6 lowers the bound to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++i;
  }
  // `end` is still untouched here, so after "~" or "~2x" the caller resumes at the tilde.
  if (i == at + 1 || (i < text.size() && !is_ascii_space(text[i]))) {
    return std::nullopt;
  }
  end = i;
  return value;
}

}  // namespace

// Ranges are half-open offsets into `text`. For `+"a b"~2 c*` the phrase is written at 0 to 8 with
// text 2 to 5 and words 0 and 1; the prefix has text 9 to 10 and word 2.
SpanScan scan_span_query(std::string_view text) {
  SpanScan scan;
  const std::size_t n = text.size();
  std::size_t pos = 0;
  const auto skip_space = [&] {
    while (pos < n && is_ascii_space(text[pos])) ++pos;
  };
  while (true) {
    skip_space();
    if (pos == n) break;
    SpanUnit unit;
    unit.written.start = pos;
    if (text[pos] == '+' || text[pos] == '-') {
      // One sign is taken, and white space may follow it: "+ a" marks a, "+-a" reads "-a" as the
      // word. A sign with nothing after it yields no unit.
      unit.occur = text[pos] == '+' ? ClauseOccur::MUST : ClauseOccur::MUST_NOT;
      ++pos;
      skip_space();
      if (pos == n) break;
    }
    if (text[pos] == '"') {
      const std::size_t open = pos;
      std::size_t close = text.find('"', open + 1);
      // An unclosed quote runs to the end of the text and gets no slop.
      if (close == std::string_view::npos) close = n;
      unit.kind = SpanUnit::Kind::PHRASE;
      unit.text = {open + 1, close};
      pos = close == n ? n : close + 1;
      if (close != n) {
        std::size_t end = pos;
        unit.slop = read_slop(text, pos, end);
        pos = end;
      }
      // The slop is already consumed, so `""~3` vanishes whole.
      if (unit.text.end == unit.text.start) continue;  // adds nothing
      unit.first_word = scan.words.size();
      std::size_t i = unit.text.start;
      while (true) {
        while (i < close && is_ascii_space(text[i])) ++i;
        if (i == close) break;
        const std::size_t start = i;
        while (i < close && !is_ascii_space(text[i])) ++i;
        scan.words.push_back({start, i});
      }
      // A phrase of white space alone keeps that space as its one word; without it `last_word`
      // would fall before `first_word`.
      if (scan.words.size() == unit.first_word) scan.words.push_back(unit.text);
    } else {
      const std::size_t start = pos;
      while (pos < n && !is_ascii_space(text[pos])) ++pos;
      unit.text = {start, pos};
      unit.first_word = scan.words.size();
      // Pushed before the stars are cut: for "ab**" the word spans 0 to 4, the unit's text 0 to 2.
      scan.words.push_back(unit.text);
      if (text[pos - 1] == '*') {
        std::size_t end = pos;
        while (end > start && text[end - 1] == '*') --end;
        unit.kind = end == start ? SpanUnit::Kind::NOTHING
                                 : SpanUnit::Kind::PREFIX;
        unit.text.end = end;
      }
    }
    unit.written.end = pos;
    // Inclusive; each unit reaching this line has pushed at least one word.
    unit.last_word = scan.words.size() - 1;
    scan.units.push_back(unit);
  }
  return scan;
}

}  // namespace kestrune::query::detail
