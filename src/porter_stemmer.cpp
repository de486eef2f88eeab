// Copyright kestrune authors.
//
// The reference variant of Porter's algorithm, on bytes, with the word's
// consonants kept as a bit mask and its endings compared as one 64-bit
// word: a measure is a population count and an ending one compare, where
// the steps as written (porter_reference.cpp) loop over the bytes for each.
// Their branches on the bytes were most of a stem's time.

#include "kestrune/porter_stemmer.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "porter_endings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrune::detail {
namespace {

// An ending of n bytes, matched by the 64-bit window of a word's last eight
// bytes (the last the highest) when the window shifted right by `shift`
// (64 - 8n) equals `value`.
struct Ending {
  std::uint64_t value = 0;
  unsigned shift = 0;
  std::ptrdiff_t size = 0;
};

consteval Ending ending(std::string_view s) {
  Ending e;
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    e.value |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  }
  e.shift = static_cast<unsigned>(64 - 8 * n);
  e.size = static_cast<std::ptrdiff_t>(n);
  return e;
}

// A replacement of at most four bytes, none of them "y", so that the class
// of each (bit i of `consonants`: byte i is a consonant) is fixed.
struct Replacement {
  std::uint32_t bytes = 0;  // byte i at bits 8i
  std::ptrdiff_t size = 0;
  std::uint64_t consonants = 0;
};

consteval Replacement replacement(std::string_view s) {
  Replacement r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    r.bytes |= std::uint32_t{static_cast<unsigned char>(c)} << (8 * i);
    const bool vowel =
        c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
    if (!vowel) r.consonants |= std::uint64_t{1} << i;
  }
  r.size = static_cast<std::ptrdiff_t>(s.size());
  return r;
}

// A rule of steps 2 to 4: an ending, the byte it is looked up by (step 3:
// the word's last; steps 2 and 4: the one before), and for steps 2 and 3
// its replacement. Step 4's "ion" also wants "s" or "t" before it.
struct Rule {
  char key;
  Ending suffix;
  Replacement with;
  bool after_s_or_t = false;
};

consteval Rule rule(char key, std::string_view suffix, std::string_view with) {
  return {key, ending(suffix), replacement(with)};
}

// Each step's rules, grouped by key in the order the step tries them (the
// first ending that matches is the only candidate).
inline constexpr Rule kStep2[] = {
    rule('a', "ational", "ate"), rule('a', "tional", "tion"),
    rule('c', "enci", "ence"),   rule('c', "anci", "ance"),
    rule('e', "izer", "ize"),    rule('l', "bli", "ble"),
    rule('l', "alli", "al"),     rule('l', "entli", "ent"),
    rule('l', "eli", "e"),       rule('l', "ousli", "ous"),
    rule('o', "ization", "ize"), rule('o', "ation", "ate"),
    rule('o', "ator", "ate"),    rule('s', "alism", "al"),
    rule('s', "iveness", "ive"), rule('s', "fulness", "ful"),
    rule('s', "ousness", "ous"), rule('t', "aliti", "al"),
    rule('t', "iviti", "ive"),   rule('t', "biliti", "ble"),
    rule('g', "logi", "log")};
inline constexpr Rule kStep3[] = {
    rule('e', "icate", "ic"), rule('e', "ative", ""), rule('e', "alize", "al"),
    rule('i', "iciti", "ic"), rule('l', "ical", "ic"), rule('l', "ful", ""),
    rule('s', "ness", "")};
inline constexpr Rule kStep4[] = {
    rule('a', "al", ""),    rule('c', "ance", ""), rule('c', "ence", ""),
    rule('e', "er", ""),    rule('i', "ic", ""),   rule('l', "able", ""),
    rule('l', "ible", ""),  rule('n', "ant", ""),  rule('n', "ement", ""),
    rule('n', "ment", ""),  rule('n', "ent", ""),
    {'o', ending("ion"), {}, true},
    rule('o', "ou", ""),    rule('s', "ism", ""),  rule('t', "ate", ""),
    rule('t', "iti", ""),   rule('u', "ous", ""),  rule('v', "ive", ""),
    rule('z', "ize", "")};

// A step's rules by key letter, each letter's in a row of up to Slots in
// the order the step tries them, so that a word's candidates are compared
// all at once, without branches: an ending of n bytes matches when the
// window shifted right by 64 - 8n bits equals `value`.
template <std::size_t Slots>
struct RuleRow {
  std::array<std::uint64_t, Slots> value{};
  std::array<std::uint8_t, Slots> shift{};
  std::array<Replacement, Slots> with{};
  std::array<std::int8_t, Slots> size{};
  std::uint32_t in_use = 0;       // a bit per rule of the row
  std::uint32_t after_s_or_t = 0;  // the same, for "ion"
};

template <std::size_t Slots, std::size_t N>
consteval std::array<RuleRow<Slots>, 26> rule_rows(const Rule (&rules)[N]) {
  std::array<RuleRow<Slots>, 26> out{};
  std::array<std::size_t, 26> count{};
  for (const Rule& r : rules) {
    const auto key = static_cast<std::size_t>(r.key - 'a');
    RuleRow<Slots>& row = out[key];
    const std::size_t i = count[key]++;  // a row too long does not compile
    row.value[i] = r.suffix.value;
    row.shift[i] = static_cast<std::uint8_t>(r.suffix.shift);
    row.with[i] = r.with;
    row.size[i] = static_cast<std::int8_t>(r.suffix.size);
    row.in_use |= std::uint32_t{1} << i;
    if (r.after_s_or_t) row.after_s_or_t |= std::uint32_t{1} << i;
  }
  return out;
}
inline constexpr auto kStep2Rows = rule_rows<5>(kStep2);
inline constexpr auto kStep3Rows = rule_rows<3>(kStep3);
inline constexpr auto kStep4Rows = rule_rows<4>(kStep4);

// Bits 0 to n - 1, for n in [0, 64].
constexpr std::uint64_t low_bits(std::ptrdiff_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// Bit i set where byte i of the 16 at `p` is `c`.
std::uint64_t bytes_equal_16(const unsigned char* p, char c) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
#else
  std::uint64_t out = 0;
  for (int i = 0; i < 16; ++i) {
    out |= std::uint64_t{p[i] == static_cast<unsigned char>(c)} << i;
  }
  return out;
#endif
}

class MaskedStemmer {
 public:
  // Words of up to this many bytes: bit i of a mask is byte i.
  static constexpr std::size_t kMaxSize = 64;

  // A word of `size` bytes, 3 <= size <= kMaxSize, at `padded`, which has
  // its size rounded up to 16 bytes readable.
  MaskedStemmer(const char* padded, std::size_t size)
      : size_(size), k_(static_cast<std::ptrdiff_t>(size) - 1) {
    std::memset(b_, 0, kLead);
    const std::size_t chunks = (size + 15) / 16;
    std::memcpy(b_ + kLead, padded, 16);
    for (std::size_t c = 1; c < chunks; ++c) {
      std::memcpy(b_ + kLead + 16 * c, padded + 16 * c, 16);
    }
    std::uint64_t vowels = 0;
    std::uint64_t ys = 0;
    auto classify_chunk = [&](std::size_t c) {
      const unsigned char* chunk = b_ + kLead + 16 * c;
      std::uint64_t v = 0;
      for (const char vowel : {'a', 'e', 'i', 'o', 'u'}) {
        v |= bytes_equal_16(chunk, vowel);
      }
      vowels |= v << (16 * c);
      ys |= bytes_equal_16(chunk, 'y') << (16 * c);
    };
    classify_chunk(0);
    for (std::size_t c = 1; c < chunks; ++c) classify_chunk(c);
    const std::uint64_t in_word = low_bits(k_ + 1);
    ys &= in_word;
    consonants_ = ~vowels & ~ys & in_word;
    // A "y" is a consonant at the start and after a vowel: in order, so that
    // a run of them alternates.
    while (ys != 0) {
      const int i = std::countr_zero(ys);
      ys &= ys - 1;
      if (i == 0 || !cons(i - 1)) consonants_ |= std::uint64_t{1} << i;
    }
  }

  // Returns the stem's length; the stem is at stem().
  std::size_t run() {
    step1ab();
    step1c();
    step(kStep2Rows, 1);
    step(kStep3Rows, 0);
    step4();
    step5();
    return static_cast<std::size_t>(k_ + 1);
  }
  const char* stem() const {
    return reinterpret_cast<const char*>(b_ + kLead);
  }

 private:
  // Zero bytes before the word: an ending's window may start there, and an
  // ending (no zero bytes) longer than the word then fails on them.
  static constexpr std::ptrdiff_t kLead = 8;

  char at(std::ptrdiff_t i) const { return static_cast<char>(b_[kLead + i]); }
  bool cons(std::ptrdiff_t i) const { return ((consonants_ >> i) & 1) != 0; }

  // The eight bytes ending at k_, the last the highest.
  std::uint64_t window() const {
    std::uint64_t w;
    std::memcpy(&w, b_ + kLead + k_ - 7, 8);
    if constexpr (std::endian::native == std::endian::big) {
      w = __builtin_bswap64(w);
    }
    return w;
  }

  // Vowel-consonant sequences in bytes 0 to j_: consonants that follow a
  // vowel (the first byte has a consonant before it).
  int m() const {
    const std::uint64_t after_vowel =
        consonants_ & ~(consonants_ << 1) & ~std::uint64_t{1};
    return std::popcount(after_vowel & low_bits(j_ + 1));
  }

  bool vowel_in_stem() const { return (~consonants_ & low_bits(j_ + 1)) != 0; }

  // As in the reference: only ASCII bytes count.
  bool double_consonant(std::ptrdiff_t i) const {
    if (i < 1 || at(i) != at(i - 1)) return false;
    return static_cast<unsigned char>(at(i)) < 0x80 && cons(i);
  }

  bool cvc(std::ptrdiff_t i) const {
    if (i < 2 || !cons(i) || cons(i - 1) || !cons(i - 2)) return false;
    const char c = at(i);
    return c != 'w' && c != 'x' && c != 'y';
  }

  bool ends(const Ending& e) {
    if ((window() >> e.shift) != e.value) return false;
    j_ = k_ - e.size;
    return true;
  }

  // As in the reference, guarded the same way.
  void set_to(const Replacement& r) {
    const auto end = static_cast<std::size_t>(j_ + 1 + r.size);
    if (end > size_) return;
    std::memcpy(b_ + kLead + j_ + 1, &r.bytes, 4);  // room: see b_
    k_ = j_ + r.size;
    consonants_ = (consonants_ & low_bits(j_ + 1)) | r.consonants << (j_ + 1);
  }

  void step1ab() {
    if (at(k_) == 's') {
      if (ends(ending("sses"))) {
        k_ -= 2;
      } else if (ends(ending("ies"))) {
        set_to(replacement("i"));
      } else if (at(k_ - 1) != 's') {
        --k_;
      }
    }
    if (ends(ending("eed"))) {
      if (m() > 0) --k_;
    } else if ((ends(ending("ed")) || ends(ending("ing"))) &&
               vowel_in_stem()) {
      k_ = j_;
      if (ends(ending("at"))) {
        set_to(replacement("ate"));
      } else if (ends(ending("bl"))) {
        set_to(replacement("ble"));
      } else if (ends(ending("iz"))) {
        set_to(replacement("ize"));
      } else if (double_consonant(k_)) {
        const char c = at(k_);
        if (c != 'l' && c != 's' && c != 'z') --k_;
      } else if (m() == 1 && cvc(k_)) {
        set_to(replacement("e"));
      }
    }
  }

  void step1c() {
    if (ends(ending("y")) && vowel_in_stem()) {
      b_[kLead + k_] = 'i';
      consonants_ &= ~(std::uint64_t{1} << k_);
    }
  }

  // The rules of `rows` keyed by the byte `back` before the last whose
  // endings the word has: bit i for the row's rule i. (Step 4's "ion" also
  // needs "s" or "t" before it; at(-1) is a zero byte.)
  template <std::size_t Slots>
  std::uint32_t matches(const std::array<RuleRow<Slots>, 26>& rows,
                        std::ptrdiff_t back,
                        const RuleRow<Slots>*& row) const {
    if (k_ < back) return 0;
    const unsigned key = static_cast<unsigned char>(at(k_ - back)) - 'a';
    if (key >= 26) return 0;
    row = &rows[key];
    const std::uint64_t w = window();
    std::uint32_t hit = 0;
    for (std::size_t i = 0; i < Slots; ++i) {
      hit |= static_cast<std::uint32_t>((w >> row->shift[i]) == row->value[i])
             << i;
    }
    hit &= row->in_use;
    if (row->after_s_or_t != 0) {
      const char before = at(k_ - 3 < -1 ? -1 : k_ - 3);
      if (before != 's' && before != 't') hit &= ~row->after_s_or_t;
    }
    return hit;
  }

  // Steps 2 and 3: the first rule whose ending the word has, replaced when
  // the stem before it has a measure.
  template <std::size_t Slots>
  void step(const std::array<RuleRow<Slots>, 26>& rows, std::ptrdiff_t back) {
    const RuleRow<Slots>* row = nullptr;
    const std::uint32_t hit = matches(rows, back, row);
    if (hit == 0) return;
    const auto i = static_cast<std::size_t>(std::countr_zero(hit));
    j_ = k_ - row->size[i];
    if (m() > 0) set_to(row->with[i]);
  }

  // Step 4: the first ending found goes when the stem before it has a
  // measure over one.
  void step4() {
    const RuleRow<4>* row = nullptr;
    const std::uint32_t hit = matches(kStep4Rows, 1, row);
    if (hit == 0) return;
    const auto i = static_cast<std::size_t>(std::countr_zero(hit));
    j_ = k_ - row->size[i];
    if (m() > 1) k_ = j_;
  }

  void step5() {
    j_ = k_;
    if (at(k_) == 'e') {
      const int a = m();
      if (a > 1 || (a == 1 && !cvc(k_ - 1))) --k_;
    }
    if (at(k_) == 'l' && double_consonant(k_) && m() > 1) --k_;
  }

  // The word after kLead zero bytes, in whole 16-byte chunks, and room for a
  // four-byte replacement written past the stem.
  alignas(16) unsigned char b_[kLead + kMaxSize + 8];
  std::size_t size_;
  std::ptrdiff_t k_;       // index of the word's last byte
  std::ptrdiff_t j_ = -1;  // index of the stem's last byte
  std::uint64_t consonants_ = 0;  // bit i: byte i is a consonant
};

}  // namespace

std::string porter_stem(std::string_view word) {
  const std::size_t size = word.size();
  if (size <= 2 || size > MaskedStemmer::kMaxSize ||
      porter_keeps(word.data(), size)) {
    std::string stem(word);
    stem.resize(porter_stem_in_place(stem.data(), size));
    return stem;
  }
  // Stemmed in a padded copy and built from it: one copy fewer than
  // stemming a copy in place. (Building the stemmer here from the word
  // itself, at a second call site, measured porter_steps_padded, the stem
  // memo's path, some 4% slower.)
  char padded[MaskedStemmer::kMaxSize] = {};
  std::memcpy(padded, word.data(), size);
  return std::string(padded, porter_steps_padded(padded, size));
}

std::size_t porter_steps_padded(char* padded, std::size_t size) noexcept {
  if (size > MaskedStemmer::kMaxSize) {
    return porter_steps_reference(padded, size);
  }
  MaskedStemmer stemmer(padded, size);
  const std::size_t n = stemmer.run();
  // In whole chunks, as the word came in: no call that branches on the size.
  for (std::size_t c = 0; c < (n + 15) / 16; ++c) {
    std::memcpy(padded + 16 * c, stemmer.stem() + 16 * c, 16);
  }
  return n;
}

std::size_t porter_steps(char* word, std::size_t size) noexcept {
  if (size > MaskedStemmer::kMaxSize) return porter_steps_reference(word, size);
  char padded[MaskedStemmer::kMaxSize] = {};
  std::memcpy(padded, word, size);
  const std::size_t n = porter_steps_padded(padded, size);
  std::memcpy(word, padded, n);
  return n;
}

std::size_t porter_stem_in_place(char* word, std::size_t size) noexcept {
  if (size <= 2 || porter_keeps(word, size)) return size;
  return porter_steps(word, size);
}

}  // namespace kestrune::detail
