"""--jobs on the analysis commands: the same bytes as one process, and a
progress bar only for someone watching a file being read."""

import fcntl
import os
import pty
import random
import select
import signal
import struct
import subprocess
import sys
import termios

import pytest

WORDS = ["The", "running", "dogs", "café", "CRÈME", "of", "2024", "x86", "fox's", "ﬁne", "std:vector", "Ωmega", "to", "be"]


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """A file of several chunks' worth of lines: empty ones, CRLF endings,
    ill-formed UTF-8 and a long line among them."""
    rng = random.Random(11)
    lines = [" ".join(rng.choice(WORDS) for _ in range(rng.randrange(0, 15))).encode() for _ in range(6000)]
    lines[100] = b"caf\xc3\xa9 \xff\xfe broken"
    lines[2500] = b"crlf line\r"
    lines[4000] = b"long " * 30000
    path = tmp_path_factory.mktemp("corpus") / "corpus.txt"
    path.write_bytes(b"\n".join(lines) + b"\n")
    return path


@pytest.mark.parametrize(
    "command",
    [
        ["analyze"],
        ["analyze", "--json", "--no-stemming"],
        ["terms", "--separator", "|", "--no-stop-filter"],
        ["extract", "--min-term-length", "3", "--character-policy", "alphabetic"],
    ],
)
def test_jobs_give_the_same_bytes(cli_env, tmp_path, corpus, command):
    def run(*args, stdin=None):
        return subprocess.run(
            [sys.executable, "-m", "kestrune", *command, *args],
            stdin=stdin, capture_output=True, env=cli_env, cwd=tmp_path, timeout=300, check=True,
        ).stdout

    one = run("--input", str(corpus))
    assert one.count(b"\n") >= 6000
    assert run("--jobs", "2", "--input", str(corpus)) == one
    with open(corpus, "rb") as stdin:
        assert run("-j", "3", stdin=stdin) == one
    assert run("--jobs", "0", "a few Texts", "more") == run("a few Texts", "more")


@pytest.mark.parametrize(
    "data",
    [
        b"",
        b"\n",
        b"\n\n\r\n",
        b"no line feed at the end",
        b"carriage return kept at the end\r",
        b"one\r\ntwo\rthree\r\r\n\xff\xc3\n",
        b"The cats\n" * 40000 + b"dogs " * 60000 + b"\n\n" + b"end",
    ],
)
def test_jobs_read_lines_as_one_process_does(cli_env, tmp_path, data):
    path = tmp_path / "input.txt"
    path.write_bytes(data)

    def run(*args):
        return subprocess.run(
            [sys.executable, "-m", "kestrune", "analyze", "--json", "--no-stop-filter", *args],
            capture_output=True, env=cli_env, cwd=tmp_path, timeout=300, check=True,
        ).stdout

    assert run("-j", "2", "--input", str(path)) == run("--input", str(path))


@pytest.mark.parametrize("value", ["-1", "two", "1.5"])
def test_bad_jobs_are_usage_errors(run_cli, value):
    result = run_cli("terms", "--jobs", value, "text")
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.startswith("kestrune: error: ") and "--jobs" in result.stderr


def _run_with_terminal_stderr(cli_env, cwd, args):
    """Runs the command line with standard error on a pseudo-terminal;
    returns standard output and what the terminal showed."""
    controller, terminal = pty.openpty()
    # 24 rows of 80 columns: a new pseudo-terminal has no size at all.
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    # Standard output goes to a file: a pipe nobody reads would fill up.
    out_path = cwd / "out.txt"
    with open(out_path, "wb") as out:
        process = subprocess.Popen(
            [sys.executable, "-m", "kestrune", *args],
            stdin=subprocess.DEVNULL, stdout=out, stderr=terminal, env=cli_env, cwd=cwd,
        )
    os.close(terminal)
    shown = b""
    while True:
        ready, _, _ = select.select([controller], [], [], 120)
        if not ready:
            break
        try:
            data = os.read(controller, 65536)
        except OSError:  # the other end closed
            break
        if not data:
            break
        shown += data
    assert process.wait(timeout=120) == 0
    os.close(controller)
    return out_path.read_bytes(), shown.decode("utf-8", "replace")


def test_progress_bar_on_a_terminal_while_a_file_is_read(cli_env, tmp_path, corpus):
    pytest.importorskip("tqdm")
    expected = subprocess.run(
        [sys.executable, "-m", "kestrune", "terms", "--input", str(corpus)],
        capture_output=True, env=cli_env, check=True,
    ).stdout
    out, shown = _run_with_terminal_stderr(cli_env, tmp_path, ["terms", "-j", "2", "--input", str(corpus)])
    assert out == expected
    assert "corpus.txt" in shown and "%" in shown
    # Texts given as arguments are no file: no bar.
    out, shown = _run_with_terminal_stderr(cli_env, tmp_path, ["terms", "Running dogs"])
    assert (out, shown) == (b"run dog\n", "")


def test_ctrl_c_stops_the_workers_quietly(cli_env, tmp_path):
    path = tmp_path / "texts.txt"
    path.write_text("The quick brown fox's jumps over the lazy dogs at 12:30\n" * 300_000, encoding="utf-8")
    process = subprocess.Popen(
        [sys.executable, "-m", "kestrune", "analyze", "--json", "-j", "2", "--input", str(path)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=cli_env, cwd=tmp_path,
        # A shell's background job inherits SIGINT ignored; the test wants
        # the reaction of a program in the foreground.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    )
    try:
        assert process.stdout.readline()  # the workers are running
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=120)
    finally:
        process.kill()
        process.wait()
    assert (process.returncode, err) == (130, b"")
