"""The source distribution builds and installs with pip against the
system's ICU, and the installed package works. It compiles the library, so
it runs only under `make test-wheels` (KESTRUNE_SDIST_TEST=1)."""

import os
import shutil
import subprocess
import sys
import tarfile
import venv
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

pytestmark = pytest.mark.skipif(not os.environ.get("KESTRUNE_SDIST_TEST"),
                                reason="KESTRUNE_SDIST_TEST is not set (make test-wheels)")


def _source_copy(dest):
    """The files of the source tree that git does not ignore: the sdist is
    made from those, not from the build trees and test roots beside them."""
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            check=True, capture_output=True, text=True).stdout.split("\0")
    for name in filter(None, listed):
        if (ROOT / name).is_file():
            (dest / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, dest / name)
    return dest


def test_sdist_builds_and_installs_against_the_system_icu(tmp_path):
    source = _source_copy(tmp_path / "source")
    subprocess.run([sys.executable, "-m", "build", "--sdist", "--no-isolation", "--outdir", tmp_path, source],
                   check=True, capture_output=True)
    (sdist,) = tmp_path.glob("kestrune-*.tar.gz")
    with tarfile.open(sdist) as tar:
        names = {name.split("/", 1)[1] for name in tar.getnames() if "/" in name}
    for needed in ("pyproject.toml", "CMakeLists.txt", "LICENSE", "README.md", "include/kestrune/analyzer.h",
                   "src/analyzer.cpp", "python/CMakeLists.txt", "python/kestrune/__init__.py",
                   "python/_kestrune-stubs/__init__.pyi"):
        assert needed in names, needed
    assert not [n for n in names if n.startswith(("build", ".venv", "dist/"))]

    venv.create(tmp_path / "venv", with_pip=True)
    python = tmp_path / "venv" / "bin" / "python"
    # The build requirements from the index, as pip would take them.
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("JOBS", "2"))
    subprocess.run([python, "-m", "pip", "install", "-q", "--disable-pip-version-check", sdist],
                   check=True, env=env, cwd=tmp_path)
    check = ("import _kestrune, kestrune._ext\n"
             "print(' '.join(_kestrune.EnglishAnalyzer().analyze_terms('Running dogs')))\n"
             "print(_kestrune.__file__)")
    terms, module = subprocess.run([python, "-c", check], check=True, capture_output=True, text=True,
                                   cwd=tmp_path).stdout.splitlines()
    assert terms == "run dog"
    ldd = subprocess.run(["ldd", module], check=True, capture_output=True, text=True).stdout
    assert "libicuuc" in ldd and str(tmp_path) not in ldd.split("libicuuc")[1].splitlines()[0]
