"""Ctrl-C stops the command line between texts: exit status 130, no
traceback, whatever it was reading from."""

import signal
import subprocess
import sys

import pytest

LINE = "The quick brown fox's jumps over the lazy dogs at 12:30\n"


@pytest.mark.parametrize("source", ["stdin", "file"])
@pytest.mark.parametrize("command", [["analyze"], ["terms"], ["query", "--json"]])
def test_sigint_between_texts_stops_the_run(cli_env, tmp_path, source, command):
    args = [sys.executable, "-m", "kestrune", *command]
    if source == "file":
        # Far more texts than are analysed before the signal arrives.
        path = tmp_path / "texts.txt"
        path.write_text(LINE * 500_000, encoding="utf-8")
        args += ["--input", str(path)]
    process = subprocess.Popen(
        args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=cli_env, cwd=tmp_path,
        # A shell's background job inherits SIGINT ignored; the test wants
        # the reaction of a program in the foreground.
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        if source == "stdin":
            # The input stays open: the program waits for the next text.
            process.stdin.write(LINE.encode())
            process.stdin.flush()
        assert process.stdout.readline()  # it is running, past start-up
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=120)
    finally:
        process.kill()
        process.wait()
    assert process.returncode == 130
    assert err == b""
