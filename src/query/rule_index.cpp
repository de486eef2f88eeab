// Copyright kestrune authors.

#include "kestrune/query/rule_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrune::query::detail {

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

SearchKey search_key(const std::vector<std::string>& terms) {
  constexpr std::size_t kMax = 0xFFFFFFFFu;
  SearchKey key;
  key.count = static_cast<std::uint32_t>(std::min(terms.size(), kMax));
  if (terms.empty()) return key;
  const std::string& first = terms.front();
  key.length = static_cast<std::uint32_t>(std::min(first.size(), kMax));
  for (std::size_t i = 0; i < 8; ++i) {
    key.head <<= 8;
    if (i < first.size()) key.head |= static_cast<unsigned char>(first[i]);
  }
  return key;
}

RuleIndex::RuleIndex(std::vector<CompiledRewrite> rules,
                     std::vector<std::uint64_t> source)
    : rules_(std::move(rules)), source_(std::move(source)) {
  // Canonical rules that change their list, and alternative rules, each
  // ordered by match terms and, among equal ones, by rule order.
  std::vector<std::size_t> canonical;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const CompiledRewrite& rule = rules_[i];
    if (rule.kind != RewriteKind::CANONICAL) {
      alternatives_.push_back(i);
    } else if (compare_terms(rule.match_terms, rule.rewrite_terms) != 0) {
      canonical.push_back(i);
    }
  }
  const auto by_match = [this](std::size_t a, std::size_t b) {
    const int c = compare_terms(rules_[a].match_terms, rules_[b].match_terms);
    return c != 0 ? c < 0 : a < b;
  };
  std::sort(canonical.begin(), canonical.end(), by_match);
  std::sort(alternatives_.begin(), alternatives_.end(), by_match);

  // Merge the two into one entry per distinct list. A node's rule is the
  // first of its list's canonical rules: the one a scan would find.
  std::size_t c = 0;
  std::size_t a = 0;
  while (c < canonical.size() || a < alternatives_.size()) {
    int order;
    if (c == canonical.size()) {
      order = 1;
    } else if (a == alternatives_.size()) {
      order = -1;
    } else {
      order = compare_terms(rules_[canonical[c]].match_terms,
                            rules_[alternatives_[a]].match_terms);
    }
    Entry entry;
    entry.rule = order <= 0 ? canonical[c] : alternatives_[a];
    const std::vector<std::string>& terms = rules_[entry.rule].match_terms;
    if (order <= 0) {
      entry.node = nodes_.size();
      CanonicalNode node;
      node.entry = entries_.size();
      node.rule = canonical[c];
      nodes_.push_back(node);
      while (c < canonical.size() &&
             compare_terms(rules_[canonical[c]].match_terms, terms) == 0) {
        ++c;
      }
    }
    entry.alternatives_begin = a;
    if (order >= 0) {
      while (a < alternatives_.size() &&
             compare_terms(rules_[alternatives_[a]].match_terms, terms) == 0) {
        ++a;
      }
    }
    entry.alternatives_end = a;
    entries_.push_back(entry);
    entry_keys_.push_back(search_key(terms));
  }
  for (CanonicalNode& node : nodes_) {
    const std::size_t to = find(rules_[node.rule].rewrite_terms);
    node.next = to == npos ? npos : entries_[to].node;
  }
  resolve_walks();
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    CanonicalNode& node = nodes_[i];
    node.result_entry =
        node.period == 0 ? find(canonical_result(i)) : nodes_[node.last].entry;
  }
}

// Every node has at most one successor, so each walk either ends (at a
// node whose rule leads to a list without a node) or runs into a loop. Each
// node is visited a bounded number of times: once on the path that first
// reaches it and once when that path is unwound.
void RuleIndex::resolve_walks() {
  const std::size_t n = nodes_.size();
  const std::size_t limit = rules_.size();  // the pass limit, at least n
  enum : unsigned char { kNew, kOnPath, kDone };
  std::vector<unsigned char> state(n, kNew);
  // For nodes on a loop: where the loop's nodes start in `loops` and the
  // node's place in it. For the others: how many passes reach their loop,
  // and its first node on their way (the entry).
  std::vector<std::size_t> loops;
  std::vector<std::size_t> loop_start(n, npos);
  std::vector<std::size_t> loop_place(n, 0);
  std::vector<std::size_t> tail(n, 0);
  std::vector<std::size_t> entry(n, npos);
  std::vector<std::size_t> path;
  std::vector<std::size_t> place_on_path(n, 0);

  for (std::size_t start = 0; start < n; ++start) {
    if (state[start] != kNew) continue;
    std::size_t at = start;
    std::size_t stop;  // where the path ran out: npos, a loop or a done node
    for (;;) {
      state[at] = kOnPath;
      place_on_path[at] = path.size();
      path.push_back(at);
      stop = nodes_[at].next;
      if (stop == npos || state[stop] != kNew) break;
      at = stop;
    }
    std::size_t keep = path.size();  // nodes of path[0, keep) are a tail
    if (stop != npos && state[stop] == kOnPath) {
      // A new loop: path[from, end).
      const std::size_t from = place_on_path[stop];
      const std::size_t begin = loops.size();
      const std::size_t period = path.size() - from;
      for (std::size_t k = from; k < path.size(); ++k) {
        const std::size_t v = path[k];
        loop_start[v] = begin;
        loop_place[v] = k - from;
        loops.push_back(v);
      }
      for (std::size_t k = from; k < path.size(); ++k) {
        const std::size_t v = path[k];
        CanonicalNode& node = nodes_[v];
        node.steps = period;
        node.period = period;
        node.last = loops[begin + (loop_place[v] + limit % period) % period];
        state[v] = kDone;
      }
      keep = from;
    }
    // The tail, from its end backwards.
    for (std::size_t k = keep; k-- > 0;) {
      const std::size_t v = path[k];
      CanonicalNode& node = nodes_[v];
      const std::size_t next = node.next;
      if (next == npos) {
        node.steps = 1;
        node.period = 0;
        node.last = v;
      } else if (nodes_[next].period == 0) {
        node.steps = nodes_[next].steps + 1;
        node.period = 0;
        node.last = nodes_[next].last;
      } else {
        const bool next_on_loop = loop_start[next] != npos;
        tail[v] = next_on_loop ? 1 : tail[next] + 1;
        entry[v] = next_on_loop ? next : entry[next];
        const std::size_t period = nodes_[next].period;
        node.steps = tail[v] + period;
        node.period = period;
        // tail[v] + period <= n <= limit.
        const std::size_t e = entry[v];
        node.last =
            loops[loop_start[e] +
                  (loop_place[e] + (limit - tail[v]) % period) % period];
      }
      state[v] = kDone;
    }
    path.clear();
  }
}

std::size_t RuleIndex::find(const std::vector<std::string>& terms) const {
  const SearchKey key = search_key(terms);
  std::size_t lo = 0;
  std::size_t hi = entry_keys_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    int c;
    if (entry_keys_[mid] != key) {
      c = entry_keys_[mid] < key ? -1 : 1;
    } else {
      c = compare_terms(rules_[entries_[mid].rule].match_terms, terms);
      if (c == 0) return mid;
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return npos;
}

const std::vector<std::string>& RuleIndex::canonical_result(
    std::size_t node) const {
  const CanonicalNode& n = nodes_[node];
  if (n.period == 0) return rules_[nodes_[n.last].rule].rewrite_terms;
  return match_terms(n.last);
}

}  // namespace kestrune::query::detail
