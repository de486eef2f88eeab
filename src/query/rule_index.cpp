// Copyright kestrune authors.

#include "kestrune/query/rule_index.h"

#include "successor_graph.h"
#include "term_encoding.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace kestrune::query::detail {

using namespace encoding;

namespace {

// A rule while the index is built: its two encoded lists in `text`.
struct BuildRule {
  std::size_t match;  // offsets into the build text
  std::size_t rewrite;
  std::size_t end;
  RewriteKind kind;
  std::uint32_t source;
};

struct Keyed {
  SearchKey key;
  std::uint32_t rule;
};

}  // namespace

RuleIndex::RuleIndex(const Analyzer& analyzer,
                     const std::vector<RewriteDefinition>& rules)
    : RuleIndex(rules, [&](std::size_t i, Terms& match, Terms& rewrite) {
        match = analyzer.analyze_terms(rules[i].match);
        rewrite = analyzer.analyze_terms(rules[i].rewrite);
      }) {}

RuleIndex::RuleIndex(const std::vector<RewriteDefinition>& rules,
                     const AnalyseRule& analyse) {
  if (rules.size() >= kNone) throw std::length_error("too many rewrite rules");

  // Analyse and encode every rule.
  std::vector<Byte> text;
  std::vector<BuildRule> built;
  built.reserve(rules.size());
  Terms analysed_match;
  Terms analysed_rewrite;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    analysed_match.clear();
    analysed_rewrite.clear();
    analyse(i, analysed_match, analysed_rewrite);
    if (analysed_match.empty() || analysed_rewrite.empty()) continue;
    BuildRule rule;
    rule.match = text.size();
    append_encoded(text, analysed_match);
    rule.rewrite = text.size();
    append_encoded(text, analysed_rewrite);
    rule.end = text.size();
    rule.kind = rules[i].kind;
    rule.source = static_cast<std::uint32_t>(i);
    built.push_back(rule);
  }
  rule_count_ = built.size();
  const auto match_of = [&](std::size_t r) {
    const BuildRule& rule = built[r];
    return std::string_view(
        reinterpret_cast<const char*>(text.data()) + rule.match,
        rule.rewrite - rule.match);
  };
  const auto rewrite_of = [&](std::size_t r) {
    const BuildRule& rule = built[r];
    return std::string_view(
        reinterpret_cast<const char*>(text.data()) + rule.rewrite,
        rule.end - rule.rewrite);
  };
  const auto key_of = [](std::string_view bytes) {
    return key_of_bytes(reinterpret_cast<const Byte*>(bytes.data()),
                        bytes.size());
  };

  // Canonical rules that change their list, and alternative rules, each
  // ordered by match terms and, among equal ones, by rule order.
  std::vector<Keyed> canonical;
  std::vector<Keyed> alternative;
  for (std::size_t r = 0; r < built.size(); ++r) {
    const Keyed keyed{key_of(match_of(r)), static_cast<std::uint32_t>(r)};
    if (built[r].kind != RewriteKind::CANONICAL) {
      alternative.push_back(keyed);
    } else if (match_of(r) != rewrite_of(r)) {
      canonical.push_back(keyed);
    }
  }
  const auto compare = [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key ? -1 : 1;
    if (a.key.complete && b.key.complete) return 0;
    return compare_bytes(match_of(a.rule), match_of(b.rule));
  };
  const auto by_match = [&](const Keyed& a, const Keyed& b) {
    const int c = compare(a, b);
    return c != 0 ? c < 0 : a.rule < b.rule;
  };
  std::sort(canonical.begin(), canonical.end(), by_match);
  std::sort(alternative.begin(), alternative.end(), by_match);

  // One entry per distinct list. A node's rule is the first of its list's
  // canonical rules: the one a scan would find.
  struct BuildEntry {
    std::uint32_t rule;  // some rule with these match terms
    std::uint32_t node;
    std::uint32_t alternatives_begin;  // range in `alternative`
    std::uint32_t alternatives_end;
  };
  std::vector<BuildEntry> entries;
  entries.reserve(canonical.size() + alternative.size());
  keys_.reserve(canonical.size() + alternative.size());
  nodes_.reserve(canonical.size());
  std::vector<std::uint32_t> node_rule;  // per node, its rule in `built`
  std::size_t c = 0;
  std::size_t a = 0;
  while (c < canonical.size() || a < alternative.size()) {
    int order;
    if (c == canonical.size()) {
      order = 1;
    } else if (a == alternative.size()) {
      order = -1;
    } else {
      order = compare(canonical[c], alternative[a]);
    }
    const Keyed first = order <= 0 ? canonical[c] : alternative[a];
    BuildEntry entry{first.rule, kNone, static_cast<std::uint32_t>(a), 0};
    if (order <= 0) {
      entry.node = static_cast<std::uint32_t>(nodes_.size());
      CanonicalNode node;
      node.entry = static_cast<std::uint32_t>(entries.size());
      node.rule = built[first.rule].source;
      nodes_.push_back(node);
      node_rule.push_back(first.rule);
      while (c < canonical.size() && compare(canonical[c], first) == 0) ++c;
    }
    if (order >= 0) {
      while (a < alternative.size() && compare(alternative[a], first) == 0) {
        ++a;
      }
    }
    entry.alternatives_end = static_cast<std::uint32_t>(a);
    entries.push_back(entry);
    keys_.push_back({first.key.high, first.key.low, 0});
  }
  canonical.clear();
  canonical.shrink_to_fit();
  keys_.shrink_to_fit();  // lists with several rules left room unused
  nodes_.shrink_to_fit();

  // Lookup of an encoded list among the entries while the blocks do not
  // exist yet.
  const auto find_bytes = [&](std::string_view bytes) -> std::size_t {
    const SearchKey key = key_of(bytes);
    std::size_t lo = 0;
    std::size_t hi = keys_.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const SearchKey at{keys_[mid].high, keys_[mid].low, false};
      int order;
      if (at != key) {
        order = at < key ? -1 : 1;
      } else if (key.complete) {
        return mid;
      } else {
        order = compare_bytes(match_of(entries[mid].rule), bytes);
        if (order == 0) return mid;
      }
      if (order < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return npos;
  };
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    const std::size_t to = find_bytes(rewrite_of(node_rule[n]));
    nodes_[n].next = to == npos ? kNone : entries[to].node;
  }
  std::vector<std::uint32_t> previous_on_loop;
  const std::vector<std::uint32_t> last = resolve_walks(previous_on_loop);
  // The last pass's rule: at the end of a walk, the last node's; on a
  // loop, the rule of the node before the one whose list the walk leaves.
  std::vector<std::uint32_t> result_rule(nodes_.size());
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    const std::uint32_t l = last[n];
    result_rule[n] = nodes_[n].period == 0
                          ? nodes_[l].rule
                          : nodes_[previous_on_loop[l]].rule;
  }

  // The list canonical rewriting leaves an entry's list at: with period 0
  // the rewrite terms of node `last`'s rule, otherwise node `last`'s list.
  // Empty without a canonical rule.
  const auto result_of = [&](const BuildEntry& entry) {
    if (entry.node == kNone) return std::string_view();
    const std::uint32_t n = last[entry.node];
    return nodes_[entry.node].period == 0 ? rewrite_of(node_rule[n])
                                          : match_of(node_rule[n]);
  };
  // A kind that does not fit the flags byte follows it as four bytes.
  const auto kind_size = [&](std::uint32_t k) -> std::size_t {
    const auto kind =
        static_cast<std::int32_t>(built[alternative[k].rule].kind);
    return kind >= 0 && kind < 0x7F ? 1 : 5;
  };
  // The arena's exact size first, so that it is allocated once.
  std::size_t arena_size = 0;
  for (const BuildEntry& entry : entries) {
    arena_size = (arena_size + 7) / 8 * 8 + sizeof(Header) +
                 match_of(entry.rule).size() + result_of(entry).size();
    for (std::uint32_t k = entry.alternatives_begin; k < entry.alternatives_end;
         ++k) {
      arena_size += kind_size(k) + rewrite_of(alternative[k].rule).size();
    }
  }
  arena_.reserve(arena_size);

  // The blocks, in entry order.
  entry_node_.reserve(entries.size());
  alternatives_begin_.reserve(entries.size() + 1);
  alternative_rules_.reserve(alternative.size());
  std::vector<std::uint32_t> order;  // an entry's alternatives, sorted
  std::vector<bool> duplicate;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const BuildEntry& entry = entries[e];
    entry_node_.push_back(entry.node);
    alternatives_begin_.push_back(
        static_cast<std::uint32_t>(alternative_rules_.size()));

    arena_.resize((arena_.size() + 7) / 8 * 8);
    const std::size_t offset = arena_.size() / 8;
    if (offset >= kNone) throw std::length_error("too many rewrite rules");
    keys_[e].block = static_cast<std::uint32_t>(offset);

    const std::string_view match = match_of(entry.rule);
    const std::string_view result = result_of(entry);
    Header header{static_cast<std::uint32_t>(match.size()), 0, kNone,
                  entry.alternatives_end - entry.alternatives_begin, kNone};
    if (entry.node != kNone) {
      header.result_rule = result_rule[entry.node];
      const std::size_t to = find_bytes(result);
      if (to != npos &&
          entries[to].alternatives_end != entries[to].alternatives_begin) {
        header.result_entry = static_cast<std::uint32_t>(to);
      }
      header.result_size = static_cast<std::uint32_t>(result.size());
    }
    if (header.result_size != result.size() ||
        header.match_size != match.size()) {
      throw std::length_error("rewrite terms too long");
    }
    const auto put = [&](const void* bytes, std::size_t n) {
      const auto* b = static_cast<const Byte*>(bytes);
      arena_.insert(arena_.end(), b, b + n);
    };
    put(&header, sizeof header);
    put(match.data(), match.size());
    put(result.data(), result.size());

    // Alternatives in rule order; each flagged when deduplication drops it
    // whatever the clause held before: equal to the list, or to an earlier
    // alternative of the list.
    order.clear();
    for (std::uint32_t k = entry.alternatives_begin; k < entry.alternatives_end;
         ++k) {
      order.push_back(k);
    }
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t x, std::uint32_t y) {
                const int cmp = compare_bytes(rewrite_of(alternative[x].rule),
                                              rewrite_of(alternative[y].rule));
                return cmp != 0 ? cmp < 0 : x < y;
              });
    duplicate.assign(order.size(), false);
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::string_view bytes = rewrite_of(alternative[order[k]].rule);
      if (bytes == match ||
          (k > 0 && bytes == rewrite_of(alternative[order[k - 1]].rule))) {
        duplicate[order[k] - entry.alternatives_begin] = true;
      }
    }
    for (std::uint32_t k = entry.alternatives_begin; k < entry.alternatives_end;
         ++k) {
      const BuildRule& rule = built[alternative[k].rule];
      const auto kind = static_cast<std::int32_t>(rule.kind);
      Byte flags = kind >= 0 && kind < 0x7F ? static_cast<Byte>(kind) : 0x7F;
      if (duplicate[k - entry.alternatives_begin]) flags |= 0x80;
      put(&flags, 1);
      if ((flags & 0x7F) == 0x7F) put(&kind, sizeof kind);
      const std::string_view rewrite = rewrite_of(alternative[k].rule);
      put(rewrite.data(), rewrite.size());
      alternative_rules_.push_back(rule.source);
    }
  }
  alternatives_begin_.push_back(
      static_cast<std::uint32_t>(alternative_rules_.size()));
}

// Every node has at most one successor, so each walk either ends (at a
// node whose rule leads to a list without a node) or runs into a loop. Each
// node is visited a bounded number of times: once on the path that first
// reaches it and once when that path is resolved. Returns, per node, the
// node `last` whose list (on a loop) or whose rule's rewrite terms (period
// 0) the pass limit leaves.
// previous_on_loop is set, for every node on a loop, to the node before it.
std::vector<std::uint32_t> RuleIndex::resolve_walks(
    std::vector<std::uint32_t>& previous_on_loop) {
  const std::size_t n = nodes_.size();
  previous_on_loop.assign(n, kNone);
  const std::size_t limit = rule_count_;  // the pass limit, at least n
  std::vector<std::uint32_t> last(n, kNone);
  // For nodes on a loop: where the loop's nodes start in `loops` and the
  // node's place in it. For the others: how many passes reach their loop,
  // and its first node on their way (the entry).
  std::vector<std::uint32_t> loops;
  std::vector<std::uint32_t> loop_start(n, kNone);
  std::vector<std::uint32_t> loop_place(n, 0);
  std::vector<std::uint32_t> tail(n, 0);
  std::vector<std::uint32_t> entry(n, kNone);

  const auto on_path = [&](const std::vector<std::uint32_t>& path,
                           std::size_t from) {
    if (from != path.size()) {
      // A new loop: path[from, end).
      const auto begin = static_cast<std::uint32_t>(loops.size());
      const std::size_t period = path.size() - from;
      for (std::size_t k = from; k < path.size(); ++k) {
        const std::uint32_t v = path[k];
        loop_start[v] = begin;
        loop_place[v] = static_cast<std::uint32_t>(k - from);
        loops.push_back(v);
        previous_on_loop[v] = path[k == from ? path.size() - 1 : k - 1];
      }
      for (std::size_t k = from; k < path.size(); ++k) {
        const std::uint32_t v = path[k];
        CanonicalNode& node = nodes_[v];
        node.steps = static_cast<std::uint32_t>(period);
        node.period = static_cast<std::uint32_t>(period);
        last[v] = loops[begin + (loop_place[v] + limit % period) % period];
      }
    }
    // The tail path[0, from), from its end backwards.
    for (std::size_t k = from; k-- > 0;) {
      const std::uint32_t v = path[k];
      CanonicalNode& node = nodes_[v];
      const std::uint32_t next = node.next;
      if (next == kNone) {
        node.steps = 1;
        node.period = 0;
        last[v] = v;
      } else if (nodes_[next].period == 0) {
        node.steps = nodes_[next].steps + 1;
        node.period = 0;
        last[v] = last[next];
      } else {
        const bool next_on_loop = loop_start[next] != kNone;
        tail[v] = next_on_loop ? 1 : tail[next] + 1;
        entry[v] = next_on_loop ? next : entry[next];
        const std::size_t period = nodes_[next].period;
        node.steps = static_cast<std::uint32_t>(tail[v] + period);
        node.period = static_cast<std::uint32_t>(period);
        // tail[v] + period <= n <= limit.
        const std::uint32_t e = entry[v];
        last[v] = loops[loop_start[e] +
                        (loop_place[e] + (limit - tail[v]) % period) % period];
      }
    }
  };
  walk_successors(
      n, kNone, [&](std::uint32_t v) { return nodes_[v].next; }, on_path);
  return last;
}

RuleIndex::Header RuleIndex::header(const unsigned char* block) const {
  Header header;
  std::memcpy(&header, block, sizeof header);
  return header;
}

std::size_t RuleIndex::find(const Terms& terms) const {
  if (keys_.empty() || terms.empty()) return npos;
  const SearchKey key = search_key(terms);
  // The first key not below the list's key: a branch-free binary search
  // that fetches both possible next probes ahead, so the misses of the
  // lower levels overlap.
  const Key* base = keys_.data();
  std::size_t n = keys_.size();
  while (n > 1) {
    const std::size_t half = n / 2;
    __builtin_prefetch(base + half / 2);
    __builtin_prefetch(base + half + half / 2);
    const Key& at = base[half];
    const bool below =
        (at.high < key.high) | ((at.high == key.high) & (at.low < key.low));
    base = below ? base + half : base;
    n -= half;
  }
  std::size_t at = static_cast<std::size_t>(base - keys_.data());
  if (keys_[at].high < key.high ||
      (keys_[at].high == key.high && keys_[at].low < key.low)) {
    ++at;
  }
  if (at == keys_.size() || keys_[at].high != key.high ||
      keys_[at].low != key.low) {
    return npos;
  }
  if (key.complete) return at;
  // Lists that share the key's bytes: ordered by their whole encoding from
  // `at` on.
  std::size_t lo = at;
  std::size_t hi = keys_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    int order;
    if (keys_[mid].high != key.high || keys_[mid].low != key.low) {
      order = 1;  // past the run of equal keys
    } else {
      order = -compare_encoded(terms, block(mid) + sizeof(Header));
      if (order == 0) return mid;
    }
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return npos;
}

bool RuleIndex::rewrite(std::size_t& entry, Terms& terms,
                        std::size_t* rule) const {
  const Byte* b = block(entry);
  const Header h = header(b);
  if (h.result_size == 0) return false;
  if (rule != nullptr) *rule = h.result_rule;
  decode_into(b + sizeof h + h.match_size, terms);
  entry = h.result_entry == kNone ? npos : h.result_entry;
  return true;
}

void RuleIndex::append_alternatives(std::size_t entry, bool dedupe,
                                    std::size_t existing,
                                    std::vector<AnalyzedAlternative>& out,
                                    std::vector<std::uint64_t>* rules) const {
  const Byte* b = block(entry);
  const Header h = header(b);
  if (h.alternatives == 0) return;
  const Byte* p = b + sizeof h + h.match_size + h.result_size;
  out.reserve(out.size() + h.alternatives);
  // Alternatives the clause held before: searched in order when few, else
  // sorted once.
  constexpr std::size_t kFew = 8;
  std::vector<const Terms*> before;
  if (dedupe && existing > kFew) {
    before.reserve(existing);
    for (std::size_t i = 0; i < existing; ++i) before.push_back(&out[i].terms);
    std::sort(before.begin(), before.end(), [](const Terms* x, const Terms* y) {
      return compare_terms(*x, *y) < 0;
    });
  }
  const auto held_before = [&](const Byte* encoded) {
    if (existing <= kFew) {
      for (std::size_t i = 0; i < existing; ++i) {
        if (compare_encoded(out[i].terms, encoded) == 0) return true;
      }
      return false;
    }
    const auto it = std::lower_bound(before.begin(), before.end(), encoded,
                                     [](const Terms* x, const Byte* y) {
                                       return compare_encoded(*x, y) < 0;
                                     });
    return it != before.end() && compare_encoded(**it, encoded) == 0;
  };
  const std::uint32_t* source =
      rules != nullptr ? alternative_rules_.data() + alternatives_begin_[entry]
                       : nullptr;
  for (std::uint32_t k = 0; k < h.alternatives; ++k) {
    const Byte flags = *p++;
    std::int32_t kind = flags & 0x7F;
    if (kind == 0x7F) {
      std::memcpy(&kind, p, sizeof kind);
      p += sizeof kind;
    }
    if (dedupe && ((flags & 0x80) != 0 || (existing != 0 && held_before(p)))) {
      p = skip_encoded(p);
      continue;
    }
    AnalyzedAlternative& alternative = out.emplace_back();
    alternative.kind = static_cast<RewriteKind>(kind);
    p = decode_new(p, alternative.terms);
    if (rules != nullptr) rules->push_back(source[k]);
  }
}

std::size_t RuleIndex::node_of(std::size_t entry) const {
  const std::uint32_t node = entry_node_[entry];
  return node == kNone ? npos : node;
}

Terms RuleIndex::match_terms(std::size_t entry) const {
  Terms terms;
  decode_new(block(entry) + sizeof(Header), terms);
  return terms;
}

Terms RuleIndex::rewrite_terms(std::size_t node) const {
  // The rule leads to the next node's list; at the end of a walk, to what
  // the walk leaves: its own rewrite terms.
  const CanonicalNode& n = nodes_[node];
  return n.next != kNone ? match_terms(nodes_[n.next].entry)
                         : canonical_result(n.entry);
}

Terms RuleIndex::canonical_result(std::size_t entry) const {
  const Byte* b = block(entry);
  const Header h = header(b);
  Terms terms;
  decode_new(b + sizeof h + h.match_size, terms);
  return terms;
}

}  // namespace kestrune::query::detail
