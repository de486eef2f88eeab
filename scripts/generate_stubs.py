#!/usr/bin/env python3
"""Writes the type stubs of the importable _kestrune module into a directory.

    python scripts/generate_stubs.py python/_kestrune-stubs

The output is a stub-only package (_kestrune-stubs/__init__.pyi and
query.pyi), exactly as pybind11-stubgen produces it, so that a test can
regenerate the stubs and compare them byte for byte with the committed ones.
"""

from __future__ import annotations

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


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
            shutil.copyfile(stub, out_dir / stub.name)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} OUTPUT_DIR")
    generate(Path(sys.argv[1]))
