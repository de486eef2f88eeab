"""The README's "Scaling out" recipes, run as they stand: a process pool, a
Dask cluster of two worker processes and Spark in local mode, each started
here, give the terms a plain loop gives."""

import re
import sys
from pathlib import Path

import pytest

from kestrune import AnalyzerSpec

ROOT = Path(__file__).resolve().parents[2]


def _recipes(title):
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    section = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## )", text, flags=re.DOTALL | re.MULTILINE)
    assert section, f"the README has no {title} section"
    return re.findall(r"```python\n(.*?)```", section.group(1), flags=re.DOTALL)


def _recipe(marker, title="Scaling out"):
    """Runs the one recipe of the section title that contains marker, as a
    main module would, and returns its names."""
    found = [code for code in _recipes(title) if marker in code]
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
    analyzer = AnalyzerSpec(stemming=False)
    expected = [(line, analyzer.create().analyze_terms(line)) for line in lines]
    # The Arrow recipe first, on the session the other recipe then takes
    # over and stops, so Spark starts once.
    from pyspark.sql import SparkSession

    on_arrow = _recipe("def terms_on_spark_arrow", COLUMNS)["terms_on_spark_arrow"]
    spark = SparkSession.builder.master("local[2]").getOrCreate()
    rows = on_arrow(spark.read.text(str(folder)), analyzer).collect()
    assert sorted((row.value, row.terms) for row in rows) == sorted(expected)

    terms_on_spark = _recipe("def terms_on_spark")["terms_on_spark"]
    got = terms_on_spark(str(folder), analyzer)
    assert sorted(got) == sorted(expected)


COLUMNS = "Columns: threads and Arrow"


def test_arrow_recipe():
    pa = pytest.importorskip("pyarrow")
    namespace = _recipe("pa.chunked_array", COLUMNS)
    analyzer = namespace["analyzer"]
    assert namespace["terms"].type == pa.list_(pa.string())
    assert namespace["terms"].to_pylist() == [
        analyzer.analyze_terms("The running dogs"), None, analyzer.analyze_terms("café crème 😀 brûlée")]
    assert [(t["text"], t["start_offset"], t["end_offset"]) for t in namespace["tokens"][0]] == [("café", 2, 6)]


def test_polars_recipe(corpus):
    pl = pytest.importorskip("polars")
    _, lines = corpus
    with_terms = _recipe("def with_terms", COLUMNS)["with_terms"]
    analyzer = AnalyzerSpec(ascii_folding=True)
    frame = pl.DataFrame({"text": [*lines, None]})
    got = with_terms(frame, analyzer)
    assert got["terms"].to_list() == [*(analyzer.analyze_terms(line) for line in lines), None]


def test_duckdb_recipe(corpus):
    duckdb = pytest.importorskip("duckdb")
    pa = pytest.importorskip("pyarrow")
    _, lines = corpus
    terms_in_duckdb = _recipe("def terms_in_duckdb", COLUMNS)["terms_in_duckdb"]
    analyzer = AnalyzerSpec()
    con = duckdb.connect()
    terms_in_duckdb(con, analyzer)
    texts = [*lines, None]
    con.register("docs", pa.table({"id": range(len(texts)), "body": texts}))
    got = [row[0] for row in con.sql("SELECT terms(body) FROM docs ORDER BY id").fetchall()]
    assert got == [*(analyzer.analyze_terms(line) for line in lines), None]


def test_dask_frame_recipe(corpus):
    dd = pytest.importorskip("dask.dataframe")
    pd = pytest.importorskip("pandas")
    _, lines = corpus
    terms_on_dask_frame = _recipe("def terms_on_dask_frame", COLUMNS)["terms_on_dask_frame"]
    analyzer = AnalyzerSpec()
    frame = dd.from_pandas(pd.DataFrame({"text": lines}), npartitions=3)
    got = terms_on_dask_frame(frame["text"], analyzer).compute(scheduler="threads")
    assert [list(terms) for terms in got] == [analyzer.analyze_terms(line) for line in lines]
