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


def test_mypy_accepts_the_readme_examples(tmp_path):
    blocks = _readme_python_blocks()
    assert blocks
    # The repository's stubs, laid out as the package mypy resolves.
    shutil.copytree(STUBS, tmp_path / "stubs" / "_kestrune")
    files = []
    for i, block in enumerate(blocks):
        path = tmp_path / f"readme_example_{i}.py"
        path.write_text(block, encoding="utf-8")
        files.append(str(path))
    env = dict(os.environ, MYPYPATH=str(tmp_path / "stubs"))
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
         "--cache-dir", str(tmp_path / "cache"), *files],
        capture_output=True,
        text=True,
        env=env,
        cwd=tmp_path,
    )
    assert result.returncode == 0, result.stdout + result.stderr
