"""The built wheel is self-contained: installed into a fresh virtual
environment, it runs the README's Python examples with the system's ICU out
of reach. `make test-wheel` builds the wheel and points KESTRUNE_WHEEL_DIR at
it; without that the tests are skipped."""

import glob
import os
import re
import shutil
import subprocess
import sys
import venv
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
WHEEL_DIR = os.environ.get("KESTRUNE_WHEEL_DIR")

pytestmark = pytest.mark.skipif(not WHEEL_DIR, reason="KESTRUNE_WHEEL_DIR is not set (make test-wheel)")


def _readme_script():
    """The README's Python blocks as one script, and the output its comments
    promise: the comment lines that follow a print() call."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    blocks = re.findall(r"```python\n(.*?)```", text, flags=re.DOTALL)
    expected = []
    after_print = False
    for line in "".join(blocks).splitlines():
        if after_print and line.startswith("# "):
            expected.append(line[2:])
        else:
            after_print = "print(" in line
    return "".join(blocks), expected


def _system_icu_files():
    """The real files of every ICU shared library the dynamic linker knows."""
    found = set()
    listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    paths = re.findall(r"=> (\S*libicu\S*\.so\S*)", listing)
    paths += glob.glob("/usr/lib/*/libicu*.so*") + glob.glob("/usr/lib/libicu*.so*")
    for path in paths:
        if os.path.exists(path):
            found.add(os.path.realpath(path))
    return sorted(found)


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """A fresh venv with the wheel for this interpreter installed, offline."""
    tag = f"cp{sys.version_info[0]}{sys.version_info[1]}"
    wheels = sorted(Path(WHEEL_DIR).glob(f"kestrune-*-{tag}-{tag}-manylinux*.whl"))
    assert wheels, f"no manylinux {tag} wheel in {WHEEL_DIR}"
    home = tmp_path_factory.mktemp("wheel-venv")
    venv.create(home / "venv", with_pip=True)
    python = home / "venv" / "bin" / "python"
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", "--no-deps", str(wheels[-1])],
                   check=True)
    site = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_paths()['platlib'])"],
                          check=True, capture_output=True, text=True).stdout.strip()
    return python, Path(site)


def test_module_links_no_system_icu(installed):
    _, site = installed
    (module,) = site.glob("_kestrune*.so")
    ldd = subprocess.run(["ldd", str(module)], check=True, capture_output=True, text=True).stdout
    icu = [line.split() for line in ldd.splitlines() if "libicu" in line]
    assert icu, ldd  # ICU comes with the wheel
    for name, _, path, *_ in icu:
        assert Path(path).resolve().is_relative_to(site.resolve()), f"{name} resolves to {path}"
    assert "not found" not in ldd
    assert (site / "_kestrune-stubs" / "__init__.pyi").is_file()


def test_readme_examples_run_with_the_system_icu_hidden(installed, tmp_path):
    python, _ = installed
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("hiding the system ICU needs root and unshare")
    script, expected = _readme_script()
    assert expected
    (tmp_path / "readme.py").write_text(script, encoding="utf-8")
    # In a private mount namespace every system ICU library reads as empty;
    # the first command checks that it really is out of reach.
    system_icu = _system_icu_files()
    (uc,) = [f for f in system_icu if "libicuuc" in f]
    hide = "".join(f'mount --bind /dev/null "{f}" && ' for f in system_icu)
    check = f'import ctypes\ntry:\n    ctypes.CDLL("{uc}")\nexcept OSError:\n    pass\nelse:\n    raise SystemExit("system ICU still loads")\n'
    command = (
        f'{hide}"{python}" -c \'{check}\' && "{python}" readme.py && '
        f'"{python.parent / "kestrune"}" terms "Running dogs"'
    )
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", command],
                            capture_output=True, text=True, cwd=tmp_path)
    if result.returncode != 0 and "unshare failed" in result.stderr:
        pytest.skip(f"no private mount namespace here: {result.stderr.strip()}")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == expected + ["run dog"]
