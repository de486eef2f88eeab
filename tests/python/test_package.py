"""The installed package: its version, its licence, and what it says when
the ICU it was built against is missing."""

import re
import subprocess
import sys
from importlib import metadata
from pathlib import Path

import pytest

import _kestrune
import kestrune

ROOT = Path(__file__).resolve().parents[2]


def test_version_is_the_projects(run_cli):
    cmake = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    declared = re.search(r"project\(kestrune VERSION ([0-9.]+)", cmake).group(1)
    assert kestrune.__version__ == declared
    assert metadata.version("kestrune") == declared
    assert run_cli("--version").stdout.split() == ["kestrune", declared]


def test_licence_is_in_the_metadata_and_shipped():
    assert metadata.metadata("kestrune")["License-Expression"] == "Apache-2.0"
    licence = [f for f in metadata.files("kestrune") if f.name == "LICENSE"]
    assert licence
    assert licence[0].read_text(encoding="utf-8") == (ROOT / "LICENSE").read_text(encoding="utf-8")


def _system_icu_needed():
    """The system ICU libraries the compiled module loads (none for a wheel,
    which carries its own under other names)."""
    listing = subprocess.run(["ldd", _kestrune.__file__], capture_output=True, text=True).stdout
    return re.findall(r"^\s*(libicu\w+\.so\.\d+) => /", listing, flags=re.MULTILINE)


def test_a_module_whose_icu_is_missing_says_which_it_needs(cli_env, tmp_path):
    needed = _system_icu_needed()
    if not needed:
        pytest.skip("this module carries its own ICU")
    # An empty file in front of each library: "file too short", as a module
    # built against another machine's ICU meets it.
    broken = tmp_path / "broken-icu"
    broken.mkdir()
    for name in needed:
        (broken / name).write_bytes(b"")
    major = needed[0].rsplit(".", 1)[1]
    env = dict(cli_env, LD_LIBRARY_PATH=str(broken))
    hint = f"kestrune was built against ICU {major}"

    command = subprocess.run([sys.executable, "-m", "kestrune", "terms", "x"],
                             capture_output=True, text=True, env=env)
    assert command.returncode == 2
    [line] = command.stderr.splitlines()
    assert line.startswith(f"kestrune: error: {hint}") and "wheel" in line, line

    script = "import kestrune"
    imported = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env)
    assert imported.returncode == 1
    assert f"ImportError: {hint}" in imported.stderr and f"libicu{major}" in imported.stderr
