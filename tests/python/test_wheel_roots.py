"""The manylinux wheels run where users install them: each wheel of
KESTRUNE_WHEELS_DIR (`make test-wheels` sets it; without it these tests are
skipped) is installed with pip into a fresh venv of its Python inside an old
Debian root (scripts/wheel-roots.sh: bullseye for x86_64, arm64 roots
under emulation for aarch64), runs the README's examples and the console
script there, and gives the same results as the full ICU data on the host.
A wheel whose Python no root holds is run on the host instead, and a wheel
that can be run nowhere fails."""

import json
import os
import re
import shutil
import subprocess
import sys
import uuid
from pathlib import Path

import pytest

from test_wheel import _RESULTS, _readme_script

ROOT = Path(__file__).resolve().parents[2]
WHEELS_DIR = os.environ.get("KESTRUNE_WHEELS_DIR")
CROSS = Path(os.environ.get("KESTRUNE_CROSS_HOME", ROOT / "build-cross"))
ROOTS = {"x86_64": [CROSS / "roots" / "bullseye-amd64"],
         "aarch64": [CROSS / "roots" / "bookworm-arm64", CROSS / "roots" / "trixie-arm64"]}
# Random texts and lines of each corpus compared; emulation is slow.
SAMPLE = {"x86_64": 1000, "aarch64": 200}

pytestmark = pytest.mark.skipif(not WHEELS_DIR, reason="KESTRUNE_WHEELS_DIR is not set (make test-wheels)")


def _wheels():
    if not WHEELS_DIR:
        return []
    return sorted(Path(WHEELS_DIR).glob("kestrune-*-manylinux*.whl"))


def _target(wheel):
    """(machine, "3.11") from a wheel's name."""
    match = re.search(r"-cp3(\d+)-cp3\d+-(?:.*\.)?manylinux_2_17_(x86_64|aarch64)\.whl$", wheel.name)
    assert match, f"{wheel.name} is not a manylinux_2_17 CPython wheel"
    return match.group(2), f"3.{match.group(1)}"


class Place:
    """Where a wheel's tests run: a Debian root entered with chroot, or the
    host. Files are handed over through a scratch directory."""

    def __init__(self, arch, version, tmp_path):
        self.root = None
        places = [(root, python) for root in ROOTS[arch]
                  for python in (f"/opt/python{version}/bin/python{version}", f"/usr/bin/python{version}")]
        for root, python in places:
            if (root / "etc").is_dir() and os.path.exists(f"{root}{python}") and os.geteuid() == 0:
                self.root, self.python = root, python
                break
        if self.root is None:
            if arch != os.uname().machine:
                pytest.fail(f"no {arch} root with Python {version}: the wheel would ship untested")
            host = _pyenv(version) or shutil.which(f"python{version}")
            if host is None:
                pytest.fail(f"no Python {version} on the host or in a root: the wheel would ship untested")
            self.python = host
            self.scratch = tmp_path
        else:
            self.scratch = self.root / "tmp" / f"kestrune-{uuid.uuid4().hex[:8]}"
            self.scratch.mkdir(parents=True)
        # The scratch directory as the commands see it.
        self.inside = "/" + str(self.scratch.relative_to(self.root)) if self.root else str(self.scratch)

    def run(self, command, **kwargs):
        """Runs a shell command (paths as seen inside) and returns its result."""
        if self.root is None:
            return subprocess.run(["sh", "-c", command], capture_output=True, text=True,
                                  encoding="utf-8", cwd=self.scratch, **kwargs)
        env = ["/usr/bin/env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/root", "LANG=C.UTF-8"]
        return subprocess.run(["chroot", str(self.root), *env, "sh", "-c", f'cd "{self.inside}" && {command}'],
                              capture_output=True, text=True, encoding="utf-8", **kwargs)

    def close(self):
        if self.root is not None:
            shutil.rmtree(self.scratch, ignore_errors=True)


def _pyenv(version):
    try:
        base = subprocess.run(["pyenv", "root"], capture_output=True, text=True).stdout.strip()
    except FileNotFoundError:
        return None
    found = sorted(Path(base, "versions").glob(f"{version}.*/bin/python{version}"))
    return str(found[-1]) if found else None


@pytest.fixture(params=_wheels(), ids=lambda w: "-".join(_target(w)))
def installed(request, tmp_path):
    """The wheel installed by pip into a new venv at its place."""
    wheel = request.param
    arch, version = _target(wheel)
    place = Place(arch, version, tmp_path)
    try:
        shutil.copy(wheel, place.scratch)
        result = place.run(f'"{place.python}" -m venv venv && venv/bin/python -m pip install -q '
                           f'--no-index --no-deps --disable-pip-version-check "{wheel.name}"')
        assert result.returncode == 0, result.stderr
        yield place, arch
    finally:
        place.close()


def test_auditwheel_finds_the_wheels_manylinux_2_17():
    auditwheel = CROSS / "tools" / "bin" / "auditwheel"
    assert _wheels(), f"no manylinux wheels in {WHEELS_DIR}"
    for wheel in _wheels():
        arch, _ = _target(wheel)
        shown = subprocess.run([auditwheel, "show", wheel], check=True, capture_output=True, text=True).stdout
        assert f'"manylinux_2_17_{arch}"' in " ".join(shown.split()), shown


def test_examples_and_console_script_run(installed):
    place, _ = installed
    script, comments = _readme_script()
    (place.scratch / "readme.py").write_text(script, encoding="utf-8")
    result = place.run('venv/bin/python readme.py && venv/bin/kestrune terms "Running dogs"')
    assert result.returncode == 0, result.stderr
    *printed, terms = result.stdout.splitlines()
    assert len(printed) >= 5
    for line in printed:
        assert any(line in comment for comment in comments), line
    assert terms == "run dog"
    # The Snowball stemmers are linked in, the same as the host's libstemmer.
    snowball = ["terms", "--stemmer", "snowball:french", "Les chevaux mangeaient des pommes"]
    result = place.run("venv/bin/kestrune " + " ".join(f"'{a}'" for a in snowball))
    host = subprocess.run([sys.executable, "-m", "kestrune", *snowball], capture_output=True, text=True)
    assert result.returncode == 0 and host.returncode == 0, result.stderr + host.stderr
    assert result.stdout == host.stdout
    # ICU is inside the modules: the root's dynamic linker finds everything
    # else they ask for.
    ldd = place.run("ldd venv/lib/python3*/site-packages/_kestrune*.so venv/lib/python3*/site-packages/kestrune/*.so")
    assert ldd.returncode == 0 and "not found" not in ldd.stdout and "libicu" not in ldd.stdout, ldd.stdout


def test_cut_icu_data_gives_the_full_datas_results(installed, tmp_path):
    place, arch = installed
    limit = str(SAMPLE[arch])
    (place.scratch / "results.py").write_text(_RESULTS, encoding="utf-8")
    corpora = sorted((ROOT.parent / "shared" / "corpora").glob("multilingual*.txt"))
    for corpus in corpora:
        shutil.copy(corpus, place.scratch)
    names = " ".join(f'"{c.name}"' for c in corpora)
    wheel = place.run(f"venv/bin/python results.py {limit} {names}")
    assert wheel.returncode == 0, wheel.stderr
    (tmp_path / "results.py").write_text(_RESULTS, encoding="utf-8")
    full = subprocess.run([sys.executable, tmp_path / "results.py", limit, *corpora], check=True,
                          capture_output=True, text=True, encoding="utf-8").stdout.splitlines()
    got = wheel.stdout.splitlines()
    assert len(got) == len(full) > int(limit)
    for wheel_line, full_line in zip(got, full):
        assert json.loads(wheel_line) == json.loads(full_line)
