"""Shared fixtures for the _kestrune module and the kestrune command line."""

import concurrent.futures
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


# Field names of the query records, in declaration order.
_QUERY_RECORD_FIELDS = {
    "ParsedClause": ("occur", "text", "quoted"),
    "ParsedQuery": ("text", "clauses"),
    "RewriteDefinition": ("match", "rewrite", "kind"),
    "QueryAnalysisOptions": ("rewrites", "deduplicate_alternatives"),
    "AnalyzedAlternative": ("terms", "kind"),
    "AnalyzedClause": ("occur", "text", "quoted", "terms", "alternatives"),
    "AnalyzedQuery": ("text", "clauses"),
    "ValidatedRewrite": ("rule_index", "definition", "analyzed_match_terms", "analyzed_rewrite_terms"),
    "RewriteValidationIssue": ("severity", "code", "rule_indices", "message"),
    "RewriteValidationResult": ("rewrites", "issues"),
}


def _to_plain(value):
    if isinstance(value, list):
        return [_to_plain(v) for v in value]
    kind = type(value)
    if kind.__module__ == "_kestrune.query":
        if kind.__name__ in _QUERY_RECORD_FIELDS:
            fields = _QUERY_RECORD_FIELDS[kind.__name__]
            return (kind.__name__, *(_to_plain(getattr(value, f)) for f in fields))
        if hasattr(kind, "__members__"):
            return (kind.__name__, value.name, int(value))
    return value


@pytest.fixture(scope="session")
def plain():
    """Turns query records (and lists of them) into nested tuples, field by
    field, so that whole results compare with ==. Enumeration values keep
    their enumeration's name, so members of different enumerations never
    compare equal."""
    return _to_plain


@pytest.fixture
def converse(cli_env, tmp_path):
    """Runs `python -m kestrune ARGS`, sends each line and returns the line
    it answers with before the next is sent (so nothing waits for the end of
    the input); then closes the input and checks the exit status is 0."""

    def talk(args, lines):
        process = subprocess.Popen(
            [sys.executable, "-m", "kestrune", *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
            encoding="utf-8",
            env=cli_env,
            cwd=tmp_path,
        )
        answers = []
        try:
            with concurrent.futures.ThreadPoolExecutor(1) as pool:
                for line in lines:
                    process.stdin.write(line + "\n")
                    process.stdin.flush()
                    answers.append(pool.submit(process.stdout.readline).result(timeout=60))
            process.stdin.close()
            assert process.wait(timeout=60) == 0
        finally:
            process.kill()
            process.wait()
        return answers

    return talk
