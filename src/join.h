// Copyright kestrune authors.

#ifndef KESTRUNE_SRC_JOIN_H_
#define KESTRUNE_SRC_JOIN_H_

#include <string>
#include <string_view>
#include <vector>

namespace kestrune::detail {

// Terms with `separator` between consecutive ones, built in one buffer of the
// final size.
inline std::string join(const std::vector<std::string>& terms,
                        std::string_view separator) {
  std::string out;
  if (terms.empty()) return out;
  std::size_t size = separator.size() * (terms.size() - 1);
  for (const std::string& term : terms) size += term.size();
  out.reserve(size);
  out.append(terms.front());
  for (std::size_t i = 1; i < terms.size(); ++i) {
    out.append(separator);
    out.append(terms[i]);
  }
  return out;
}

}  // namespace kestrune::detail

#endif  // KESTRUNE_SRC_JOIN_H_
