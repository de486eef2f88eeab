#!/usr/bin/env python3
"""Writes the type stubs of the importable _kestrune module into a directory.

    python scripts/generate_stubs.py python/_kestrune-stubs

The output is a stub-only package (_kestrune-stubs/__init__.pyi and
query.pyi): pybind11-stubgen's output, then widened where it is narrower than
what the module takes (see adjust()), so that a test can regenerate the
stubs and compare them byte for byte with the committed ones.
"""

from __future__ import annotations

import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# pybind11 converts str, bytes and bytearray (as UTF-8) to every std::string
# and std::string_view parameter, but names them all `str`.
TEXT = "str | bytes | bytearray"
_SIGNATURE = re.compile(r"^(\s*def \w+\()(.*)(\) -> .*:)$")
_STR_PARAMETER = re.compile(r"(?<=: )str(?=,| =|$)")

# A validator's `analyzer` is the analyzer object it was built with, which is
# always an EnglishAnalyzer (the only analyzer Python can create), not a bare
# Analyzer without methods.
_REPLACEMENTS = {
    "query.pyi": [
        ("    def analyzer(self) -> _kestrune.Analyzer:\n",
         "    def analyzer(self) -> _kestrune.EnglishAnalyzer:\n"),
    ],
}


def _widen_text_parameters(line: str) -> str:
    match = _SIGNATURE.match(line)
    if match is None:
        return line
    head, parameters, tail = match.groups()
    return head + _STR_PARAMETER.sub(TEXT, parameters) + tail


def adjust(name: str, text: str) -> str:
    lines = text.split("\n")
    text = "\n".join(_widen_text_parameters(line) for line in lines)
    for old, new in _REPLACEMENTS.get(name, []):
        if old not in text:
            raise SystemExit(f"{name}: expected stub line not found: {old.strip()}")
        text = text.replace(old, new)
    return text


def generate(out_dir: Path) -> None:
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(
            [sys.executable, "-m", "pybind11_stubgen", "_kestrune",
             "--exit-code", "-o", tmp],
            check=True,
        )
        generated = Path(tmp) / "_kestrune"
        if out_dir.exists():
            shutil.rmtree(out_dir)
        out_dir.mkdir(parents=True)
        for stub in sorted(generated.glob("*.pyi")):
            text = stub.read_text(encoding="utf-8")
            (out_dir / stub.name).write_text(adjust(stub.name, text), encoding="utf-8")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} OUTPUT_DIR")
    generate(Path(sys.argv[1]))
