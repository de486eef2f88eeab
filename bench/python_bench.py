#!/usr/bin/env python3
"""Throughput of the _kestrune module as Python code sees it.

Runs a default EnglishAnalyzer's analyze_terms and analyze over short texts
(search queries, without their "+", "-" and quotes) and over paragraphs
(groups of lines of English prose), timed with time.perf_counter, and prints
texts/s, tokens/s and MB/s for each. Two derived figures show what the
binding costs: the time of one call on an empty text (argument conversion,
an empty analysis and an empty result) and the extra time per token of
analyze, which builds a Token object per token, over analyze_terms, which
builds one str. Last, QueryAnalyzer.analyze over the raw queries without
rules and with the shared rule sets (and its cost at 100,000 rules as a
ratio to 100 rules), the same for the span mode (kestrune._ext's
SpanQueryAnalyzer, with its cost as a ratio to the whole-clause mode), and
the construction and validation of those rule sets,
as Python sees them. The analyze figures are CPU time (time.process_time),
so that another process on the machine moves them less; the ratio comes from
the same run. bench/query_scale.py covers far larger rule sets.

    python bench/python_bench.py [--rounds N] [--paragraph-lines N]

The corpora are read from ../shared/corpora beside the project root (or
--corpora DIR).
"""

from __future__ import annotations

import argparse
import re
import sys
import time
from pathlib import Path

try:
    from _kestrune import EnglishAnalyzer
    from _kestrune.query import QueryAnalysisOptions, QueryAnalyzer, RewriteLoader, RewriteValidator
    from kestrune._ext import SpanQueryAnalyzer
except ImportError:
    sys.exit("python_bench: cannot import _kestrune; install the package first (make venv)")

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_CORPORA = ROOT.parent / "shared" / "corpora"
QUERIES = "queries.txt"
PROSE = "en-prose-5mb.txt"

_OPERATORS = re.compile(r'(?:(?<=\s)|^)[+-]|"')


def load(corpora: Path, paragraph_lines: int) -> tuple[list[str], list[str]]:
    missing = [name for name in (QUERIES, PROSE) if not (corpora / name).is_file()]
    if missing:
        sys.exit(
            f"python_bench: missing {', '.join(missing)} in {corpora}; "
            "the corpora live in ../shared/corpora beside the project root "
            "(or pass --corpora DIR)"
        )
    with open(corpora / QUERIES, encoding="utf-8") as f:
        queries = [_OPERATORS.sub("", line).strip() for line in f]
    queries = [q for q in queries if q]
    with open(corpora / PROSE, encoding="utf-8") as f:
        lines = [line.strip() for line in f if line.strip()]
    paragraphs = [
        " ".join(lines[i : i + paragraph_lines]) for i in range(0, len(lines), paragraph_lines)
    ]
    return queries, paragraphs


def bench_queries(corpora: Path, analyzer: EnglishAnalyzer, rounds: int) -> None:
    with open(corpora / QUERIES, encoding="utf-8") as f:
        raw = [line.rstrip("\n") for line in f]
    print()
    print(f"{'rules':>7} {'call':<26} {'items':>7} {'items/s':>10} {'us/item':>9}")
    analyzers = {}
    spans = {}
    for size in (0, 100, 10_000, 100_000):
        path = corpora / f"rules-{size}.txt"
        if size and not path.is_file():
            print(f"{size:>7} (missing {path.name})")
            continue
        rules = RewriteLoader().load_file(str(path)) if size else []
        start = time.perf_counter()
        analyzers[size] = QueryAnalyzer(analyzer, QueryAnalysisOptions(rewrites=rules))
        build = time.perf_counter() - start
        spans[size] = SpanQueryAnalyzer(analyzer, QueryAnalysisOptions(rewrites=rules))
        if not size:
            continue
        print(f"{len(rules):>7} {'QueryAnalyzer(...)':<26} {len(rules):>7} "
              f"{len(rules) / build:>10,.0f} {build / len(rules) * 1e6:>9.2f}")
        validator = RewriteValidator(analyzer)
        start = time.perf_counter()
        validator.validate(rules)
        seconds = time.perf_counter() - start
        print(f"{len(rules):>7} {'RewriteValidator.validate':<26} {len(rules):>7} "
              f"{len(rules) / seconds:>10,.0f} {seconds / len(rules) * 1e6:>9.2f}")
    # One timed pass of each rule count per round, so that a busy spell on
    # the machine weighs on all of them alike; the best round of each counts.
    best = {size: float("inf") for size in analyzers}
    best_spans = {size: float("inf") for size in spans}
    for _ in range(rounds):
        for size in analyzers:
            seconds = best_time(analyzers[size].analyze, raw, 1, time.process_time)
            best[size] = min(best[size], seconds)
            seconds = best_time(spans[size].analyze, raw, 1, time.process_time)
            best_spans[size] = min(best_spans[size], seconds)
    for name, figures in (("QueryAnalyzer.analyze", best),
                          ("SpanQueryAnalyzer.analyze", best_spans)):
        for size, seconds in figures.items():
            print(f"{size:>7} {name:<26} {len(raw):>7} "
                  f"{len(raw) / seconds:>10,.0f} {seconds / len(raw) * 1e6:>9.2f}")
    if 100 in best and 100_000 in best:
        # Rule lookup is a binary search (and the span mode's a hash lookup
        # per word): the cost per query should barely grow with the rules.
        print(f"analyze with 100,000 rules over 100 rules: {best[100_000] / best[100]:.2f}x")
        print(f"span mode with 100,000 rules over 100 rules: "
              f"{best_spans[100_000] / best_spans[100]:.2f}x")
        print(f"span mode over whole-clause mode, 100,000 rules: "
              f"{best_spans[100_000] / best[100_000]:.2f}x")


def best_time(call, texts: list, rounds: int, clock=time.perf_counter) -> float:
    for text in texts[:1000]:  # warm caches and the thread's break iterator
        call(text)
    best = float("inf")
    for _ in range(rounds):
        start = clock()
        for text in texts:
            call(text)
        best = min(best, clock() - start)
    return best


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpora", type=Path, default=DEFAULT_CORPORA,
                        help=f"corpus directory (default: {DEFAULT_CORPORA})")
    parser.add_argument("--rounds", type=int, default=5,
                        help="timed passes per measurement; the best is reported (default: 5)")
    parser.add_argument("--paragraph-lines", type=int, default=20,
                        help="prose lines joined into one paragraph (default: 20)")
    args = parser.parse_args()
    if args.rounds < 1 or args.paragraph_lines < 1:
        parser.error("--rounds and --paragraph-lines must be at least 1")

    queries, paragraphs = load(args.corpora, args.paragraph_lines)
    analyzer = EnglishAnalyzer()

    print(f"{'workload':<12} {'call':<22} {'texts':>7} {'tokens':>9} "
          f"{'texts/s':>10} {'tokens/s':>11} {'MB/s':>7} {'us/text':>8}")
    per_token = {}
    for workload, texts in (("queries", queries), ("paragraphs", paragraphs)):
        tokens = sum(len(analyzer.analyze_terms(t)) for t in texts)
        size = sum(len(t.encode("utf-8")) for t in texts)
        encoded = [t.encode("utf-8") for t in texts]
        cases = (
            ("analyze_terms(str)", analyzer.analyze_terms, texts),
            ("analyze_terms(bytes)", analyzer.analyze_terms, encoded),
            ("analyze(str)", analyzer.analyze, texts),
        )
        for name, call, inputs in cases:
            seconds = best_time(call, inputs, args.rounds)
            per_token[(workload, name)] = seconds / max(tokens, 1)
            print(f"{workload:<12} {name:<22} {len(texts):>7} {tokens:>9} "
                  f"{len(texts) / seconds:>10,.0f} {tokens / seconds:>11,.0f} "
                  f"{size / seconds / 1e6:>7.2f} {seconds / len(texts) * 1e6:>8.2f}")

    empty = [""] * 100_000
    seconds = best_time(analyzer.analyze_terms, empty, args.rounds)
    print()
    print(f"one analyze_terms call on an empty text: {seconds / len(empty) * 1e9:,.0f} ns")
    for workload in ("queries", "paragraphs"):
        extra = per_token[(workload, "analyze(str)")] - per_token[(workload, "analyze_terms(str)")]
        print(f"analyze over analyze_terms, per token ({workload}): {extra * 1e9:,.0f} ns")
    bench_queries(args.corpora, analyzer, args.rounds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
