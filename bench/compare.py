#!/usr/bin/env python3
"""kestrune against the Python tools a search engineer would otherwise use.

Runs each analyzer over the same texts, one call per line (or per query),
in one process and one run, and prints one table: MB/s of input on English
prose, typeset prose (apostrophes as U+2019), mixed-script word lists, and
microseconds per query on search queries. Each figure is the best of
--rounds passes; since the machines are shared, read the table as ratios
within one run.

    python bench/compare.py [--rounds N] [--sample-mb N] [--corpora DIR]

Contenders (each skipped, with a note, when its package is missing):
  kestrune           EnglishAnalyzer().analyze_terms, default options
  PyICU words        ICU's root word iterator, boundaries and rule statuses
                     only (no terms built): the floor of ICU-based analysis
  PyStemmer + regex  \\w+ words, lower-cased, 33 stop words out, Porter
  NLTK Porter        the same words through nltk's PorterStemmer
  tantivy            tantivy's Python text analyzer: simple tokenizer,
                     lower-case, English stop words, English stemmer

Install the peers into the bench environment with
    pip install PyStemmer nltk tantivy PyICU

A second table compares the ways of analysing a column of texts from
Python on the prose lines (the whole file), as ratios within the run: the
column calls (`analyze_terms_arrow`, `analyze_terms_many`, `analyze_arrow`,
with pyarrow's array as input when pyarrow is installed) against the loop
of single calls and against C++ `analyze_terms` over the same lines, timed
by the benchmark binary (`--cxx-bench build/bench/kestrune_bench`; left out
when not given), and the Polars recipe against `map_elements`; with
--spark, the Spark recipe (`mapInArrow`) against a per-row UDF.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable
from typing import Any
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_CORPORA = ROOT.parent / "shared" / "corpora"

STOP_WORDS = frozenset(
    "a an and are as at be but by for if in into is it no not of on or such "
    "that the their then there these they this to was will with".split()
)
WORD = re.compile(r"\w+")
QUERY_OPERATORS = re.compile(r'(?:(?<=\s)|^)[+-]|"')


def read_lines(path: Path, limit_bytes: int) -> list[str]:
    lines: list[str] = []
    size = 0
    with path.open(encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            lines.append(line)
            size += len(line.encode())
            if size >= limit_bytes:
                break
    return lines


def typeset(lines: list[str]) -> list[str]:
    apostrophe = re.compile(r"(?<=[A-Za-z])'(?=[A-Za-z])")
    return [apostrophe.sub("\u2019", line) for line in lines]


def contenders() -> tuple[dict[str, Callable[[str], object]], list[str]]:
    found: dict[str, Callable[[str], object]] = {}
    missing: list[str] = []
    try:
        from _kestrune import EnglishAnalyzer

        found["kestrune"] = EnglishAnalyzer().analyze_terms
    except ImportError:
        missing.append("kestrune (_kestrune not importable)")
    try:
        import icu

        iterator = icu.BreakIterator.createWordInstance(icu.Locale.getRoot())

        def icu_words(text: str) -> int:
            iterator.setText(text)
            words = 0
            for _ in iterator:
                if iterator.getRuleStatus() >= 100:
                    words += 1
            return words

        found["PyICU words"] = icu_words
    except ImportError:
        missing.append("PyICU")
    try:
        import Stemmer

        porter = Stemmer.Stemmer("porter")

        def pystemmer(text: str) -> list[str]:
            words = [w for w in WORD.findall(text.lower()) if w not in STOP_WORDS]
            return porter.stemWords(words)

        found["PyStemmer + regex"] = pystemmer
    except ImportError:
        missing.append("PyStemmer")
    try:
        from nltk.stem.porter import PorterStemmer

        nltk_porter = PorterStemmer(mode=PorterStemmer.ORIGINAL_ALGORITHM)

        def nltk_stems(text: str) -> list[str]:
            return [
                nltk_porter.stem(w, to_lowercase=False)
                for w in WORD.findall(text.lower())
                if w not in STOP_WORDS
            ]

        found["NLTK Porter"] = nltk_stems
    except ImportError:
        missing.append("nltk")
    try:
        import tantivy

        analyzer = (
            tantivy.TextAnalyzerBuilder(tantivy.Tokenizer.simple())
            .filter(tantivy.Filter.lowercase())
            .filter(tantivy.Filter.stopword("english"))
            .filter(tantivy.Filter.stemmer("english"))
            .build()
        )
        found["tantivy"] = analyzer.analyze
    except (ImportError, AttributeError) as e:
        missing.append(f"tantivy ({e})")
    return found, missing


def best_seconds(fn: Callable[[str], object], texts: list[str], rounds: int) -> float:
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for text in texts:
            fn(text)
        best = min(best, time.perf_counter() - start)
    return best


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sample-mb", type=float, default=1.0,
                        help="MB of each corpus to read (default 1)")
    parser.add_argument("--corpora", type=Path, default=DEFAULT_CORPORA)
    parser.add_argument("--spark", action="store_true",
                        help="also time the Spark recipe against a per-row UDF")
    parser.add_argument("--cxx-bench", type=Path, default=None,
                        help="the kestrune_bench binary, for C++ analyze_terms in the column table")
    args = parser.parse_args()

    limit = int(args.sample_mb * 1_000_000)
    prose = read_lines(args.corpora / "en-prose-5mb.txt", limit)
    workloads = {
        "prose MB/s": prose,
        "typeset prose MB/s": typeset(prose),
        "mixed script MB/s": read_lines(args.corpora / "multilingual-2mb.txt", limit),
    }
    queries = [QUERY_OPERATORS.sub("", q).strip()
               for q in read_lines(args.corpora / "queries.txt", limit)]

    found, missing = contenders()
    columns = [*workloads, "queries µs/query"]
    inputs = [*workloads.values(), queries]
    # Rounds interleave the contenders, so that a busy spell of the machine
    # does not fall on one of them only; each keeps its best round.
    best = {name: [float("inf")] * len(inputs) for name in found}
    for _ in range(args.rounds):
        for name, fn in found.items():
            for k, texts in enumerate(inputs):
                best[name][k] = min(best[name][k], best_seconds(fn, texts, 1))
    print(f"{'':20}" + "".join(f"{c:>20}" for c in columns))
    for name in found:
        cells = []
        for k, texts in enumerate(inputs[:-1]):
            size = sum(len(t.encode()) for t in texts)
            cells.append(f"{size / best[name][k] / 1e6:20.1f}")
        cells.append(f"{best[name][-1] / len(queries) * 1e6:20.2f}")
        print(f"{name:20}" + "".join(cells))
    for name in missing:
        print(f"(not installed: {name})")
    print()
    columns_table(read_lines(args.corpora / "en-prose-5mb.txt", 1 << 40), args.rounds, args.cxx_bench,
                  args.corpora)
    if args.spark:
        spark_table(args.corpora / "en-prose-5mb.txt", args.rounds)
    return 0


def spark_table(path: Path, rounds: int) -> None:
    """The README's mapInArrow recipe against the per-row UDF it replaces,
    on Spark's local[2] over the prose file (wall time, best round)."""
    import os

    from pyspark.sql import SparkSession
    from pyspark.sql import functions as F
    from pyspark.sql.types import ArrayType, StringType

    from kestrune import AnalyzerSpec

    os.environ.setdefault("PYSPARK_PYTHON", sys.executable)
    spark = (SparkSession.builder.master("local[2]").config("spark.ui.enabled", "false")
             .getOrCreate())
    try:
        analyzer = AnalyzerSpec()
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        (recipe,) = [code for code in re.findall(r"```python\n(.*?)```", readme, flags=re.DOTALL)
                     if "def terms_on_spark_arrow" in code]
        namespace: dict[str, Any] = {}
        exec(recipe, namespace)
        lines = spark.read.text(str(path)).repartition(2).cache()
        lines.count()
        per_row = F.udf(analyzer.analyze_terms, ArrayType(StringType()), useArrow=False)
        runs = {
            "per-row UDF": lambda: lines.select(per_row("value")),
            "mapInArrow": lambda: namespace["terms_on_spark_arrow"](lines, analyzer),
        }
        best = dict.fromkeys(runs, float("inf"))
        for _ in range(rounds):
            for name, frame in runs.items():
                start = time.perf_counter()
                frame().write.format("noop").mode("overwrite").save()
                best[name] = min(best[name], time.perf_counter() - start)
        print(f"Spark local[2], {path.name}: per-row UDF {best['per-row UDF']:.2f} s, "
              f"mapInArrow {best['mapInArrow']:.2f} s "
              f"({best['per-row UDF'] / best['mapInArrow']:.2f}x)")
    finally:
        spark.stop()


def cxx_analyze_terms_seconds(binary: Path, lines: list[str], corpora: Path) -> float:
    """Seconds C++ analyze_terms takes over lines, from the benchmark
    binary's prose workload (the same file, from the same folder) scaled to
    these lines' size."""
    with tempfile.TemporaryDirectory() as folder:
        out = Path(folder) / "out.json"
        subprocess.run(
            [str(binary), "--benchmark_filter=^analyze_terms/prose$", "--benchmark_min_time=0.5",
             f"--benchmark_out={out}", "--benchmark_out_format=json"],
            check=True, capture_output=True, env={**os.environ, "KESTRUNE_CORPORA": str(corpora)})
        benchmarks = json.loads(out.read_text())["benchmarks"]
    (result,) = [b for b in benchmarks if b["name"].startswith("analyze_terms/prose")]
    # The binary's rate is per CPU second, as the one-thread figures here.
    return sum(len(t.encode()) for t in lines) / result["bytes_per_second"]


def columns_table(lines: list[str], rounds: int, cxx_bench: Path | None, corpora: Path) -> None:
    import kestrune
    from kestrune import AnalyzerSpec

    desc = AnalyzerSpec()
    analyzer = kestrune.EnglishAnalyzer()
    try:
        import pyarrow as pa
        column: object = pa.array(lines)
    except ImportError:
        column = lines
    # name: (run, clock, the name of the run it is compared with). One-thread
    # runs take this thread's CPU time, so that other processes on a shared
    # machine count less (the C++ figure is per CPU second too); runs on
    # several threads, and Polars, which calls back from threads of its own,
    # take wall time, against a one-thread run on the wall clock.
    cpu, wall = time.thread_time, time.perf_counter
    runs: dict[str, tuple[Callable[[], object], Callable[[], float], str]] = {
        "loop analyze_terms": (lambda: [analyzer.analyze_terms(t) for t in lines], cpu, ""),
        "analyze_terms_many": (lambda: desc.analyze_terms_many(column, threads=1), cpu,
                               "loop analyze_terms"),
        "analyze_terms_arrow": (lambda: desc.analyze_terms_arrow(column, threads=1), cpu,
                                "loop analyze_terms"),
        "loop analyze": (lambda: [analyzer.analyze(t) for t in lines], cpu, ""),
        "analyze_arrow": (lambda: desc.analyze_arrow(column, threads=1), cpu, "loop analyze"),
        "analyze_terms_arrow wall, 1 thread": (
            lambda: desc.analyze_terms_arrow(column, threads=1), wall, ""),
        "analyze_terms_arrow wall, 2 threads": (
            lambda: desc.analyze_terms_arrow(column, threads=2), wall,
            "analyze_terms_arrow wall, 1 thread"),
    }
    if cxx_bench is not None:
        runs["C++ analyze_terms"] = (lambda: None, cpu, "")
    try:
        import polars as pl
        frame = pl.DataFrame({"text": lines[:50000]})
        terms_type = pl.List(pl.String)
        runs["Polars map_elements, 50k lines"] = (lambda: frame.select(
            pl.col("text").map_elements(analyzer.analyze_terms, return_dtype=terms_type)), wall, "")
        runs["Polars map_batches, 50k lines"] = (lambda: frame.select(
            pl.col("text").map_batches(
                lambda s: pl.Series(desc.analyze_terms_arrow(s, threads=1)), return_dtype=terms_type)),
            wall, "Polars map_elements, 50k lines")
    except ImportError:
        pass
    best = dict.fromkeys(runs, float("inf"))
    for _ in range(rounds):
        for name, (run, clock, _base) in runs.items():
            if name == "C++ analyze_terms":
                assert cxx_bench is not None
                seconds = cxx_analyze_terms_seconds(cxx_bench, lines, corpora)
            else:
                start = clock()
                run()
                seconds = clock() - start
            best[name] = min(best[name], seconds)
    size = sum(len(t.encode()) for t in lines)
    print(f"{len(lines)} prose lines, {size / 1e6:.1f} MB, as a ratio to the run named "
          "(and to C++ analyze_terms for the one-thread term calls)")
    for name, (_run, clock, base) in runs.items():
        seconds = best[name]
        line = f"  {name:38} {size / seconds / 1e6:8.1f} MB/s"
        if name.startswith("Polars"):
            line = f"  {name:38} {seconds * 1e3:8.1f} ms  "
        if base:
            line += f" {best[base] / seconds:6.2f}x {base}"
        if cxx_bench is not None and clock is cpu and "terms" in name:
            line += f", {best['C++ analyze_terms'] / seconds:.2f}x C++"
        print(line)


if __name__ == "__main__":
    sys.exit(main())
