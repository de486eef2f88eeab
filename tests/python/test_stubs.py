"""The committed type stubs match the module, and mypy accepts the README."""

import filecmp
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import _kestrune

ROOT = Path(__file__).resolve().parents[2]
STUBS = ROOT / "python" / "_kestrune-stubs"


def test_committed_stubs_match_the_module(tmp_path):
    out = tmp_path / "stubs"
    subprocess.run(
        [sys.executable, str(ROOT / "scripts" / "generate_stubs.py"), str(out)],
        check=True,
        capture_output=True,
    )
    committed = sorted(p.name for p in STUBS.glob("*.pyi"))
    assert sorted(p.name for p in out.glob("*.pyi")) == committed
    match, mismatch, errors = filecmp.cmpfiles(STUBS, out, committed, shallow=False)
    assert (mismatch, errors) == ([], []), "stubs are stale: run `make stubs`"


def test_installed_module_ships_its_stubs():
    # Only meaningful for an installed wheel: the stub-only package sits
    # beside the extension in site-packages.
    installed = Path(_kestrune.__file__).parent / "_kestrune-stubs"
    if "site-packages" not in _kestrune.__file__:
        return
    names = sorted(p.name for p in STUBS.glob("*.pyi"))
    _, mismatch, errors = filecmp.cmpfiles(STUBS, installed, names, shallow=False)
    assert (mismatch, errors) == ([], [])


def _readme_python_blocks():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    return re.findall(r"```python\n(.*?)```", text, flags=re.DOTALL)


def _mypy_strict(tmp_path, sources):
    """Runs mypy --strict over the given scripts with the repository's stubs
    (laid out as the package mypy resolves) and returns the result."""
    stubs = tmp_path / "stubs"
    if not stubs.exists():
        shutil.copytree(STUBS, stubs / "_kestrune")
    files = []
    for name, source in sources.items():
        path = tmp_path / f"{name}.py"
        path.write_text(source, encoding="utf-8")
        files.append(str(path))
    env = dict(os.environ, MYPYPATH=str(stubs))
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
         "--cache-dir", str(tmp_path / "cache"), *files],
        capture_output=True,
        text=True,
        env=env,
        cwd=tmp_path,
    )


def test_mypy_accepts_the_readme_examples(tmp_path):
    blocks = _readme_python_blocks()
    assert blocks
    sources = {f"readme_example_{i}": block for i, block in enumerate(blocks)}
    result = _mypy_strict(tmp_path, sources)
    assert result.returncode == 0, result.stdout + result.stderr


# Calls the module accepts beyond what pybind11 names in its signatures:
# UTF-8 texts as bytes and bytearray, bytes paths, and a validator's analyzer
# used as the analyzer it is. The script is type-checked and then run.
_WIDER_CALLS = """
import os
import _kestrune as k
from _kestrune import query

a = k.EnglishAnalyzer()
assert a.analyze_terms(b"Running dogs") == ["run", "dog"]
assert a.analyze_terms(bytearray(b"Running dogs")) == ["run", "dog"]
assert [t.text for t in a.analyze(b"Running dogs")] == ["run", "dog"]
assert a.analyze_term(b"Running") == "run"
assert a.analyze_to_string(b"Running dogs", separator=b"+") == "run+dog"
assert a.normalize(bytearray("ÉCOLE".encode())) == "école"
assert k.TermExtractor(a).extract(b"Running dogs") == ["run", "dog"]
assert k.TermExtractor(a).extract_joined(b"Running dogs", b",") == "run,dog"

rules = query.RewriteLoader().parse(b"nyc -> new york;")
path = os.path.join(os.environ["RULES_DIR"], "main.rules")
with open(path, "wb") as f:
    f.write(b"nyc -> new york;")
assert len(query.RewriteLoader().load_file(os.fsencode(path))) == 1
assert query.RewriteDefinition(b"nyc", bytearray(b"big apple")).rewrite == "big apple"
assert [c.text for c in query.QueryParser().parse(b"+a b").clauses] == ["a", "b"]
qa = query.QueryAnalyzer(a, query.QueryAnalysisOptions(rewrites=rules))
assert qa.analyze(b"nyc").clauses[0].terms == ["new", "york"]

validator = query.RewriteValidator(a)
assert validator.analyzer.analyze_terms("Running dogs") == ["run", "dog"]

# The package: its version, and the descriptions' calls on bytes.
import kestrune
from kestrune import AnalyzerSpec, QueryAnalyzerSpec, TermExtractorSpec

version: str = kestrune.__version__
desc = AnalyzerSpec(stop_words=["the"], use_default_stop_words=False)
assert desc.analyze_terms(b"Running dogs") == ["run", "dog"]
assert desc.analyze_to_string(bytearray(b"Running dogs")) == "run dog"
assert TermExtractorSpec(desc).extract(b"Running dogs") == ["run", "dog"]
records = QueryAnalyzerSpec(rules=[("nyc", "new york", "->")]).analyze_records(b"nyc")
assert records["clauses"][0]["terms"] == ["new", "york"]
"""

# What the module rejects, the stubs reject too.
_REJECTED_CALLS = """
import _kestrune as k

k.EnglishAnalyzer().analyze(None)
k.EnglishAnalyzer().analyze_terms(42)
"""


def test_stubs_accept_what_the_module_accepts(tmp_path):
    result = _mypy_strict(tmp_path, {"wider_calls": _WIDER_CALLS})
    assert result.returncode == 0, result.stdout + result.stderr
    env = dict(os.environ, RULES_DIR=str(tmp_path))
    run = subprocess.run([sys.executable, str(tmp_path / "wider_calls.py")],
                         capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr


def test_stubs_reject_what_the_module_rejects(tmp_path):
    result = _mypy_strict(tmp_path, {"rejected_calls": _REJECTED_CALLS})
    assert result.returncode == 1
    assert result.stdout.count("error: Argument 1") == 2, result.stdout


def test_the_package_passes_mypy_strict(tmp_path):
    # The installed package as users' type checkers see it. Whether an
    # optional dependency of kestrune serve carries types varies with its
    # release, so a "type: ignore" there may go unused.
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-warn-unused-ignores", "--no-incremental",
         "--cache-dir", str(tmp_path / "cache"), "-p", "kestrune"],
        capture_output=True, text=True, cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
