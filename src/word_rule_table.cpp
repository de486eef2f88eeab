// Copyright kestrune authors.

#include "word_rule_table.h"

#include <unicode/rbbi.h>

#include <algorithm>

namespace kestrune::detail {

namespace {

// The compiled rules' layout, format version 6 (ICU 68 and later): a header
// of 32-bit fields giving each section's byte offset and length, a forward
// state table (five 32-bit fields, then rows of 8- or 16-bit entries: the
// accepting value, the look-ahead value, the status-table index, then the
// next state for each category), a UCPTrie of categories and a table of
// rule-status groups (a count, then that many values, the largest last).
constexpr std::uint32_t kMagic = 0xb1a0;
constexpr std::uint8_t kFormatVersion = 6;

struct Header {
  std::uint32_t magic;
  std::uint8_t format_version[4];
  std::uint32_t length;
  std::uint32_t category_count;
  std::uint32_t forward_table;
  std::uint32_t forward_table_length;
  std::uint32_t reverse_table;
  std::uint32_t reverse_table_length;
  std::uint32_t trie;
  std::uint32_t trie_length;
  std::uint32_t rule_source;
  std::uint32_t rule_source_length;
  std::uint32_t status_table;
  std::uint32_t status_table_length;
  std::uint32_t reserved[6];
};

// The row length is taken from here, not computed from the categories, because rows may be longer
// than their entries.
struct TableHeader {
  std::uint32_t states;
  std::uint32_t row_length;  // bytes
  std::uint32_t dictionary_categories_start;
  std::uint32_t lookahead_results;
  std::uint32_t flags;
};

constexpr std::uint32_t kBeginningRequired = 2;  // rules anchored at "^"
constexpr std::uint32_t kEightBitRows = 4;

// Subtracts instead of adding so that nothing wraps: offset 0xFFFFFFF0 with length 0x20 would add
// up to 0x10 and seem to fit.
bool within(std::uint32_t offset, std::uint32_t length, std::uint32_t total) {
  return offset <= total && length <= total - offset;
}

}  // namespace

// Copies the compiled rules, checks the header and every index in them, then rewrites the state
// table into the row form segments() runs on and derives its category tables. Any mismatch returns
// null and drops the partly built table. segments() does no bounds checks on states, marks or
// categories, so a new kind of entry needs its check here.
std::unique_ptr<WordRuleTable> WordRuleTable::from_iterator(
    icu::BreakIterator& iterator) {
  auto* rules = dynamic_cast<icu::RuleBasedBreakIterator*>(&iterator);
  if (rules == nullptr) return nullptr;
  std::uint32_t length = 0;
  const std::uint8_t* binary = rules->getBinaryRules(length);
  if (binary == nullptr || length < sizeof(Header)) return nullptr;

  auto table = std::make_unique<WordRuleTable>(Key{});
  // Rounded up to whole 32-bit words, which also gives the copy the alignment that the offset
  // checks below build on.
  table->data_.resize((length + 3) / 4);
  std::memcpy(table->data_.data(), binary, length);
  const auto* bytes =
      reinterpret_cast<const std::uint8_t*>(table->data_.data());
  Header header;
  std::memcpy(&header, bytes, sizeof header);
  if (header.magic != kMagic || header.format_version[0] != kFormatVersion ||
      header.length > length ||
      !within(header.forward_table, header.forward_table_length,
              header.length) ||
      !within(header.trie, header.trie_length, header.length) ||
      !within(header.status_table, header.status_table_length,
              header.length) ||
      header.forward_table % 4 != 0 || header.trie % 4 != 0 ||
      header.status_table % 4 != 0 ||
      header.forward_table_length < sizeof(TableHeader)) {
    return nullptr;
  }
  const std::uint32_t categories = header.category_count;
  // The loop keeps sets of categories in 64-bit masks, and category 63 marks
  // a pair of bytes that is not a two-byte character.
  if (categories < 3 || categories > kNoCategory) return nullptr;

  TableHeader forward;
  std::memcpy(&forward, bytes + header.forward_table, sizeof forward);
  const bool eight_bit = (forward.flags & kEightBitRows) != 0;
  const std::uint32_t entry = eight_bit ? 1 : 2;
  // Rows 0 (stop) and 1 (start) must exist. With 16-bit entries and 20 categories a row needs at
  // least 2 * (3 + 20) = 46 bytes. The look-ahead limit is the size of the mark arrays in
  // segments().
  if ((forward.flags & kBeginningRequired) != 0 || forward.states < 2 ||
      forward.row_length < entry * (3 + categories) ||
      forward.lookahead_results > kMaxLookahead ||
      forward.dictionary_categories_start > categories) {
    return nullptr;
  }
  // Multiplied in 64 bits, since two 32-bit fields could overflow. The subtraction below cannot
  // wrap because the table was checked to hold its header.
  const std::uint64_t rows_bytes =
      std::uint64_t{forward.states} * forward.row_length;
  if (rows_bytes > header.forward_table_length - sizeof(TableHeader)) {
    return nullptr;
  }

  // Rule-status groups: a group at index k is valid when its count and
  // values lie inside the table; ICU reports its last value.
  const std::uint32_t status_count = header.status_table_length / 4;
  std::vector<std::int32_t> status_table(status_count);
  std::memcpy(status_table.data(), bytes + header.status_table,
              status_count * 4);
  // In a table 1, 0, 1, 100, group 2 has count 1, so its last value is at 2 + 1 = 3 and the status
  // is 100.
  auto status_of = [&status_table](std::uint32_t group, std::int32_t& out) {
    if (group >= status_table.size()) return false;
    const std::int64_t last =
        std::int64_t{group} + std::int64_t{status_table[group]};
    if (last < 0 || last >= static_cast<std::int64_t>(status_table.size())) {
      return false;
    }
    out = status_table[static_cast<std::size_t>(last)];
    return true;
  };
  std::int32_t untagged = 0;
  if (!status_of(0, untagged)) return nullptr;

  const std::uint8_t* rows = bytes + header.forward_table + sizeof(TableHeader);
  auto field = [rows, &forward, entry](std::uint32_t state, std::uint32_t k) {
    const std::uint8_t* at = rows + std::size_t{state} * forward.row_length +
                             std::size_t{k} * entry;
    if (entry == 1) return std::uint32_t{*at};
    std::uint16_t v;
    std::memcpy(&v, at, 2);
    return std::uint32_t{v};
  };
  const std::uint32_t row_length = WordRuleTable::kRowHead + categories;
  // Next states are stored as row offsets in 16-bit entries, so the whole table has to stay within
  // that range.
  if (std::uint64_t{forward.states} * row_length > 0xFFFF) return nullptr;
  table->row_length_ = row_length;
  table->dictionary_start_ = forward.dictionary_categories_start;
  table->lookaheads_ = forward.lookahead_results;
  table->rows_.assign(std::size_t{forward.states} * row_length, 0);
  for (std::uint32_t state = 0; state < forward.states; ++state) {
    std::uint16_t* row = table->rows_.data() + std::size_t{state} * row_length;
    const std::uint32_t accepting = field(state, 0);
    const std::uint32_t lookahead = field(state, 1);
    std::int32_t rule_status = 0;
    // Values 0 and 1 have fixed meanings; larger ones index the mark arrays, of which segments()
    // resets only the first lookahead_results entries for each segment.
    if ((accepting > 1 && accepting >= forward.lookahead_results) ||
        (lookahead > 1 && lookahead >= forward.lookahead_results) ||
        !status_of(field(state, 2), rule_status)) {
      return nullptr;
    }
    // The stop state is left as soon as it is reached.
    if (state == 0) {
      // segments() breaks on reaching row 0 without looking at its accepting or look-ahead value,
      // so a stop state that used either would be run wrongly. Its spare status entry holds the
      // untagged status instead.
      if (accepting != 0 || lookahead != 0) return nullptr;
      rule_status = untagged;
    }
    if (rule_status < 0 || rule_status > 0xFFFF) return nullptr;
    row[0] = static_cast<std::uint16_t>(accepting);
    row[1] = static_cast<std::uint16_t>(lookahead);
    row[2] = static_cast<std::uint16_t>(rule_status);
    std::uint64_t loop = 0;
    std::uint64_t stops = 0;
    for (std::uint32_t cat = 0; cat < categories; ++cat) {
      const std::uint32_t to = field(state, 3 + cat);
      if (to >= forward.states) return nullptr;
      // With rows of 32 entries, state 3 is stored as 96, so the loop follows a transition without
      // multiplying.
      row[WordRuleTable::kRowHead + cat] =
          static_cast<std::uint16_t>(to * row_length);
      // Dictionary categories stay out of both masks, so the run-skipping loop hands such a
      // character back to the main loop, which returns -1 for it.
      if (cat >= forward.dictionary_categories_start) continue;
      // A state with a look-ahead value must record its position at every character, so its
      // characters cannot be skipped as a run.
      if (to == state && accepting == 1 && lookahead == 0) {
        loop |= std::uint64_t{1} << cat;
      }
      if (to == 0) stops |= std::uint64_t{1} << cat;
    }
    // The masks fill entries 4 to 7 and 8 to 11, just below kRowHead. They are copied bytewise
    // because rows are only 16-bit aligned; segments() reads them back the same way.
    std::memcpy(row + 4, &loop, sizeof loop);
    std::memcpy(row + 8, &stops, sizeof stops);
  }

  UErrorCode status = U_ZERO_ERROR;
  // The trie is not a copy: it refers to the bytes in data_, which must not be resized or freed
  // while the trie is open. Members are destroyed in reverse order, so trie_ closes before data_
  // goes.
  table->trie_.reset(ucptrie_openFromBinary(
      UCPTRIE_TYPE_ANY, UCPTRIE_VALUE_BITS_ANY, bytes + header.trie,
      static_cast<std::int32_t>(header.trie_length), nullptr, &status));
  if (U_FAILURE(status) || !table->trie_) return nullptr;
  // Every category the trie gives must index the state table.
  for (UChar32 start = 0; start <= 0x10FFFF;) {
    std::uint32_t value = 0;
    // Returns the last code point of a run sharing one value, so the loop steps over ranges, not
    // single code points.
    const UChar32 end = ucptrie_getRange(table->trie_.get(), start,
                                         UCPMAP_RANGE_NORMAL, 0, nullptr,
                                         nullptr, &value);
    // An end below start would keep the loop from advancing.
    if (end < start || value >= categories) return nullptr;
    start = end + 1;
  }
  // A flat copy saves a trie lookup per BMP character. One byte is enough, as every category is
  // below kNoCategory.
  table->bmp_.resize(0x10000);
  for (std::uint32_t cp = 0; cp < 0x10000; ++cp) {
    table->bmp_[cp] = static_cast<std::uint8_t>(
        ucptrie_get(table->trie_.get(), static_cast<UChar32>(cp)));
  }
  // Leads 0x80 to 0xC1 never begin a well-formed two-byte sequence, so their entries keep
  // kNoCategory and validated_category() decides.
  table->two_byte_.assign(0xE000 - kTwoByteFirst, kNoCategory);
  for (std::uint32_t lead = 0xC2; lead < 0xE0; ++lead) {
    for (std::uint32_t next = 0x80; next < 0xC0; ++next) {
      // For the bytes C3 A9 the index is 0xC3A9 - 0x8000 = 0x43A9, and the code point is 3 << 6 |
      // 0x29 = 0xE9.
      table->two_byte_[(lead << 8 | next) - kTwoByteFirst] =
          table->bmp_[(lead & 0x1F) << 6 | (next & 0x3F)];
    }
  }
  // One differing letter turns this into kNoCategory, whose bit is in no loop mask, so segments()
  // then never skips letters eight at a time.
  table->ascii_letter_category_ = table->bmp_['a'];
  for (std::uint32_t c = 0; c < 0x80; ++c) {
    if (is_ascii_letter(c) && table->bmp_[c] != table->bmp_['a']) {
      table->ascii_letter_category_ = kNoCategory;
    }
  }
  // covers() reads ASCII without looking its categories up.
  for (std::uint32_t cp = 0; cp < 0x80; ++cp) {
    if (table->bmp_[cp] >= table->dictionary_start_) return nullptr;
  }
  // A space read from the start state.
  const std::uint16_t* built = table->rows_.data();
  // Offset row_length is the row of state 1, the start state.
  const std::uint32_t after_space =
      built[row_length + kRowHead + table->bmp_[' ']];
  // Otherwise the mask stays 0, which turns the space shortcut in segments() off.
  if (after_space != 0 && built[after_space] == 1) {
    std::memcpy(&table->after_space_stops_, built + after_space + 8,
                sizeof table->after_space_stops_);
    table->after_space_status_ = built[after_space + 2];
  }
  return table;
}

// A null result is kept for the process too, so unknown rules are examined only once. The iterator
// is needed only during the build.
const WordRuleTable* WordRuleTable::linked() {
  // Static initialization is thread-safe; an exception (no iterator) leaves
  // it uninitialized, so the next call tries again.
  static const std::unique_ptr<WordRuleTable> table =
      from_iterator(thread_word_iterator());
  return table.get();
}

std::uint32_t WordRuleTable::supplementary_category(std::uint32_t cp) const {
  return ucptrie_get(trie_.get(), static_cast<UChar32>(cp));
}

// Runs the whole machine with a callback that does nothing, so it costs about as much as
// segmenting. Empty text is covered, with length 0.
bool WordRuleTable::covers(const char* s, std::size_t n) const {
  return segments(s, n, [](std::size_t, std::size_t, std::int64_t,
                           std::int64_t, std::int32_t) {}) >= 0;
}

// The -1 of segments() is not passed on: for text that covers() rejects, the result would hold
// just the segments found before the uncovered character. Offsets are narrowed to 32 bits, so the
// text's UTF-16 length has to fit.
std::vector<WordSegment> rule_table_segments(const WordRuleTable& table,
                                             std::string_view text) {
  std::vector<WordSegment> out;
  table.segments(text.data(), text.size(),
                 [&out](std::size_t, std::size_t, std::int64_t start,
                        std::int64_t end, std::int32_t status) {
                   out.push_back({static_cast<std::int32_t>(start),
                                  static_cast<std::int32_t>(end), status});
                 });
  return out;
}

}  // namespace kestrune::detail
