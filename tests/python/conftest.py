"""Shared fixtures for the _kestrune module and the kestrune command line."""

import os
import subprocess
import sys

import pytest

import _kestrune


@pytest.fixture(scope="session")
def analyzer():
    """A default English analyzer, shared: analyzers are immutable."""
    return _kestrune.EnglishAnalyzer()


@pytest.fixture(scope="session")
def make_analyzer():
    """Builds an analyzer from option overrides: make_analyzer(stemming=False)."""

    def make(**fields):
        options = _kestrune.EnglishAnalyzerOptions()
        for name, value in fields.items():
            setattr(options, name, value)
        return _kestrune.EnglishAnalyzer(options)

    return make


@pytest.fixture(scope="session")
def unstemmed(make_analyzer):
    """Keeps token texts recognisable for extraction tests."""
    return make_analyzer(stemming=False)


@pytest.fixture
def words_file(tmp_path):
    """Writes words one a line and returns the path."""

    def write(*words, name="words.txt"):
        path = tmp_path / name
        path.write_text("".join(w + "\n" for w in words), encoding="utf-8")
        return str(path)

    return write


@pytest.fixture(scope="session")
def cli_env():
    env = dict(os.environ)
    env["PYTHONIOENCODING"] = "utf-8"
    return env


@pytest.fixture
def run_cli(cli_env, tmp_path):
    """Runs `python -m kestrune ARGS` and returns the CompletedProcess."""

    def run(*args, stdin=""):
        return subprocess.run(
            [sys.executable, "-m", "kestrune", *args],
            input=stdin,
            capture_output=True,
            text=True,
            encoding="utf-8",
            env=cli_env,
            cwd=tmp_path,
            timeout=120,
        )

    return run
