"""The built wheel is self-contained: installed into a fresh virtual
environment, it runs the README's Python examples with the system's ICU out
of reach, and its cut-down ICU data gives the same results as the full data
the development build links. `make test-wheel` builds the wheel and points
KESTRUNE_WHEEL_DIR at it; without that the tests are skipped."""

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
    """The Python blocks of the README's Python section (which need nothing
    but kestrune) as one script, and the comment lines in them, which show
    what the prints print."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    section = re.search(r"^## Python\n(.*?)(?=^## )", text, flags=re.DOTALL | re.MULTILINE)
    blocks = re.findall(r"```python\n(.*?)```", section.group(1), flags=re.DOTALL)
    script = "".join(blocks)
    comments = [line[2:] for line in script.splitlines() if line.startswith("# ")]
    return script, comments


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


def test_modules_link_no_system_icu(installed):
    _, site = installed
    modules = [*site.glob("_kestrune*.so"), *(site / "kestrune").glob("*.so")]
    assert any(m.name.startswith("_kestrune") for m in modules)
    for module in modules:
        ldd = subprocess.run(["ldd", str(module)], check=True, capture_output=True, text=True).stdout
        icu = [line.split() for line in ldd.splitlines() if "libicu" in line]
        assert icu, ldd  # ICU comes with the wheel
        for name, _, path, *_ in icu:
            assert Path(path).resolve().is_relative_to(site.resolve()), f"{module.name}: {name} resolves to {path}"
        assert "not found" not in ldd
    assert (site / "_kestrune-stubs" / "__init__.pyi").is_file()


def test_readme_examples_run_with_the_system_icu_hidden(installed, tmp_path):
    python, _ = installed
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("hiding the system ICU needs root and unshare")
    script, comments = _readme_script()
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
    # No private mount namespace here (unshare refused, or a chroot whose
    # root is no mount point).
    if result.returncode != 0 and ("unshare failed" in result.stderr
                                   or "cannot change root filesystem propagation" in result.stderr):
        pytest.skip(f"no private mount namespace here: {result.stderr.strip()}")
    assert result.returncode == 0, result.stderr
    *printed, terms = result.stdout.splitlines()
    # Every line printed is one the README shows (some README lines show
    # several prints, joined by " / ").
    assert len(printed) >= 5
    for line in printed:
        assert any(line in comment for comment in comments), line
    assert terms == "run dog"


# Prints, for every text, what analysis and normalization make of it, with
# and without ASCII folding: word breaks (dictionaries for Chinese, Japanese,
# Thai, Lao, Khmer and Burmese), NFKC, lower-casing and transliteration.
# Arguments: how many random texts and lines of each file, then the files.
_RESULTS = """
import json, random, sys
import _kestrune as k

texts = [
    "The quick brown fox's jumps over the lazy dogs at 12:30, café au lait!",
    "Café Crème ﬁne Æsir Øresund Łódź Straße İstanbul ǅemal ﬀ Ǆ ὀδύσσεια",
    "東京都に住んでいます 我喜欢学习中文 한국어 텍스트",
    "ภาษาไทยง่าย ສະບາຍດີ ខ្ញុំស្រលាញ់ မြန်မာစာ",
    "مرحبا بالعالم שלום עולם नमस्ते दुनिया Привет мир",
    "😀👍🏽 ＦＵＬＬ ｗｉｄｔｈ ① ½ ㎏ Ⅻ ℌ ﹏ user@example.com http://x.org/a?b=1 3.14 1,000 U.S.A.",
]
random.seed(11)
limit = int(sys.argv[1])
for _ in range(limit):
    texts.append("".join(
        " " if random.random() < 0.15 else chr(random.choice(
            [random.randint(0x20, 0x7E), random.randint(0xA0, 0xD7FF),
             random.randint(0xE000, 0xFFFD), random.randint(0x10000, 0x2FFFF)]))
        for _ in range(random.randint(1, 16))))
for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as f:
        texts += [line for _, line in zip(range(limit), f)]
analyzers = []
for folding in (False, True):
    options = k.EnglishAnalyzerOptions()
    options.ascii_folding = folding
    analyzers.append(k.EnglishAnalyzer(options))
for text in texts:
    print(json.dumps([text] + [
        [[(t.text, t.start_offset, t.end_offset, t.position) for t in a.analyze(text)],
         a.normalize(text)] for a in analyzers], ensure_ascii=False))
"""


def test_cut_icu_data_gives_the_full_datas_results(installed, tmp_path):
    python, _ = installed
    script = tmp_path / "results.py"
    script.write_text(_RESULTS, encoding="utf-8")
    corpora = [str(p) for p in (ROOT.parent / "shared" / "corpora").glob("multilingual*.txt")]
    wheel = subprocess.run([python, script, "1000", *corpora], check=True, capture_output=True,
                           text=True, encoding="utf-8", cwd=tmp_path).stdout.splitlines()
    full = subprocess.run([sys.executable, script, "1000", *corpora], check=True, capture_output=True,
                          text=True, encoding="utf-8", cwd=tmp_path).stdout.splitlines()
    assert len(wheel) == len(full) > 1000
    for wheel_line, full_line in zip(wheel, full):
        assert wheel_line == full_line
