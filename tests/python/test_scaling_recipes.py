"""The README's "Scaling out" recipes, run as they stand: a process pool, a
Dask cluster of two worker processes and Spark in local mode, each started
here, give the terms a plain loop gives."""

import re
import sys
from pathlib import Path

import pytest

from kestrune import AnalyzerSpec

ROOT = Path(__file__).resolve().parents[2]


def _recipes():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    section = re.search(r"^## Scaling out\n(.*?)(?=^## )", text, flags=re.DOTALL | re.MULTILINE)
    assert section, "the README has no Scaling out section"
    return re.findall(r"```python\n(.*?)```", section.group(1), flags=re.DOTALL)


def _recipe(marker):
    """Runs the one recipe that contains marker, as a main module would, and
    returns its names."""
    found = [code for code in _recipes() if marker in code]
    assert len(found) == 1, f"no single recipe with {marker}"
    namespace = {"__name__": "__main__"}
    exec(compile(found[0], f"README recipe with {marker}", "exec"), namespace)
    return namespace


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    words = ["The", "running", "dogs", "café", "CRÈME", "of", "2024", "x86", "fox's", "std:vector", "Ωmega"]
    lines = [" ".join(words[(i * 7 + j) % len(words)] for j in range(i % 9)) for i in range(3000)]
    folder = tmp_path_factory.mktemp("texts")
    # Two files, so that the engines split the work.
    (folder / "part-0.txt").write_text("\n".join(lines[:1500]) + "\n", encoding="utf-8")
    (folder / "part-1.txt").write_text("\n".join(lines[1500:]) + "\n", encoding="utf-8")
    return folder, lines


def test_process_pool_recipe():
    namespace = _recipe("multiprocessing.Pool")
    analyzer, extractor, texts = namespace["analyzer"], namespace["extractor"], namespace["texts"]
    assert namespace["terms"] == [analyzer.get().analyze_terms(text) for text in texts]
    assert namespace["lines"] == [extractor.get().extract_joined(text) for text in texts]


@pytest.mark.engine
def test_dask_recipe(corpus):
    pytest.importorskip("distributed")
    folder, lines = corpus
    terms_on_dask = _recipe("def terms_on_dask")["terms_on_dask"]
    analyzer = AnalyzerSpec(ascii_folding=True)
    got = terms_on_dask(str(folder / "part-*.txt"), analyzer)
    assert got == [analyzer.create().analyze_terms(line) for line in lines]


@pytest.mark.engine
def test_spark_recipe(corpus, monkeypatch):
    pytest.importorskip("pyspark")
    folder, lines = corpus
    # Spark's Python workers run this interpreter, which has kestrune; the
    # driver listens on the loopback address only, without its web page.
    monkeypatch.setenv("PYSPARK_PYTHON", sys.executable)
    monkeypatch.setenv("SPARK_LOCAL_IP", "127.0.0.1")
    monkeypatch.setenv(
        "PYSPARK_SUBMIT_ARGS",
        "--conf spark.ui.enabled=false --conf spark.driver.host=127.0.0.1 "
        "--conf spark.driver.bindAddress=127.0.0.1 pyspark-shell",
    )
    terms_on_spark = _recipe("def terms_on_spark")["terms_on_spark"]
    analyzer = AnalyzerSpec(stemming=False)
    got = terms_on_spark(str(folder), analyzer)
    expected = [(line, analyzer.create().analyze_terms(line)) for line in lines]
    assert sorted(got) == sorted(expected)
