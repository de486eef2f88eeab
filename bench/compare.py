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
"""

from __future__ import annotations

import argparse
import re
import sys
import time
from collections.abc import Callable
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
