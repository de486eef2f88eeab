// Copyright kestrune authors.
//
// The word segments of pure-ASCII text, 64 bytes at a time: what
// scan_ascii_words gives for the segments that start with a letter, digit or
// "_", found with compares and bit masks instead of a loop over bytes.
//
// On ASCII a word segment is exactly a maximal run of "joined" bytes, where a
// byte is joined when it is a letter, digit or "_", or a mid character with a
// letter on both sides (".", "'", and ":" where it joins letters) or a digit
// on both sides (".", "'", ",", ";"). Whether a mid character joins depends
// only on its two neighbours: its left neighbour is a letter or digit, which
// always lies in a word segment, and two mid characters in a row never join.
// So the runs follow from per-byte class masks shifted by one, with one bit
// carried in from the previous block and one looked up in the next.
//
// The class masks come from SSE2 compares on x86-64 (always present there)
// and from a byte loop elsewhere; both are compared in the tests.

#ifndef KESTRUNE_SRC_ASCII_WORD_SPANS_H_
#define KESTRUNE_SRC_ASCII_WORD_SPANS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "word_break.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrune::detail {

// Bit i of each mask is byte i of a 64-byte block.
struct AsciiBlockMasks {
  std::uint64_t word = 0;        // letter, digit or "_"
  std::uint64_t letter = 0;      // ALetter ("@" too in some releases)
  std::uint64_t digit = 0;
  std::uint64_t joins_letters = 0;  // mid characters that join letters
  std::uint64_t joins_digits = 0;   // mid characters that join digits
};

// The masks of the 64 bytes at `block` by the class table of `profile`, of
// the first `chunks` 16-byte chunks (the others' bits stay 0).
inline AsciiBlockMasks ascii_block_masks_by_table(
    const char* block, const AsciiWordClasses& classes, int chunks = 4) {
  AsciiBlockMasks m;
  for (int i = 0; i < 16 * chunks; ++i) {
    const std::uint8_t c = classes.of[static_cast<unsigned char>(block[i])];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == kLetter) m.letter |= bit;
    if (c == kDigit) m.digit |= bit;
    if (c == kLetter || c == kDigit || c == kUnderscore) m.word |= bit;
    if (c == kMidNumLet || c == kMidLetter) m.joins_letters |= bit;
    if (c == kMidNumLet || c == kMidNum) m.joins_digits |= bit;
  }
  return m;
}

#if defined(__SSE2__)
// The same masks by SSE2 compares. Bytes of 0x80 and above compare as
// negative and fall in no class, as in the table.
inline AsciiBlockMasks ascii_block_masks_sse2(const char* block,
                                              const AsciiWordProfile& profile,
                                              int chunks = 4) {
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i before_a = _mm_set1_epi8('a' - 1);
  const __m128i after_z = _mm_set1_epi8('z' + 1);
  const __m128i before_0 = _mm_set1_epi8('0' - 1);
  const __m128i after_9 = _mm_set1_epi8('9' + 1);
  const __m128i at = _mm_set1_epi8(profile.at_is_letter ? '@' : 'a');
  const __m128i colon = _mm_set1_epi8(profile.colon_joins_letters ? ':' : '.');
  AsciiBlockMasks m;
  for (int k = 0; k < chunks; ++k) {
    const __m128i v = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(block + 16 * k));
    const __m128i lower = _mm_or_si128(v, case_bit);
    const __m128i letter = _mm_or_si128(
        _mm_and_si128(_mm_cmpgt_epi8(lower, before_a),
                      _mm_cmpgt_epi8(after_z, lower)),
        _mm_cmpeq_epi8(v, at));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, before_0),
                                        _mm_cmpgt_epi8(after_9, v));
    const __m128i word = _mm_or_si128(
        _mm_or_si128(letter, digit), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    const __m128i mid_num_let =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
    const __m128i mid_num =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(';')));
    auto bits = [k](__m128i x) {
      return static_cast<std::uint64_t>(
                 static_cast<std::uint32_t>(_mm_movemask_epi8(x)))
             << (16 * k);
    };
    m.letter |= bits(letter);
    m.digit |= bits(digit);
    m.word |= bits(word);
    m.joins_letters |=
        bits(_mm_or_si128(mid_num_let, _mm_cmpeq_epi8(v, colon)));
    m.joins_digits |= bits(_mm_or_si128(mid_num_let, mid_num));
  }
  return m;
}
#endif

inline AsciiBlockMasks ascii_block_masks(const char* block,
                                         const AsciiWordProfile& profile,
                                         const AsciiWordClasses& classes,
                                         int chunks = 4) {
#if defined(__SSE2__)
  (void)classes;
  return ascii_block_masks_sse2(block, profile, chunks);
#else
  (void)profile;
  return ascii_block_masks_by_table(block, classes, chunks);
#endif
}

// Calls word(start, end) for every segment of the pure-ASCII text s[0, n)
// that starts with a letter, digit or "_" (a lone "_" and runs of "_"
// included), in order: the segments scan_ascii_words gives for it.
template <typename Word>
inline void scan_ascii_word_spans(const char* s, std::size_t n,
                                  const AsciiWordProfile& profile,
                                  Word&& word) {
  const AsciiWordClasses& classes = ascii_word_classes_of(profile);
  // The last block is read from a zero-padded copy; zero is in no class.
  alignas(16) char tail[64];
  auto masks_at = [&](std::size_t p) {
    if (n - p >= 64) return ascii_block_masks(s + p, profile, classes);
    std::memset(tail, 0, sizeof tail);
    std::memcpy(tail, s + p, n - p);
    // Chunks past the text are zero, in no class: not compared.
    return ascii_block_masks(tail, profile, classes,
                             static_cast<int>((n - p + 15) / 16));
  };
  if (n == 0) return;
  AsciiBlockMasks cur = masks_at(0);
  std::uint64_t prev_letter = 0;  // bit 63 of the previous block's, as bit 0
  std::uint64_t prev_digit = 0;
  std::uint64_t prev_joined = 0;
  std::size_t open = 0;  // start of the run still open at a block's end
  for (std::size_t p = 0; p < n; p += 64) {
    const AsciiBlockMasks next =
        n - p > 64 ? masks_at(p + 64) : AsciiBlockMasks{};
    const std::uint64_t letter_left = (cur.letter << 1) | prev_letter;
    const std::uint64_t letter_right = (cur.letter >> 1) | (next.letter << 63);
    const std::uint64_t digit_left = (cur.digit << 1) | prev_digit;
    const std::uint64_t digit_right = (cur.digit >> 1) | (next.digit << 63);
    const std::uint64_t joined =
        cur.word | (cur.joins_letters & letter_left & letter_right) |
        (cur.joins_digits & digit_left & digit_right);
    // Bits where the joined runs start or stop, in alternation; the first
    // stops the run still open from the previous block, if there is one.
    std::uint64_t edges = joined ^ ((joined << 1) | prev_joined);
    if (prev_joined != 0 && edges != 0) {
      const std::size_t at =
          p + static_cast<std::size_t>(__builtin_ctzll(edges));
      edges &= edges - 1;
      word(static_cast<std::int32_t>(open), static_cast<std::int32_t>(at));
    }
    while (edges != 0) {
      const std::size_t from =
          p + static_cast<std::size_t>(__builtin_ctzll(edges));
      edges &= edges - 1;
      if (edges == 0) {  // runs on into the next block
        open = from;
        break;
      }
      const std::size_t to =
          p + static_cast<std::size_t>(__builtin_ctzll(edges));
      edges &= edges - 1;
      word(static_cast<std::int32_t>(from), static_cast<std::int32_t>(to));
    }
    prev_letter = cur.letter >> 63;
    prev_digit = cur.digit >> 63;
    prev_joined = joined >> 63;
    cur = next;
  }
  // A run still open at the end of the text ends there. (In a partial last
  // block the bytes past the end are zero and close the run themselves.)
  if (n % 64 == 0 && prev_joined != 0) {
    word(static_cast<std::int32_t>(open), static_cast<std::int32_t>(n));
  }
}

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_ASCII_WORD_SPANS_H_
