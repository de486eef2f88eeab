"""The kestrune command line, run as `python -m kestrune`."""

import json
import random
import subprocess
import sys
from pathlib import Path

import pytest

from kestrune import cli

ROOT = Path(__file__).resolve().parents[2]


def test_analyze_table(run_cli):
    result = run_cli("analyze", "The quick brown fox's jumps")
    assert result.returncode == 0, result.stderr
    header, *rows = result.stdout.splitlines()
    assert header.split() == ["text", "start", "end", "position", "increment", "keyword"]
    assert [row.split() for row in rows] == [
        ["quick", "4", "9", "1", "2", "no"],
        ["brown", "10", "15", "2", "1", "no"],
        ["fox", "16", "21", "3", "1", "no"],
        ["jump", "22", "27", "4", "1", "no"],
    ]
    # Columns line up under the header.
    assert len({len(line) for line in result.stdout.splitlines()}) == 1


def test_analyze_json_matches_the_module(run_cli, analyzer):
    texts = ["Hello World", "to be", "café au lait's"]
    result = run_cli("analyze", "--json", *texts)
    assert result.returncode == 0, result.stderr
    records = [json.loads(line) for line in result.stdout.splitlines()]
    expected = [
        {
            "input": number,
            "text": t.text,
            "start_offset": t.start_offset,
            "end_offset": t.end_offset,
            "position": t.position,
            "position_increment": t.position_increment,
            "keyword": t.keyword,
        }
        for number, text in enumerate(texts, 1)
        for t in analyzer.analyze(text)
    ]
    assert records == expected
    assert [r["text"] for r in records] == ["hello", "world", "café", "au", "lait"]


def test_keep_file_marks_keywords(run_cli, words_file):
    result = run_cli("analyze", "--json", "--keep", words_file("Jumps"), "jumps running")
    assert result.returncode == 0, result.stderr
    records = [json.loads(line) for line in result.stdout.splitlines()]
    assert [(r["text"], r["keyword"]) for r in records] == [("jumps", True), ("run", False)]


def test_terms_one_line_per_input_line(run_cli, tmp_path):
    lines = "Running dogs\n\nThe cats\r\nto be\ncafé\n"
    result = run_cli("terms", stdin=lines)
    assert (result.returncode, result.stdout) == (0, "run dog\n\ncat\n\ncafé\n")
    path = tmp_path / "texts.txt"
    path.write_text(lines, encoding="utf-8")
    result = run_cli("terms", "--separator", ",", "--input", str(path))
    assert (result.returncode, result.stdout) == (0, "run,dog\n\ncat\n\ncafé\n")


@pytest.mark.parametrize(
    "flags, text, expected",
    [
        ([], "The Running dogs", "run dog"),
        (["--no-stemming"], "The Running dogs", "running dogs"),
        (["--no-stop-filter"], "The Running dogs", "the run dog"),
        # Stop words are matched after lower-casing, so "The" stays.
        (["--no-lowercase", "--no-stemming"], "The Running dogs", "The Running dogs"),
        (["--no-possessive", "--no-stemming"], "fox's", "fox's"),
        (["--no-unicode-normalization", "--no-stemming"], "ﬁne", "ﬁne"),
        (["--ascii-folding", "--no-stemming"], "Café", "cafe"),
    ],
)
def test_analyzer_flags(run_cli, flags, text, expected):
    result = run_cli("terms", *flags, text)
    assert (result.returncode, result.stdout) == (0, expected + "\n"), result.stderr


def test_stop_words_file_replaces_the_default_list(run_cli, words_file):
    result = run_cli("terms", "--stop-words", words_file("Quick", "", "  fox  "), "the quick fox jumps")
    assert (result.returncode, result.stdout) == (0, "the jump\n"), result.stderr


def test_normalize(run_cli):
    result = run_cli("normalize", "The Cat's ÉCOLE", "--ascii-folding")
    assert (result.returncode, result.stdout) == (0, "the cat's ecole\n"), result.stderr


@pytest.mark.parametrize(
    "flags, expected",
    [
        ([], "cat 2024 run x86"),
        (["--min-term-length", "3", "--drop-numeric"], "cat run x86"),
        (["--character-policy", "ascii-alphabetic", "--separator", "-"], "cat-run"),
        (["--character-policy", "alphabetic", "--no-stop-filter"], "the cat of run"),
    ],
)
def test_extract_flags(run_cli, flags, expected):
    result = run_cli("extract", *flags, "The cats of 2024 running x86")
    assert (result.returncode, result.stdout) == (0, expected + "\n"), result.stderr


def test_standard_input_is_processed_line_by_line(converse):
    # Each answer arrives before the next line is sent: nothing waits for the
    # end of the input.
    assert converse(["terms"], ["Running dogs", "The cats"]) == ["run dog\n", "cat\n"]


def test_closed_output_ends_quietly(cli_env, tmp_path):
    path = tmp_path / "many.txt"
    path.write_text("The quick brown foxes jumped\n" * 50000, encoding="utf-8")
    process = subprocess.Popen(
        [sys.executable, "-m", "kestrune", "terms", "--input", str(path)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=cli_env,
        cwd=tmp_path,
    )
    assert process.stdout.readline() == b"quick brown fox jump\n"
    process.stdout.close()
    stderr = process.stderr.read().decode()
    assert process.wait(timeout=120) == 0
    assert stderr == ""


@pytest.mark.parametrize(
    "args, fragment",
    [
        (["analyze", "--bogus", "x"], "--bogus"),
        (["frobnicate", "x"], "frobnicate"),
        ([], "required"),
        (["extract", "--min-term-length", "0", "x"], "--min-term-length"),
        (["extract", "--min-term-length", "1.5", "x"], "--min-term-length"),
        (["extract", "--character-policy", "digits", "x"], "--character-policy"),
        (["terms", "--input", "missing.txt"], "missing.txt"),
        (["terms", "--input", "."], "cannot read"),
        (["terms", "--stop-words", "missing.txt", "x"], "missing.txt"),
        (["analyze", "--keep", "missing.txt", "x"], "missing.txt"),
        (["terms", "--input", "-", "x"], "not both"),
    ],
)
def test_usage_errors_exit_2_with_one_line(run_cli, args, fragment):
    result = run_cli(*args)
    assert result.returncode == 2
    assert result.stdout == ""
    lines = result.stderr.splitlines()
    assert len(lines) == 1, result.stderr
    assert lines[0].startswith("kestrune: error: ")
    assert fragment in lines[0]


def test_help_and_version(run_cli):
    result = run_cli("extract", "--help")
    assert result.returncode == 0
    for flag in ("--min-term-length", "--drop-numeric", "--character-policy", "--stop-words", "--keep", "--input"):
        assert flag in result.stdout
    result = run_cli("--version")
    assert result.returncode == 0 and result.stdout.startswith("kestrune ")


# Characters around which cutting a text could change its analysis or
# normalization: spaces and what attaches to them (combining marks, ZWJ,
# format characters), final sigma, ligatures and letters that fold, joiners
# of words (apostrophes, colons, periods), CJK and emoji.
_TRICKY = [" ", " ", "  ", "a", "Z", "9", "'", "\u2019", ":", ".", ",", "-", "\u0301", "\u200d",
           "\u00ad", "\u03a3", "\u03c3", "O\u0308", "\ufb01", "\u00c6", "\u00df", "\u0130",
           "\u6771\u4eac", "\U0001F44D\U0001F3FD", "\u00a0", "x\u0327", "'s"]


@pytest.mark.parametrize("fields", [{}, {"ascii_folding": True}, {"lowercase": False},
                                    {"unicode_normalization": False, "stemming": False}])
def test_long_texts_cut_into_pieces_analyse_and_normalize_as_the_whole(make_analyzer, fields):
    analyzer = make_analyzer(**fields)
    rng = random.Random(5)
    prose = (ROOT.parent / "shared" / "corpora" / "multilingual-2mb.txt")
    texts = ["".join(rng.choice(_TRICKY) for _ in range(rng.randint(0, 80))) for _ in range(2000)]
    if prose.exists():
        texts.append(prose.read_text(encoding="utf-8")[:200_000].replace("\n", " "))
    for text in texts:
        pieces = list(cli.text_pieces(text, rng.randint(1, 20)))
        assert "".join(pieces) == text
        assert [t for p in pieces for t in analyzer.analyze_terms(p)] == analyzer.analyze_terms(text)
        assert "".join(analyzer.normalize(p) for p in pieces) == analyzer.normalize(text)


def test_long_lines_print_what_one_piece_prints(monkeypatch, capsys, tmp_path):
    # Empty terms (a lone "'s") keep their separators across pieces.
    text = " ".join(["The Cat's ÉCOLE", "'s", "running dogs", "12:30"] * 30)
    commands = [["terms", "-s", ","], ["extract", "-s", ","], ["normalize"]]
    outputs = []
    for command in commands:
        assert cli.main([*command, text]) == 0
        outputs.append(capsys.readouterr().out)
    monkeypatch.setattr(cli, "_PIECE", 16)
    for command, whole in zip(commands, outputs):
        assert cli.main([*command, text]) == 0
        assert capsys.readouterr().out == whole
