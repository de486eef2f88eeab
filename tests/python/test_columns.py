"""Many texts a call (kestrune._columns through the descriptions): results
equal to the loop over the single calls, on threads with the interpreter
lock released; Arrow columns in and out; offsets in three units."""

import json
import mmap
import os
import pickle
import random
import select
import signal
import sys
import threading
import time
from pathlib import Path

import pytest

import kestrune
from kestrune import AnalyzerSpec, QueryAnalyzerSpec, TermExtractorSpec

pa = pytest.importorskip("pyarrow")

ROOT = Path(__file__).resolve().parents[2]

ANALYZERS = [
    AnalyzerSpec(),
    AnalyzerSpec(stemming=False, ascii_folding=True, stem_exclusion_set={"dogs"}),
]


def _random_texts(count, seed):
    """Texts with non-BMP characters, combining marks, punctuation and
    ill-formed UTF-8 (as bytes), next to plain words."""
    rng = random.Random(seed)
    pieces = ["The", "running", "dogs", "café", "CRÈME", "fox's", "12:30", "x86",
              "e\u0301", "😀", "𝐀𝐁", "\U00020000x", "日本語", "Ωmega", "'s", "-", ".",
              "a\u0308b", "std::vector", "\ufeff", "ß"]
    bad = [b"\xff", b"\xc3", b"\xed\xa0\x80", b"\xf0\x9f\x98", b"\xe2\x82", b"\x80"]
    texts = []
    for _ in range(count):
        parts = []
        for _ in range(rng.randrange(0, 9)):
            if rng.random() < 0.1:
                parts.append(rng.choice(bad))
            else:
                parts.append(rng.choice(pieces).encode())
            parts.append(rng.choice([b" ", b"", b"  ", b", "]))
        texts.append(b"".join(parts))
    return texts


@pytest.fixture(scope="module")
def real_texts():
    lines = []
    for name in ("README.md", "CHANGELOG.md"):
        lines += (ROOT / name).read_text(encoding="utf-8").splitlines()
    return lines


@pytest.fixture(scope="module")
def random_texts():
    return _random_texts(3000, 19)


@pytest.mark.parametrize("desc", ANALYZERS, ids=["default", "folding"])
def test_many_calls_equal_the_loop(desc, real_texts, random_texts):
    texts = real_texts + random_texts + ["", " ,. "]
    expected = [desc.analyze_terms(t) for t in texts]
    for threads in (1, 2, 3):
        assert desc.analyze_terms_many(texts, threads=threads) == expected
        assert desc.analyze_terms_arrow(texts, threads=threads).to_pylist() == expected
    records = [desc.analyze_records(t) for t in texts]
    assert desc.analyze_arrow(texts, threads=2).to_pylist() == records
    extractor = TermExtractorSpec(desc, min_term_length=3, keep_numeric_terms=False)
    assert extractor.extract_many(texts, threads=2) == [extractor.extract(t) for t in texts]
    assert extractor.extract_arrow(tuple(texts)).to_pylist() == [extractor.extract(t) for t in texts]


def test_query_analyzer_many(plain, real_texts):
    desc = QueryAnalyzerSpec(rules="run -> sprint; dog => hound; cafe ~> coffee")
    queries = [f'+{line[:30]} "running dogs" -café' for line in real_texts[:400]]
    got = desc.analyze_many(queries, threads=2)
    assert [plain(q) for q in got] == [plain(desc.analyze(q)) for q in queries]


def test_input_forms_and_errors():
    desc = AnalyzerSpec()
    assert desc.analyze_terms_many([]) == []
    # None is a missing text, as in a pandas column: its result is None.
    assert desc.analyze_terms_many(["Dogs", None]) == [["dog"], None]
    assert desc.analyze_terms_many(iter(["Dogs", b"Cats", bytearray(b"Foxes")])) == [
        ["dog"], ["cat"], ["fox"]]
    for bad, message in [(["ok", 3], r"texts\[1\] must be str, bytes or None, not int"),
                         (["\ud800"], r"texts\[0\] is not encodable as UTF-8"),
                         ("a text", "not a single text"),
                         (5, "must be iterable")]:
        with pytest.raises(TypeError, match=message):
            desc.analyze_terms_many(bad)
    long = ["Dogs " * 10000] * 3  # enough to run on threads: no more threads than texts
    assert desc.analyze_terms_many(long, threads=2**62) == [["dog"] * 10000] * 3
    for threads in (0, -1, True, 1.5):
        with pytest.raises(ValueError, match="threads must be"):
            desc.analyze_terms_many(["x"], threads=threads)
    with pytest.raises(ValueError, match="offsets must be 'utf16', 'code_point' or 'utf8', not 'bytes'"):
        desc.analyze_arrow(["x"], offsets="bytes")
    with pytest.raises(ValueError, match="offsets must be"):
        desc.analyze_records("x", offsets="utf-8")


def _huge_binary_array(before, after):
    """Three texts, the middle one 2 GiB and 1 byte of untouched anonymous
    memory (which costs nothing until it is read)."""
    size = 2**31 + 1
    offsets = pa.array([0, size], pa.int64()).buffers()[1]
    huge = pa.Array.from_buffers(pa.large_binary(), 1, [None, offsets, pa.py_buffer(mmap.mmap(-1, size))])
    small = [pa.array([text], pa.large_binary()) for text in (before, after)]
    return pa.chunked_array([small[0], huge, small[1]])


def test_failure_raises_after_the_call():
    desc = AnalyzerSpec()
    texts = _huge_binary_array(b"first text", b"last text")
    for threads in (1, 2):
        with pytest.raises(ValueError, match="^text too long$"):
            desc.analyze_terms_many(texts, threads=threads)


def test_interpreter_lock_released():
    """A Python thread runs in the middle of the call."""
    desc = AnalyzerSpec()
    texts = ["The quick brown fox's jumps over the lazy dogs, café crème " * 4] * 40000
    desc.analyze_terms_arrow(texts[:10])
    seen = []
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            seen.append(time.perf_counter())
            time.sleep(0)

    old = sys.getswitchinterval()
    sys.setswitchinterval(0.001)
    spinner = threading.Thread(target=spin)
    spinner.start()
    try:
        start = time.perf_counter()
        desc.analyze_terms_arrow(texts, threads=1)
        end = time.perf_counter()
    finally:
        stop.set()
        spinner.join()
        sys.setswitchinterval(old)
    # Holding the lock, the call would leave the other thread at most a
    # switch interval at either end; it ran in the middle.
    middle = [t for t in seen if start + (end - start) / 4 < t < end - (end - start) / 4]
    assert end - start > 0.02 and middle


def test_calls_at_once_and_in_a_forked_child(real_texts):
    """Worker threads are kept between calls: calls from several Python
    threads at once share them or start their own, and a child made by
    fork after they exist (where they do not) still runs threaded calls."""
    desc = AnalyzerSpec()
    texts = real_texts * 8
    expected = [desc.analyze_terms(t) for t in texts]
    assert desc.analyze_terms_many(texts, threads=2) == expected  # the workers exist
    results = {}

    def call(i):
        results[i] = desc.analyze_terms_arrow(texts, threads=1 + i % 3).to_pylist()

    threads = [threading.Thread(target=call, args=(i,)) for i in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(results[i] == expected for i in range(6))
    if not hasattr(os, "fork"):
        return
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: report whether its threaded call was right
        ok = False
        try:
            ok = desc.analyze_terms_many(texts, threads=2) == expected
        finally:
            os.write(write, b"1" if ok else b"0")
            os._exit(0)
    os.close(write)
    ready = []
    try:
        ready = select.select([read], [], [], 120)[0]
        assert ready, "the forked child's threaded call did not return"
        assert os.read(read, 1) == b"1"
    finally:
        os.close(read)
        if not ready:
            os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)


def _arrow_forms(values):
    """The same texts as every Arrow string layout the readers take."""
    utf8 = pa.array(values, pa.string())
    forms = {
        "utf8": utf8,
        "large_utf8": pa.array(values, pa.large_string()),
        "binary": pa.array([None if v is None else v.encode() for v in values], pa.binary()),
        "chunked": pa.chunked_array([utf8.slice(0, 3), utf8.slice(3, 0), utf8.slice(3)]),
        "batch": pa.record_batch([utf8], names=["body"]),
        "table": pa.table({"body": pa.chunked_array([utf8.slice(0, 2), utf8.slice(2)])}),
    }
    if hasattr(pa, "string_view"):
        forms["string_view"] = utf8.cast(pa.string_view())
    return forms


def test_arrow_input_forms():
    desc = AnalyzerSpec()
    values = ["The running dogs", None, "", "a café crème with a very long text past twelve bytes",
              "x", None, "Foxes"]
    expected = [None if v is None else desc.analyze_terms(v) for v in values]
    forms = _arrow_forms(values)
    assert "string_view" in forms
    for name, column in forms.items():
        assert desc.analyze_terms_arrow(column, threads=2).to_pylist() == expected, name
    # Offsets into a sliced array, and empty arrays.
    assert desc.analyze_terms_many(pa.array(values).slice(2, 3)) == expected[2:5]
    assert desc.analyze_terms_many(pa.array([], pa.string())) == []
    assert desc.analyze_terms_many(pa.chunked_array([], pa.large_string())) == []
    with pytest.raises(TypeError, match="format 'l'"):
        desc.analyze_terms_many(pa.array([1, 2]))
    with pytest.raises(TypeError, match="exactly one column"):
        desc.analyze_terms_many(pa.table({"a": ["x"], "b": ["y"]}))


def test_data_frame_columns_in_and_out():
    """Polars, DuckDB and pandas hand over their Arrow columns, and take
    the results back."""
    pl = pytest.importorskip("polars")
    duckdb = pytest.importorskip("duckdb")
    pd = pytest.importorskip("pandas")
    desc = AnalyzerSpec()
    values = ["Running dogs", None, "café crème"]
    expected = [["run", "dog"], None, ["café", "crème"]]
    inputs = {
        "polars": pl.Series(values),
        "duckdb": duckdb.sql("SELECT * FROM (VALUES (1, 'Running dogs'), (2, NULL), (3, 'café crème')) "
                             "t(i, body) ORDER BY i").select("body"),
        "pandas": pd.Series(values, dtype=pd.ArrowDtype(pa.string())),
    }
    for name, column in inputs.items():
        assert desc.analyze_terms_many(column, threads=2) == expected, name
    assert pl.Series(desc.analyze_terms_arrow(values)).to_list() == expected
    result = desc.analyze_terms_arrow(values)  # noqa: F841 (read by DuckDB's replacement scan)
    assert [row[0] for row in duckdb.sql("SELECT * FROM result").fetchall()] == expected


def test_arrow_output_types_and_values():
    desc = AnalyzerSpec()
    values = ["The quick brown fox's jumps", None, "", "café 😀 dogs"]
    terms = pa.array(desc.analyze_terms_arrow(values))
    assert terms.type == pa.list_(pa.string())
    assert terms.to_pylist() == [["quick", "brown", "fox", "jump"], None, [], ["café", "dog"]]
    assert terms.null_count == 1
    tokens = pa.array(desc.analyze_arrow(values, offsets="code_point"))
    assert tokens.type == pa.list_(pa.struct([
        ("text", pa.string()), ("start", pa.int64()), ("end", pa.int64()),
        ("position", pa.int64()), ("increment", pa.int64()), ("keyword", pa.bool_())]))
    assert tokens[0][0].as_py() == {"text": "quick", "start": 4, "end": 9, "position": 1,
                                    "increment": 2, "keyword": False}
    # A stream consumer, and a second export of the same column.
    column = desc.analyze_terms_arrow(values)
    assert pa.chunked_array(column).to_pylist() == terms.to_pylist()
    assert pa.array(column).to_pylist() == terms.to_pylist()
    assert len(column) == 4
    empty = pa.array(desc.analyze_arrow([]))
    assert len(empty) == 0 and empty.type == tokens.type


def test_column_pickles_as_buffers():
    desc = AnalyzerSpec()
    for column in (desc.analyze_terms_arrow(["Running dogs", None, "café"]),
                   desc.analyze_arrow(["Running dogs", None, "café"])):
        copy = pickle.loads(pickle.dumps(column))
        assert copy.to_pylist() == column.to_pylist()
        assert pa.array(copy).equals(pa.array(column))
    with pytest.raises(ValueError, match="column state"):
        kestrune._columns.Column.__new__(kestrune._columns.Column).__setstate__((0, b"\x01"))


def test_map_texts_moves_arrow_batches():
    desc = AnalyzerSpec()
    batches = [[f"Running dogs number {i}", "café crème"] * 50 for i in range(40)]
    got = list(kestrune.map_texts(desc.analyze_terms_arrow, batches, jobs=2))
    assert [type(c).__name__ for c in got] == ["Column"] * 40
    assert [c.to_pylist() for c in got] == [desc.analyze_terms_many(b) for b in batches]


def _utf16_slice(text, start, end):
    return text.encode("utf-16-le")[2 * start:2 * end].decode("utf-16-le")


def test_offsets_slice_the_source_text():
    """For every token, the UTF-16 offsets (the reference), the code-point
    offsets into the decoded str and the byte offsets into the UTF-8 data
    cut out the same characters."""
    desc = AnalyzerSpec()
    datas = _random_texts(10000, 7)
    texts = [d.decode("utf-8", "replace") for d in datas]
    column = pa.array(datas, pa.binary())
    reference = desc.analyze_arrow(column, offsets="utf16").to_pylist()
    by_code_point = desc.analyze_arrow(column, threads=2, offsets="code_point").to_pylist()
    by_byte = desc.analyze_arrow(column, offsets="utf8").to_pylist()
    tokens = 0
    for text, data, ref, cps, bs in zip(texts, datas, reference, by_code_point, by_byte):
        assert len(ref) == len(cps) == len(bs)
        for r, c, b in zip(ref, cps, bs):
            source = _utf16_slice(text, r["start_offset"], r["end_offset"])
            assert text[c["start_offset"]:c["end_offset"]] == source
            assert data[b["start_offset"]:b["end_offset"]].decode("utf-8", "replace") == source
            tokens += 1
    assert tokens > 10000
    # The single call agrees, on str and on bytes.
    for text, data, cps, bs in list(zip(texts, datas, by_code_point, by_byte))[:300]:
        assert desc.analyze_records(text, offsets="code_point") == cps
        assert desc.analyze_records(data, offsets="utf8") == bs


def test_cli_offsets(run_cli):
    text = "𝐀𝐁 café\u0301 dogs"
    desc = AnalyzerSpec()
    for unit in ("utf16", "code_point", "utf8"):
        out = run_cli("analyze", "--json", "--offsets", unit, stdin=text + "\n")
        assert out.returncode == 0, out.stderr
        got = [json.loads(line) for line in out.stdout.splitlines()]
        assert got == [{"input": 1, **r} for r in desc.analyze_records(text, offsets=unit)]
    table = run_cli("analyze", "--offsets", "utf8", stdin="😀 dogs\n").stdout.splitlines()
    assert table[1].split()[:3] == ["dog", "5", "9"]
    out = run_cli("analyze", "--explain", "--offsets", "utf8", stdin="dogs\n")
    assert out.returncode == 2 and "--offsets" in out.stderr
