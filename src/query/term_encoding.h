// Copyright kestrune authors.
//
// Term lists as bytes, in the two forms the query subsystem keeps them:
//
// - the ordered encoding (encode_terms): the count, then each term's length
//   and bytes, numbers written so that memcmp orders encodings as
//   compare_terms orders lists (the rule index's blocks and search keys);
// - the span key (append_key): each term's length (seven bits a byte) and
//   bytes without a count, so that a list's key grows a term at a time (the
//   span matcher's prefixes).
//
// terms_key (query_analyzer.h), the third form, is the validator's hash key.

#ifndef KESTRUNE_SRC_QUERY_TERM_ENCODING_H_
#define KESTRUNE_SRC_QUERY_TERM_ENCODING_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/query/rule_index.h"

namespace kestrune::query::detail::encoding {

using Terms = std::vector<std::string>;
using Byte = unsigned char;

constexpr std::uint64_t kOneByteNumbers = 0xF0;

inline std::size_t number_size(std::uint64_t value) {
  if (value < kOneByteNumbers) return 1;
  std::size_t n = 1;
  while (n < 8 && (value >> (8 * n)) != 0) ++n;
  return n + 1;
}

// Writes value's encoding at out; returns its size.
inline std::size_t put_number(Byte* out, std::uint64_t value) {
  if (value < kOneByteNumbers) {
    out[0] = static_cast<Byte>(value);
    return 1;
  }
  const std::size_t n = number_size(value) - 1;
  out[0] = static_cast<Byte>(0xEF + n);
  for (std::size_t i = 0; i < n; ++i) {
    out[1 + i] = static_cast<Byte>(value >> (8 * (n - 1 - i)));
  }
  return n + 1;
}

inline const Byte* get_number(const Byte* in, std::uint64_t& value) {
  if (in[0] < kOneByteNumbers) {
    value = in[0];
    return in + 1;
  }
  const std::size_t n = in[0] - 0xEFu;
  value = 0;
  for (std::size_t i = 1; i <= n; ++i) value = (value << 8) | in[i];
  return in + n + 1;
}

inline std::size_t encoded_size(const Terms& terms) {
  std::size_t size = number_size(terms.size());
  for (const std::string& term : terms) {
    size += number_size(term.size()) + term.size();
  }
  return size;
}

inline void append_encoded(std::vector<Byte>& out, const Terms& terms) {
  std::size_t at = out.size();
  out.resize(at + encoded_size(terms));
  Byte* p = out.data();
  at += put_number(p + at, terms.size());
  for (const std::string& term : terms) {
    at += put_number(p + at, term.size());
    if (!term.empty()) std::memcpy(p + at, term.data(), term.size());
    at += term.size();
  }
}

// Walks the encoded list at p: on_count(count), then on_term(bytes, length)
// for each term in order; returns the end of the encoding.
template <typename OnCount, typename OnTerm>
inline const Byte* walk_encoded(const Byte* p, OnCount&& on_count, OnTerm&& on_term) {
  std::uint64_t count;
  p = get_number(p, count);
  on_count(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t length;
    p = get_number(p, length);
    on_term(reinterpret_cast<const char*>(p), length);
    p += length;
  }
  return p;
}

// The end of the encoded list starting at p.
inline const Byte* skip_encoded(const Byte* p) {
  return walk_encoded(
      p, [](std::uint64_t) {}, [](const char*, std::uint64_t) {});
}

// Sets out to the encoded list at p, reusing out's strings; returns the
// end of the encoding.
inline const Byte* decode_into(const Byte* p, Terms& out) {
  std::size_t i = 0;
  return walk_encoded(
      p, [&out](std::uint64_t count) { out.resize(count); },
      [&out, &i](const char* bytes, std::uint64_t length) {
        out[i++].assign(bytes, length);
      });
}

// Appends the terms of the encoded list at p to out; returns the end of the
// encoding.
inline const Byte* decode_new(const Byte* p, Terms& out) {
  return walk_encoded(
      p, [&out](std::uint64_t count) { out.reserve(out.size() + count); },
      [&out](const char* bytes, std::uint64_t length) {
        out.emplace_back(bytes, length);
      });
}

// compare_terms of terms and the encoded list at p.
inline int compare_encoded(const Terms& terms, const Byte* p) {
  std::uint64_t count;
  p = get_number(p, count);
  if (terms.size() != count) return terms.size() < count ? -1 : 1;
  for (const std::string& term : terms) {
    std::uint64_t length;
    p = get_number(p, length);
    if (term.size() != length) return term.size() < length ? -1 : 1;
    if (length != 0) {
      const int c = std::memcmp(term.data(), p, length);
      if (c != 0) return c;
    }
    p += length;
  }
  return 0;
}

inline SearchKey key_of_bytes(const Byte* bytes, std::size_t size) {
  Byte head[12] = {};
  std::memcpy(head, bytes, std::min<std::size_t>(size, 12));
  SearchKey key;
  for (std::size_t i = 0; i < 8; ++i) key.high = (key.high << 8) | head[i];
  for (std::size_t i = 8; i < 12; ++i) key.low = (key.low << 8) | head[i];
  key.complete = size <= 12;
  return key;
}

// Encoded lists compare as the lists do; none is a prefix of another.
inline int compare_bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}


// Appends a term to a span key.
inline void append_key(std::string& key, std::string_view term) {
  std::size_t n = term.size();
  while (n >= 0x80) {
    key.push_back(static_cast<char>(0x80 | (n & 0x7F)));
    n >>= 7;
  }
  key.push_back(static_cast<char>(n));
  key.append(term);
}

// The terms of a span key.
inline std::vector<std::string> key_terms(std::string_view key) {
  std::vector<std::string> terms;
  std::size_t at = 0;
  while (at < key.size()) {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(key[at++]);
      n |= static_cast<std::size_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) break;
    }
    terms.emplace_back(key.substr(at, n));
    at += n;
  }
  return terms;
}

}  // namespace kestrune::query::detail::encoding

#endif  // KESTRUNE_SRC_QUERY_TERM_ENCODING_H_
