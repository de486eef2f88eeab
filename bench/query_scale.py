#!/usr/bin/env python3
"""Query rewriting with very large rule sets, as Python code sees it.

Each case runs in a child process of its own and reports, after each step,
the process's peak resident memory so far (interpreter, rule list and
results included). The rule sets are generated here, never stored:

- chain: canonical rules t1 -> t2; t2 -> t3; ... (1,000,000 by default):
  parse the rule text, construct a QueryAnalyzer, validate, and analyze the
  query t1, which the rules rewrite a million times over;
- cycle: c1 -> c2; ...; cN -> c1 (100,000 by default): construct and analyze
  the query c1, which enters the loop and stays in it until the pass limit;
- clauses: one query of 100,000 clauses (words of queries.txt) against
  rules-10000.txt;
- includes: a chain of 10,000 rule files, each including the next, loaded
  with RewriteLoader.load_file.

    python bench/query_scale.py [--chain N] [--cycle N] [--clauses N]
                                [--files N] [--only CASE]
"""

from __future__ import annotations

import argparse
import json
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_CORPORA = ROOT.parent / "shared" / "corpora"


Steps = dict[str, tuple[float, float]]  # step: seconds, peak MB so far


def _timed(results: Steps, name: str, call):  # type: ignore[no-untyped-def]
    start = time.perf_counter()
    value = call()
    results[name] = (time.perf_counter() - start, peak_mb())
    return value


def child(case: str, size: int, corpora: Path) -> Steps:
    from _kestrune import EnglishAnalyzer
    from _kestrune.query import (
        QueryAnalysisOptions,
        QueryAnalyzer,
        RewriteLoader,
        RewriteValidator,
    )

    analyzer = EnglishAnalyzer()
    loader = RewriteLoader()
    results: Steps = {}
    if case == "chain":
        text = "".join(f"t{i} -> t{i + 1};\n" for i in range(1, size + 1))
        rules = _timed(results, "load", lambda: loader.parse(text))
        del text
        options = QueryAnalysisOptions(rewrites=rules)
        query_analyzer = _timed(results, "construct", lambda: QueryAnalyzer(analyzer, options))
        result = _timed(results, "query t1", lambda: query_analyzer.analyze("t1"))
        assert result.clauses[0].terms == [f"t{size + 1}"], result.clauses[0].terms
        del query_analyzer
        validation = _timed(results, "validate", lambda: RewriteValidator(analyzer).validate(options))
        assert not validation.issues
    elif case == "cycle":
        text = "".join(f"c{i} -> c{i % size + 1};\n" for i in range(1, size + 1))
        rules = loader.parse(text)
        options = QueryAnalysisOptions(rewrites=rules)
        query_analyzer = _timed(results, "construct", lambda: QueryAnalyzer(analyzer, options))
        result = _timed(results, "query c1", lambda: query_analyzer.analyze("c1"))
        # size passes around a loop of size rules end where they began.
        assert result.clauses[0].terms == ["c1"], result.clauses[0].terms
    elif case == "clauses":
        rules = loader.load_file(str(corpora / "rules-10000.txt"))
        query_analyzer = QueryAnalyzer(analyzer, QueryAnalysisOptions(rewrites=rules))
        words: list[str] = []
        with open(corpora / "queries.txt", encoding="utf-8") as f:
            for line in f:
                words += [w.strip('+-"') for w in line.split()]
        words = [w for w in words if w]
        query = " ".join(words[i % len(words)] for i in range(size))
        result = _timed(results, "query", lambda: query_analyzer.analyze(query))
        assert len(result.clauses) == size
    elif case == "includes":
        with tempfile.TemporaryDirectory() as directory:
            base = Path(directory)
            for i in range(size):
                body = f"w{i} => v{i};\n"
                if i + 1 < size:
                    body += f"include f{i + 1}.rules;\n"
                (base / f"f{i}.rules").write_text(body)
            rules = _timed(results, "load", lambda: loader.load_file(str(base / "f0.rules")))
            assert len(rules) == size
    else:
        raise SystemExit(f"unknown case {case}")
    return results


def peak_mb() -> float:
    # Linux reports kilobytes.
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--chain", type=int, default=1_000_000)
    parser.add_argument("--cycle", type=int, default=100_000)
    parser.add_argument("--clauses", type=int, default=100_000)
    parser.add_argument("--files", type=int, default=10_000)
    parser.add_argument("--only", choices=["chain", "cycle", "clauses", "includes"])
    parser.add_argument("--corpora", type=Path, default=DEFAULT_CORPORA)
    parser.add_argument("--child", nargs=2, metavar=("CASE", "SIZE"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        results = child(args.child[0], int(args.child[1]), args.corpora)
        json.dump({"steps": results}, sys.stdout)
        return 0

    sizes = {"chain": args.chain, "cycle": args.cycle, "clauses": args.clauses,
             "includes": args.files}
    print(f"{'case':<10} {'size':>10} {'step':<12} {'seconds':>9} {'peak MB':>9}")
    for case, size in sizes.items():
        if args.only and case != args.only:
            continue
        run = subprocess.run(
            [sys.executable, __file__, "--corpora", str(args.corpora), "--child", case, str(size)],
            capture_output=True, text=True, check=False)
        if run.returncode != 0:
            print(f"{case:<10} {size:>10,} failed: {run.stderr.strip().splitlines()[-1:]}")
            continue
        report = json.loads(run.stdout)
        for step, (seconds, peak) in report["steps"].items():
            print(f"{case:<10} {size:>10,} {step:<12} {seconds:>9.3f} {peak:>9.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
