// Copyright kestrune authors.

#include "term_encoding.h"

namespace kestrune::query::detail {

using namespace encoding;

// Counts decide first, then at each term its length before its bytes, so {"b"} sorts before
// {"aa"}. This must stay the order of the ordered encoding; only the result's sign matters.
int compare_terms(const std::vector<std::string>& a,
                  const std::vector<std::string>& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string& x = a[i];
    const std::string& y = b[i];
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    if (x.empty()) continue;
    const int c = std::memcmp(x.data(), y.data(), x.size());
    if (c != 0) return c;
  }
  return 0;
}

std::string encode_terms(const Terms& terms) {
  std::vector<Byte> bytes;
  append_encoded(bytes, terms);
  return std::string(bytes.begin(), bytes.end());
}

SearchKey search_key(const Terms& terms) {
  // Only the first 12 bytes of the encoding are written.
  Byte head[12] = {};
  std::size_t at = 0;
  std::size_t size = 0;
  const auto put = [&](const Byte* bytes, std::size_t n) {
    // Counts bytes that don't fit too: one 11-byte term gives 1 + 1 + 11 = 13, so the key is
    // incomplete.
    size += n;
    if (at < 12) {
      const std::size_t k = std::min<std::size_t>(n, 12 - at);
      std::memcpy(head + at, bytes, k);
      at += k;
    }
  };
  Byte number[9];
  put(number, put_number(number, terms.size()));
  for (const std::string& term : terms) {
    if (at == 12) {
      // A term left over adds at least its length byte, so the encoding exceeds 12 even if size is
      // exactly 12 here.
      size = 13;  // incomplete; the rest does not matter
      break;
    }
    put(number, put_number(number, term.size()));
    put(reinterpret_cast<const Byte*>(term.data()), term.size());
  }
  SearchKey key = key_of_bytes(head, at);
  // key_of_bytes sees at most 12 bytes and so always sets complete; the counted size replaces
  // that.
  key.complete = size <= 12;
  return key;
}

}  // namespace kestrune::query::detail
