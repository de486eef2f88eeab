// Copyright kestrune authors.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "canonical_trace.h"
#include "kestrune/normalization.h"
#include "kestrune/query/rule_index.h"
#include "kestrune/query/span_query.h"
#include "span_parser.h"
#include "term_encoding.h"

namespace kestrune::query {
namespace detail {
namespace {

using Terms = std::vector<std::string>;
using Increments = std::vector<std::uint64_t>;

std::uint64_t hash_key(std::string_view key) {
  return std::hash<std::string_view>()(key);
}

}  // namespace

// What the span matcher knows of each list of terms that begins some
// rule's match terms.
struct SpanKey {
  enum : std::uint8_t {
    kPrefix = 1,           // a proper prefix of some rule's match terms
    kMatch = 2,            // some rule's match terms
    kCanonicalPrefix = 4,  // ... of a canonical rule that changes them
    kCanonicalMatch = 8,
  };
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
  std::uint8_t flags = 0;
  std::uint32_t first_rule = 0;  // with kMatch: the first such rule
  // With kMatch: the rule index's entry for these terms, or kNoEntry when
  // it has none (no-op canonical rules only).
  std::uint32_t entry = kNoEntry;
};

// The keys of every prefix of every kept rule's match terms, in one
// open-addressed table (linear probing, at most half full) whose slots
// hold the key's hash and where its bytes are: a lookup that finds nothing,
// the usual case, reads one slot.
class SpanKeys {
 public:
  // The key's entry, created empty if new.
  SpanKey& insert(std::string_view key) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const auto hash = static_cast<std::uint32_t>(hash_key(key));
    std::size_t at = hash & mask_;
    while (slots_[at].size != 0) {
      if (slots_[at].hash == hash && bytes(slots_[at]) == key) {
        return slots_[at].key;
      }
      at = (at + 1) & mask_;
    }
    if (arena_.size() + key.size() > UINT32_MAX) {
      throw std::length_error("rewrite terms too long");
    }
    Slot& slot = slots_[at];
    slot.hash = hash;
    slot.offset = static_cast<std::uint32_t>(arena_.size());
    slot.size = static_cast<std::uint32_t>(key.size());
    arena_.append(key);
    ++count_;
    return slot.key;
  }

  // Calls visit(key, entry) for every key.
  template <typename Visit>
  void for_each(Visit&& visit) {
    for (Slot& slot : slots_) {
      if (slot.size != 0) visit(bytes(slot), slot.key);
    }
  }

  const SpanKey* find(std::string_view key) const {
    if (count_ == 0) return nullptr;
    const auto hash = static_cast<std::uint32_t>(hash_key(key));
    std::size_t at = hash & mask_;
    while (slots_[at].size != 0) {
      if (slots_[at].hash == hash && bytes(slots_[at]) == key) {
        return &slots_[at].key;
      }
      at = (at + 1) & mask_;
    }
    return nullptr;
  }

 private:
  // Keys are never empty: size 0 marks a free slot.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    SpanKey key;
  };

  std::string_view bytes(const Slot& slot) const {
    return std::string_view(arena_).substr(slot.offset, slot.size);
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot());
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.size == 0) continue;
      std::size_t at = slot.hash & mask_;
      while (slots_[at].size != 0) at = (at + 1) & mask_;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
  std::string arena_;
};

struct SpanRules {
  QueryAnalysisOptions options;
  RuleIndex index;
  SpanKeys keys;
  // The rewrite text's increments of the rules where they are not all 1,
  // flagged per rule.
  std::unordered_map<std::uint64_t, Increments> rewrite_increments;
  std::vector<bool> odd_increments;

  const SpanKey* find(std::string_view key) const { return keys.find(key); }
};

}  // namespace

namespace {

using detail::ByteRange;
using detail::RuleIndex;
using detail::SpanKey;
using detail::SpanScan;
using detail::SpanUnit;
using Terms = std::vector<std::string>;
using Increments = std::vector<std::uint64_t>;

void split_tokens(std::vector<Token>& tokens, Terms& terms,
                  Increments& increments) {
  terms.reserve(terms.size() + tokens.size());
  increments.reserve(increments.size() + tokens.size());
  for (Token& token : tokens) {
    terms.push_back(std::move(token.text));
    increments.push_back(token.position_increment);
  }
}

// One query's analysis; with a trace, also how each clause came about.
class SpanRun {
 public:
  SpanRun(const Analyzer& analyzer, const detail::SpanRules& rules,
          std::string_view text, SpanQueryTrace* trace)
      : analyzer_(analyzer),
        rules_(rules),
        text_(text),
        scan_(detail::scan_span_query(text)),
        trace_(trace) {}

  SpanQuery run() {
    SpanQuery query;
    query.text = std::string(text_);
    std::size_t u = 0;
    while (u < scan_.units.size()) {
      if (scan_.units[u].plain()) {
        std::size_t end = u + 1;
        while (end < scan_.units.size() && scan_.units[end].plain()) ++end;
        add_run(u, end, query);
        u = end;
        continue;
      }
      add_unit(scan_.units[u], query);
      ++u;
    }
    return query;
  }

 private:
  std::string_view bytes(ByteRange range) const {
    return text_.substr(range.start, range.end - range.start);
  }

  SpanClauseTrace* new_trace() {
    if (trace_ == nullptr) return nullptr;
    return &trace_->clauses.emplace_back();
  }

  // Appends the text's terms and increments.
  void analyze(std::string_view text, Terms& terms, Increments& increments) {
    Collector collector{terms, increments};
    analyzer_.analyze_into(text, collector);
  }

  struct Collector final : TokenSink {
    Collector(Terms& t, Increments& i) : terms(t), increments(i) {}
    void add(const TokenView& token) override {
      terms.emplace_back(token.text);
      increments.push_back(token.position_increment);
    }
    Terms& terms;
    Increments& increments;
  };

  // The increments of a rule's rewrite text, the first one adding the gap
  // before the terms it replaces (first_increment).
  void rule_increments(std::size_t rule, std::size_t count,
                       std::uint64_t first_increment, Increments& out) const {
    const std::size_t begin = out.size();
    if (!rules_.odd_increments[rule]) {
      out.resize(begin + count, 1);
    } else {
      const Increments& increments = rules_.rewrite_increments.at(rule);
      out.insert(out.end(), increments.begin(), increments.end());
    }
    if (first_increment > 1) out[begin] += first_increment - 1;
  }

  // Canonical rewriting of terms, whose index entry is `entry`: the walk's
  // terms replace them and their increments are appended to increments,
  // the first one adding the gap before the terms replaced
  // (first_increment). Returns false, changing nothing, when no canonical
  // rule changes them; otherwise entry becomes the result's (npos when it
  // has no alternatives).
  bool walk(std::size_t& entry, Terms& terms, std::uint64_t first_increment,
            Increments& increments, SpanClauseTrace* trace,
            std::uint64_t first_word, std::uint64_t last_word) const {
    if (trace != nullptr && rules_.index.node_of(entry) != RuleIndex::npos) {
      detail::WalkTrace walk = detail::trace_walk(rules_.index, entry);
      SpanRewrite& step = trace->rewrites.emplace_back();
      step.first_word = first_word;
      step.last_word = last_word;
      step.before = terms;
      step.steps = std::move(walk.steps);
      step.end = walk.end;
      step.passes = walk.passes;
      step.cycle_length = walk.cycle_length;
    }
    std::size_t rule = 0;
    if (!rules_.index.rewrite(entry, terms, &rule)) return false;
    if (trace != nullptr) trace->rewrites.back().after = terms;
    rule_increments(rule, terms.size(), first_increment, increments);
    return true;
  }

  void append_alternatives(std::size_t entry, SpanClause& clause,
                           SpanClauseTrace* trace) const {
    rules_.index.append_alternatives(
        entry, rules_.options.deduplicate_alternatives, 0, clause.alternatives,
        trace != nullptr ? &trace->alternative_rules : nullptr);
  }

  // A clause over whole terms: canonical rewriting of the whole list, then
  // alternatives, with one index lookup.
  // entry: the index entry of the clause's terms when known, else npos.
  void rewrite_whole(SpanClause& clause, SpanClauseTrace* trace,
                     std::size_t entry = RuleIndex::npos) const {
    if (trace != nullptr) trace->analyzed_terms = clause.terms;
    if (clause.terms.empty()) return;
    if (entry == RuleIndex::npos) entry = rules_.index.find(clause.terms);
    if (entry == RuleIndex::npos) return;
    Increments increments;
    if (walk(entry, clause.terms, clause.increments[0], increments, trace,
             clause.first_word, clause.last_word)) {
      clause.increments = std::move(increments);
    }
    if (entry != RuleIndex::npos) append_alternatives(entry, clause, trace);
  }

  SpanClause clause_of(const SpanUnit& unit) const {
    SpanClause clause;
    clause.occur = unit.occur;
    clause.text = std::string(bytes(unit.text));
    clause.quoted = unit.kind == SpanUnit::Kind::PHRASE;
    clause.first_word = unit.first_word;
    clause.last_word = unit.last_word;
    clause.start = unit.written.start;
    clause.end = unit.written.end;
    clause.slop = unit.slop;
    return clause;
  }

  void add_unit(const SpanUnit& unit, SpanQuery& query) {
    switch (unit.kind) {
      case SpanUnit::Kind::NOTHING:
        return;
      case SpanUnit::Kind::PREFIX: {
        std::string term = prefix_term(bytes(unit.text));
        if (term.empty()) return;
        SpanClause clause = clause_of(unit);
        clause.text = std::string(bytes({unit.text.start, unit.written.end}));
        clause.terms.push_back(std::move(term));
        clause.increments.push_back(1);
        clause.prefix = true;
        if (SpanClauseTrace* trace = new_trace()) {
          trace->analyzed_terms = clause.terms;
        }
        query.clauses.push_back(std::move(clause));
        return;
      }
      case SpanUnit::Kind::WORD: {
        SpanClause clause = clause_of(unit);
        analyze(clause.text, clause.terms, clause.increments);
        rewrite_whole(clause, new_trace());
        query.clauses.push_back(std::move(clause));
        return;
      }
      case SpanUnit::Kind::PHRASE:
        add_phrase(unit, query);
        return;
    }
  }

  // The word normalized as the analyzer's filters would, as a keyword (so
  // not stemmed); when the stop filter takes it, the analyzer's plain
  // normalization without the possessive.
  std::string prefix_term(std::string_view word) const {
    std::vector<Token> tokens(1);
    tokens[0].text = analyzer_.apply_char_filters(word);
    tokens[0].end_offset = tokens[0].text.size();
    tokens[0].keyword = true;
    analyzer_.apply_token_filters(tokens);
    if (tokens.size() == 1) return std::move(tokens[0].text);
    return kestrune::detail::strip_english_possessive_suffix(
        analyzer_.normalize(word));
  }

  // Canonical rules on the leftmost-longest sub-spans of the phrase's terms
  // they change; alternatives of the whole result.
  void add_phrase(const SpanUnit& unit, SpanQuery& query) {
    SpanClause clause = clause_of(unit);
    Terms terms;
    Increments increments;
    analyze(clause.text, terms, increments);
    SpanClauseTrace* trace = new_trace();
    std::vector<std::size_t> term_words;
    if (trace != nullptr) {
      trace->analyzed_terms = terms;
      term_words = phrase_term_words(unit, terms.size());
    }
    std::string key;
    std::size_t k = 0;
    while (k < terms.size()) {
      std::size_t best = k;
      key.clear();
      for (std::size_t e = k; e < terms.size(); ++e) {
        detail::encoding::append_key(key, terms[e]);
        const SpanKey* found = rules_.find(key);
        if (found == nullptr) break;
        if (found->flags & SpanKey::kCanonicalMatch) best = e + 1;
        if (!(found->flags & SpanKey::kCanonicalPrefix)) break;
      }
      if (best > k) {
        const std::uint64_t first =
            trace != nullptr ? term_words[k] : unit.first_word;
        const std::uint64_t last =
            trace != nullptr ? term_words[best - 1] : unit.last_word;
        Terms part(std::make_move_iterator(terms.begin() + k),
                   std::make_move_iterator(terms.begin() + best));
        std::size_t entry = rules_.index.find(part);
        if (entry == RuleIndex::npos ||
            !walk(entry, part, increments[k], clause.increments, trace, first,
                  last)) {
          clause.increments.insert(clause.increments.end(),
                                   increments.begin() + k,
                                   increments.begin() + best);
        }
        for (std::string& term : part) clause.terms.push_back(std::move(term));
        k = best;
      } else {
        clause.terms.push_back(std::move(terms[k]));
        clause.increments.push_back(increments[k]);
        ++k;
      }
    }
    if (!clause.terms.empty()) {
      const std::size_t entry = rules_.index.find(clause.terms);
      if (entry != RuleIndex::npos) append_alternatives(entry, clause, trace);
    }
    query.clauses.push_back(std::move(clause));
  }

  // The word each of a phrase's terms comes from, when analysing the words
  // one by one gives as many terms as the whole; otherwise the phrase's
  // first word for all.
  std::vector<std::size_t> phrase_term_words(const SpanUnit& unit,
                                             std::size_t count) const {
    std::vector<std::size_t> words;
    for (std::size_t w = unit.first_word; w <= unit.last_word; ++w) {
      const std::size_t n =
          analyzer_.analyze_terms(bytes(scan_.words[w])).size();
      words.insert(words.end(), n, w);
    }
    if (words.size() != count) words.assign(count, unit.first_word);
    return words;
  }

  // Units [from, to) are plain words: leftmost-longest spans of them.
  void add_run(std::size_t from, std::size_t to, SpanQuery& query) {
    const std::size_t m = to - from;
    // The words' terms and increments one after another; word i's are
    // [begin[i], begin[i + 1]).
    run_terms_.clear();
    run_increments_.clear();
    run_begin_.clear();
    for (std::size_t i = 0; i < m; ++i) {
      run_begin_.push_back(run_terms_.size());
      analyze(bytes(scan_.units[from + i].text), run_terms_, run_increments_);
    }
    run_begin_.push_back(run_terms_.size());
    const auto term_count = [&](std::size_t i) {
      return run_begin_[i + 1] - run_begin_[i];
    };
    std::string key;
    std::size_t i = 0;
    while (i < m) {
      // The longest span from word i whose terms are a rule's match terms;
      // words without terms neither extend nor end the key.
      std::size_t best = m;
      std::uint32_t best_rule = 0;
      std::uint32_t best_entry = SpanKey::kNoEntry;
      const SpanKey* state = nullptr;
      std::size_t count = 0;
      key.clear();
      for (std::size_t j = i; j < m; ++j) {
        if (term_count(j) != 0) {
          if (count != 0 && !(state->flags & SpanKey::kPrefix)) break;
          for (std::size_t t = run_begin_[j]; t < run_begin_[j + 1]; ++t) {
            detail::encoding::append_key(key, run_terms_[t]);
          }
          count += term_count(j);
          state = rules_.find(key);
          if (state == nullptr) break;
        }
        if (count != 0 && (state->flags & SpanKey::kMatch)) {
          best = j;
          best_rule = state->first_rule;
          best_entry = state->entry;
        }
      }
      const std::size_t last = best == m ? i : best;
      const SpanUnit& first_unit = scan_.units[from + i];
      const SpanUnit& last_unit = scan_.units[from + last];
      SpanClause clause = clause_of(first_unit);
      clause.last_word = last_unit.last_word;
      clause.end = last_unit.written.end;
      if (last != i) {
        clause.text = std::string(
            bytes({first_unit.text.start, last_unit.text.end}));
        analyze(clause.text, clause.terms, clause.increments);
      }
      if (last == i || !same_terms(clause.terms, run_begin_[i],
                                   run_begin_[last + 1])) {
        // The span's text analysed whole keeps the gaps of stop words
        // between its words; when it gives other terms than the words, the
        // words' own.
        clause.terms.clear();
        clause.increments.clear();
        for (std::size_t t = run_begin_[i]; t < run_begin_[last + 1]; ++t) {
          clause.terms.push_back(std::move(run_terms_[t]));
          clause.increments.push_back(run_increments_[t]);
        }
      }
      SpanClauseTrace* trace = new_trace();
      if (best == m) {
        if (trace != nullptr) trace->analyzed_terms = clause.terms;
      } else {
        if (trace != nullptr) trace->span_rule = best_rule;
        if (best_entry != SpanKey::kNoEntry) {
          rewrite_whole(clause, trace, best_entry);
        } else if (trace != nullptr) {
          trace->analyzed_terms = clause.terms;
        }
      }
      query.clauses.push_back(std::move(clause));
      i = last + 1;
    }
  }

  bool same_terms(const Terms& terms, std::size_t from, std::size_t to) const {
    if (terms.size() != to - from) return false;
    for (std::size_t t = from; t < to; ++t) {
      if (terms[t - from] != run_terms_[t]) return false;
    }
    return true;
  }

  const Analyzer& analyzer_;
  const detail::SpanRules& rules_;
  std::string_view text_;
  SpanScan scan_;
  SpanQueryTrace* trace_;
  // Scratch of add_run, kept from run to run.
  Terms run_terms_;
  Increments run_increments_;
  std::vector<std::size_t> run_begin_;
};

std::shared_ptr<const detail::SpanRules> compile(const Analyzer& analyzer,
                                                 QueryAnalysisOptions options) {
  auto rules = std::make_shared<detail::SpanRules>();
  rules->options = std::move(options);
  const std::vector<RewriteDefinition>& definitions = rules->options.rewrites;
  detail::SpanRules& out = *rules;
  std::string key;
  Increments increments;
  out.odd_increments.assign(definitions.size(), false);
  out.index = RuleIndex(definitions, [&](std::size_t i, Terms& match,
                                         Terms& rewrite) {
    match = analyzer.analyze_terms(definitions[i].match);
    std::vector<Token> tokens = analyzer.analyze(definitions[i].rewrite);
    increments.clear();
    split_tokens(tokens, rewrite, increments);
    if (match.empty() || rewrite.empty()) return;
    for (const std::uint64_t increment : increments) {
      if (increment != 1) {
        out.rewrite_increments.emplace(i, increments);
        out.odd_increments[i] = true;
        break;
      }
    }
    const bool canonical = definitions[i].kind == RewriteKind::CANONICAL &&
                           match != rewrite;
    key.clear();
    for (std::size_t t = 0; t < match.size(); ++t) {
      detail::encoding::append_key(key, match[t]);
      SpanKey& entry = out.keys.insert(key);
      const bool whole = t + 1 == match.size();
      if (whole && !(entry.flags & SpanKey::kMatch)) {
        entry.first_rule = static_cast<std::uint32_t>(i);
      }
      entry.flags |= whole ? SpanKey::kMatch : SpanKey::kPrefix;
      if (canonical) {
        entry.flags |=
            whole ? SpanKey::kCanonicalMatch : SpanKey::kCanonicalPrefix;
      }
    }
  });
  // Each match key's entry, so that a span needs no index search.
  out.keys.for_each([&](std::string_view bytes, SpanKey& entry) {
    if (!(entry.flags & SpanKey::kMatch)) return;
    const std::size_t found = out.index.find(detail::encoding::key_terms(bytes));
    if (found != RuleIndex::npos) entry.entry = static_cast<std::uint32_t>(found);
  });
  return rules;
}

}  // namespace

SpanQueryAnalyzer::SpanQueryAnalyzer(const Analyzer& analyzer,
                                     QueryAnalysisOptions options)
    : analyzer_(&analyzer), rules_(compile(analyzer, std::move(options))) {}

const QueryAnalysisOptions& SpanQueryAnalyzer::options() const {
  return rules_->options;
}

SpanQuery SpanQueryAnalyzer::analyze(std::string_view text) const {
  return SpanRun(*analyzer_, *rules_, text, nullptr).run();
}

SpanQueryTrace SpanQueryAnalyzer::trace(std::string_view text) const {
  SpanQueryTrace trace;
  trace.query = SpanRun(*analyzer_, *rules_, text, &trace).run();
  return trace;
}

}  // namespace kestrune::query
