"""The installed package: its version and its licence."""

import re
from importlib import metadata
from pathlib import Path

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
