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

#ifndef KESTRUNE_QUERY_RULE_INDEX_H_
#define KESTRUNE_QUERY_RULE_INDEX_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kestrune/query/types.h"

namespace kestrune::query::detail {

// A usable rule: both term lists non-empty.
struct CompiledRewrite {
  std::vector<std::string> match_terms;
  std::vector<std::string> rewrite_terms;
  RewriteKind kind = RewriteKind::EQUIVALENT;
};

// <0, 0 or >0 as a orders before, with or after b: term count first, then
// each term's length, then its bytes. 0 exactly when the lists are equal.
int compare_terms(const std::vector<std::string>& a,
                  const std::vector<std::string>& b);

// What a lookup compares before the terms themselves, kept in an array of
// its own so that a binary search over many rules reads little memory: the
// term count, the first term's length and its first eight bytes, all
// ordered as compare_terms orders the lists (counts and lengths saturate,
// so equal heads only mean "compare the terms").
struct SearchKey {
  std::uint32_t count = 0;
  std::uint32_t length = 0;
  std::uint64_t head = 0;  // first bytes, big-endian, zero-padded

  friend auto operator<=>(const SearchKey&, const SearchKey&) = default;
};

SearchKey search_key(const std::vector<std::string>& terms);

class RuleIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // One distinct list of match terms: its canonical walk, if some canonical
  // rule on it changes the list, and its alternative rules.
  struct Entry {
    std::size_t rule = npos;             // some rule with these match terms
    std::size_t node = npos;             // its canonical node, or npos
    std::size_t alternatives_begin = 0;  // range in the alternative rules
    std::size_t alternatives_end = 0;
  };

  // The walk of canonical passes starting from one entry's list.
  struct CanonicalNode {
    std::size_t entry = npos;
    std::size_t rule = npos;  // the first canonical rule on the list that
                              // changes it (index into rules())
    std::size_t next = npos;  // node of that rule's rewrite terms, or npos
    // Passes before the walk ends, or before it first repeats a list.
    std::size_t steps = 0;
    // Length of the loop the walk enters; 0 when the walk ends.
    std::size_t period = 0;
    // The list the pass limit leaves: with period 0 the rewrite terms of
    // node `last`'s rule, otherwise node `last`'s match terms.
    std::size_t last = npos;
    // The entry of that list, or npos.
    std::size_t result_entry = npos;
  };

  RuleIndex() = default;
  // Rules in rule order; source[i] is rule i's position among all rules,
  // dropped ones included.
  RuleIndex(std::vector<CompiledRewrite> rules,
            std::vector<std::uint64_t> source);

  const std::vector<CompiledRewrite>& rules() const { return rules_; }
  std::uint64_t source(std::size_t rule) const { return source_[rule]; }

  // The entry whose match terms equal terms, or npos.
  std::size_t find(const std::vector<std::string>& terms) const;
  const Entry& entry(std::size_t entry) const { return entries_[entry]; }
  const CanonicalNode& node(std::size_t node) const { return nodes_[node]; }
  const std::vector<std::string>& match_terms(std::size_t node) const {
    return rules_[nodes_[node].rule].match_terms;
  }
  // The list after as many passes as there are rules (the pass limit), or
  // after the last pass that changed it: what canonical rewriting of the
  // node's list returns.
  const std::vector<std::string>& canonical_result(std::size_t node) const;

  // The entry's alternative rules, in rule order.
  std::span<const std::size_t> alternatives(std::size_t entry) const {
    const Entry& e = entries_[entry];
    return {alternatives_.data() + e.alternatives_begin,
            e.alternatives_end - e.alternatives_begin};
  }

 private:
  void resolve_walks();

  std::vector<CompiledRewrite> rules_;
  std::vector<std::uint64_t> source_;
  std::vector<Entry> entries_;  // ordered by match terms
  std::vector<SearchKey> entry_keys_;
  std::vector<CanonicalNode> nodes_;
  // Alternative rules ordered by match terms, then rule order.
  std::vector<std::size_t> alternatives_;
};

}  // namespace kestrune::query::detail

#endif  // KESTRUNE_QUERY_RULE_INDEX_H_
