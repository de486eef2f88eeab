// Copyright kestrune authors.
//
// detail::RuleIndex: the compiled rules of a query analyzer, ordered for
// lookup by whole term list. Internal to the query analyzer; public only
// because the analyzer holds one by value.
//
// Term lists are ordered by term count, then term by term by length, then
// bytes: the same comparison a rule scan makes, so a lookup is a binary
// search and nothing is hashed. The canonical walk from every rule key is
// resolved once, at construction: where the pass limit leaves it, how many
// distinct passes it makes and the loop it ends in, if any. A query then
// costs one search per clause for canonical rewriting and one for its
// alternatives, whatever the number of rules.
//
// Storage is flat: every distinct list of match terms is one block in a
// byte arena, holding the list, the list canonical rewriting leaves it at
// and its alternatives' terms, so that a lookup that finds a list reads one
// or two cache lines for everything a clause needs. The search runs over a
// separate array of 16-byte keys, the first bytes of each list's encoding.

#ifndef KESTRUNE_QUERY_RULE_INDEX_H_
#define KESTRUNE_QUERY_RULE_INDEX_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kestrune/analyzer.h"
#include "kestrune/query/types.h"

namespace kestrune::query::detail {

// <0, 0 or >0 as a orders before, with or after b: term count first, then
// each term's length, then its bytes. 0 exactly when the lists are equal.
int compare_terms(const std::vector<std::string>& a,
                  const std::vector<std::string>& b);

// A term list as bytes whose memcmp order is compare_terms order: the count,
// then each term's length and bytes, numbers written so that their bytes
// order as they do (below 0xF0 one byte; otherwise 0xEF + n, then n
// big-endian bytes, n as small as possible). No encoding is a proper prefix
// of another.
std::string encode_terms(const std::vector<std::string>& terms);

// The first 12 bytes of a list's encoding (zero-padded) as two big-endian
// numbers, so keys order as the encodings do; equal keys mean equal lists
// when `complete` (the encoding has at most 12 bytes).
struct SearchKey {
  std::uint64_t high = 0;
  std::uint32_t low = 0;
  bool complete = true;

  friend auto operator<=>(const SearchKey& a, const SearchKey& b) {
    if (a.high != b.high) return a.high <=> b.high;
    return a.low <=> b.low;
  }
  friend bool operator==(const SearchKey& a, const SearchKey& b) {
    return a.high == b.high && a.low == b.low;
  }
};

SearchKey search_key(const std::vector<std::string>& terms);

class RuleIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The walk of canonical passes starting from one entry's list.
  struct CanonicalNode {
    std::uint32_t entry = 0;
    // The first canonical rule on the list that changes it (its position
    // among all rules, dropped ones included).
    std::uint32_t rule = 0;
    std::uint32_t next = kNone;  // node of that rule's rewrite terms
    // Passes before the walk ends, or before it first repeats a list.
    std::uint32_t steps = 0;
    // Length of the loop the walk enters; 0 when the walk ends.
    std::uint32_t period = 0;
  };

  RuleIndex() = default;
  // Analyses every rule's match and rewrite text, in rule order; rules
  // where either gives no terms are dropped.
  RuleIndex(const Analyzer& analyzer,
            const std::vector<RewriteDefinition>& rules);
  // The same with each rule's terms from `analyse(index, match, rewrite)`,
  // called once per rule in rule order with both lists empty.
  using AnalyseRule = std::function<void(
      std::size_t, std::vector<std::string>&, std::vector<std::string>&)>;
  RuleIndex(const std::vector<RewriteDefinition>& rules,
            const AnalyseRule& analyse);

  // Rules kept (both term lists non-empty): the pass limit.
  std::size_t rule_count() const { return rule_count_; }

  // The entry whose match terms equal terms, or npos.
  std::size_t find(const std::vector<std::string>& terms) const;

  // If a canonical rule changes the entry's list: sets terms to the list
  // canonical rewriting leaves it at, sets entry to that list's entry, or
  // npos when it has no alternatives, and returns true. With rule, sets it
  // to the rule whose rewrite terms those are (the last pass's rule).
  bool rewrite(std::size_t& entry, std::vector<std::string>& terms,
               std::size_t* rule = nullptr) const;

  // Appends the alternatives of the entry's list to out, in rule order.
  // With dedupe, skips those equal to the list itself, to an earlier one of
  // the list or to one of the first `existing` elements of out. With rules,
  // appends there the rule of every alternative appended.
  void append_alternatives(std::size_t entry, bool dedupe, std::size_t existing,
                           std::vector<AnalyzedAlternative>& out,
                           std::vector<std::uint64_t>* rules) const;

  // For traces: the entry's canonical node, or npos; the node; the lists
  // before and after its rule's pass; the list its walk leaves.
  std::size_t node_of(std::size_t entry) const;
  const CanonicalNode& node(std::size_t node) const { return nodes_[node]; }
  std::vector<std::string> match_terms(std::size_t entry) const;
  std::vector<std::string> rewrite_terms(std::size_t node) const;
  std::vector<std::string> canonical_result(std::size_t entry) const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // One entry's key and its block's offset in 8-byte units.
  struct Key {
    std::uint64_t high;
    std::uint32_t low;
    std::uint32_t block;
  };

  // Block header, followed by the match terms' encoding, the canonical
  // result's (result_size bytes, none without a canonical rule) and the
  // alternatives: a byte of kind and flags (kind values 0x7F and up, or
  // negative, follow as four more bytes), then the rewrite terms' encoding.
  struct Header {
    std::uint32_t match_size;
    std::uint32_t result_size;
    std::uint32_t result_entry;  // the result's entry, kNone without
                                 // alternatives
    std::uint32_t alternatives;
    std::uint32_t result_rule;  // the last pass's rule, kNone without
  };

  const unsigned char* block(std::size_t entry) const {
    return arena_.data() + std::size_t{keys_[entry].block} * 8;
  }
  Header header(const unsigned char* block) const;
  std::vector<std::uint32_t> resolve_walks(
      std::vector<std::uint32_t>& previous_on_loop);

  std::size_t rule_count_ = 0;
  std::vector<Key> keys_;  // one per entry, ordered by match terms
  std::vector<unsigned char> arena_;
  // For traces only.
  std::vector<std::uint32_t> entry_node_;  // per entry, kNone without
  std::vector<CanonicalNode> nodes_;
  // Per entry, where its alternatives' rules start in alternative_rules_.
  std::vector<std::uint32_t> alternatives_begin_;
  std::vector<std::uint32_t> alternative_rules_;
};

}  // namespace kestrune::query::detail

#endif  // KESTRUNE_QUERY_RULE_INDEX_H_
