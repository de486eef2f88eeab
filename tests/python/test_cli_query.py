"""The query and check-rules commands of the command line."""

import json
import random
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

from _kestrune import query
from kestrune import cli, rules_cli

EXAMPLES = Path(__file__).resolve().parents[2] / "examples" / "rules"

TRAVEL = """\
# a comment
nyc -> new york;
new york ~> manhattan;
cheap => budget;
hotel => inn; hotel ~> motel;
"""


@pytest.fixture
def rules_file(tmp_path):
    """Writes rule text to a file under tmp_path and returns its path."""

    def write(text, name="test.rules"):
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
        return str(path)

    return write


def _analyzed(stdout):
    return [json.loads(line) for line in stdout.splitlines()]


def _terms(record):
    """(text, terms, [(kind, terms) of each alternative]) of each clause."""
    return [
        (c["text"], c["terms"], [(a["kind"], a["terms"]) for a in c["alternatives"]])
        for c in record["clauses"]
    ]


# query ---------------------------------------------------------------------


def test_query_table(run_cli, rules_file):
    result = run_cli("query", "--rules", rules_file(TRAVEL), '+NYC "the hotels" -cheap the', "")
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        'query: +NYC "the hotels" -cheap the\n'
        "  +NYC          [nyc] -> [new york]  expansion [manhattan]\n"
        '  "the hotels"  [hotel]              equivalent [inn], expansion [motel]\n'
        "  -cheap        [cheap]              equivalent [budget]\n"
        "  the           []\n"
        "\n"
        "query:\n"
        "  (no clauses)\n"
    )


def test_query_json_matches_the_module(run_cli, rules_file, analyzer, tmp_path):
    texts = ['+nyc "big apple" -cheap hotels', "", 'x "a b c" -- "unterminated']
    path = tmp_path / "queries.txt"
    path.write_text("".join(t + "\n" for t in texts), encoding="utf-8")
    result = run_cli("query", "--json", "--rules", rules_file(TRAVEL), "--input", str(path))
    assert result.returncode == 0, result.stderr

    options = query.QueryAnalysisOptions()
    options.rewrites = query.RewriteLoader().load_file(str(tmp_path / "test.rules"))
    query_analyzer = query.QueryAnalyzer(analyzer, options)
    expected = [
        {
            "text": q.text,
            "clauses": [
                {
                    "occur": c.occur.name,
                    "quoted": c.quoted,
                    "text": c.text,
                    "terms": c.terms,
                    "alternatives": [{"terms": a.terms, "kind": a.kind.name} for a in c.alternatives],
                }
                for c in q.clauses
            ],
        }
        for q in map(query_analyzer.analyze, texts)
    ]
    assert _analyzed(result.stdout) == expected
    assert expected[0]["clauses"][0] == {
        "occur": "MUST",
        "quoted": False,
        "text": "nyc",
        "terms": ["new", "york"],
        "alternatives": [{"terms": ["manhattan"], "kind": "EXPANSION"}],
    }


def test_query_streams_standard_input(converse, rules_file):
    # Each answer arrives before the next query is sent.
    answers = converse(["query", "--json", "--rules", rules_file(TRAVEL)], ["nyc", "-Hotels"])
    terms = [json.loads(answer)["clauses"][0]["terms"] for answer in answers]
    assert terms == [["new", "york"], ["hotel"]]


@pytest.mark.parametrize(
    "order, expected",
    [
        # Rules are concatenated in flag order; the earliest canonical rule wins.
        (["first", "second"], ["blue"]),
        (["second", "first"], ["green"]),
    ],
)
def test_query_rule_files_in_flag_order_with_includes(run_cli, rules_file, order, expected):
    # Includes resolve against the including file's directory, not the
    # working directory.
    files = {
        "first": rules_file('include "more/blue.rules";', name="rules/first.rules"),
        "second": rules_file("red -> green;", name="rules/second.rules"),
    }
    rules_file("red -> blue;", name="rules/more/blue.rules")
    flags = [arg for name in order for arg in ("--rules", files[name])]
    result = run_cli("query", "--json", *flags, "Red")
    assert result.returncode == 0, result.stderr
    assert _terms(_analyzed(result.stdout)[0]) == [("Red", expected, [])]


@pytest.mark.parametrize(
    "flags, expected",
    [
        ([], [("car", ["car"], [("EQUIVALENT", ["auto"])])]),
        (
            ["--no-dedupe"],
            [("car", ["car"], [("EQUIVALENT", ["auto"]), ("EXPANSION", ["auto"]), ("EQUIVALENT", ["car"])])],
        ),
        # Analyzer flags apply to the rules as well as to the query.
        (["--no-stemming"], [("car", ["car"], [("EQUIVALENT", ["auto"]), ("EQUIVALENT", ["cars"])])]),
    ],
)
def test_query_flags(run_cli, rules_file, flags, expected):
    path = rules_file("car => auto; car ~> auto; car => cars;")
    result = run_cli("query", "--json", "--rules", path, *flags, "car")
    assert result.returncode == 0, result.stderr
    assert _terms(_analyzed(result.stdout)[0]) == expected


# Rule files that cannot be loaded ------------------------------------------

# (files, message, FILE:LINE:COLUMN of the statement at fault or None)
LOAD_FAILURES = [
    ({"test.rules": "a => b;\nc d\n"}, "invalid rewrite statement: c d", "test.rules:2:1"),
    ({"test.rules": "a => ;"}, "rewrite statements require non-empty match and rewrite text",
     "test.rules:1:1"),
    ({"test.rules": 'x => y;  include "test.rules";'},
     "cyclic rewrite include detected for file: {tmp}/test.rules", "test.rules:1:10"),
    ({"test.rules": "\ninclude sub/missing.rules;"},
     "failed to open rewrite file: {tmp}/sub/missing.rules", "test.rules:2:1"),
    ({"test.rules": "include sub/bad.rules;", "sub/bad.rules": "\n  =>"},
     "rewrite statements require non-empty match and rewrite text", "sub/bad.rules:2:3"),
    ({}, "failed to open rewrite file: {tmp}/test.rules", None),
]


@pytest.mark.parametrize("files, message, where", LOAD_FAILURES)
def test_query_rule_load_failure_exits_2(run_cli, rules_file, tmp_path, files, message, where):
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        rules_file(text, name=name)
    result = run_cli("query", "--rules", "test.rules", "a")
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == f"kestrune: error: {where or 'test.rules'}: {message.format(tmp=tmp_path)}\n"


@pytest.mark.parametrize("files, message, where", LOAD_FAILURES)
def test_check_rules_reports_load_failures_and_goes_on(run_cli, rules_file, tmp_path, files,
                                                       message, where):
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        rules_file(text, name=name)
    rules_file("red => blue;", name="good.rules")
    message = message.format(tmp=tmp_path)
    result = run_cli("check-rules", "test.rules", "good.rules")
    assert result.returncode == 2
    assert result.stderr == f"kestrune: error: {where or 'test.rules'}: {message}\n"
    assert result.stdout == "good.rules: 1 rule, 0 errors, 0 warnings\n"
    result = run_cli("check-rules", "--json", "test.rules", "good.rules")
    assert result.returncode == 2
    failed, good = _analyzed(result.stdout)
    expected = {"file": "test.rules", "error": message}
    if where:
        file, line, column = where.rsplit(":", 2)
        expected["source"] = {"file": file, "line": int(line), "column": int(column)}
    assert failed == expected
    assert sorted(good) == ["file", "issues", "rules"]


# check-rules ---------------------------------------------------------------


def test_check_rules_report(run_cli, rules_file):
    path = rules_file("the -> x\n  y;\nNYC -> new york;\nnyc -> big apple;\nhotels => inns;\n"
                      "  hotel => inn;\n")
    result = run_cli("check-rules", path)
    assert result.returncode == 1, result.stderr
    assert result.stdout == (
        f"{path}:1:1: error EMPTY_MATCH_TERMS: rule 0 analyzes to no match terms and can never trigger\n"
        f"{path}:1:1: warning RULE_TEXT_SPANS_LINES: the rewrite text of rule 0 spans 2 lines: "
        "is a ';' missing at the end of a line?\n"
        f"{path}:3:1: error CONFLICTING_CANONICAL_TARGET: canonical rewrites 1, 2 share analyzed "
        "match terms 'nyc' but rewrite to different analyzed targets\n"
        f'{path}:4:1: note: rule 2 "nyc -> big apple" analyzes to [nyc] -> [big appl]\n'
        f"{path}:5:1: warning DUPLICATE_ALTERNATIVE_RULE: alternative rewrites 3, 4 are exact analyzed duplicates\n"
        f'{path}:6:3: note: rule 4 "hotel => inn" analyzes to [hotel] -> [inn]\n'
        f"{path}: 5 rules, 2 errors, 2 warnings\n"
    )
    assert result.stderr == ""


def test_check_rules_places_rules_in_included_files(run_cli, rules_file):
    rules_file("colour -> color;\n", name="sub/spelling.rules")
    rules_file("# main\ncolor -> colour;\ninclude sub/spelling.rules;\n"
               "  tv => television; include sub/spelling.rules\n", name="main.rules")
    result = run_cli("check-rules", "main.rules")
    assert result.returncode == 1, result.stderr
    note = 'note: rule {} "colour -> color" analyzes to [colour] -> [color]'
    # In the order of the rules they are at, as the files are read.
    assert result.stdout.splitlines() == [
        "main.rules:2:1: error CANONICAL_CYCLE: canonical rewrites 0, 1 form a cycle",
        "sub/spelling.rules:1:1: " + note.format(1),
        "sub/spelling.rules:1:1: warning SHADOWED_CANONICAL_RULE: rule 3 is shadowed by "
        "earlier canonical rule 1",
        "sub/spelling.rules:1:1: " + note.format(3),
        "main.rules: 4 rules, 1 error, 1 warning",
    ]
    result = run_cli("check-rules", "--json", "main.rules")
    sources = [rule["source"] for rule in _analyzed(result.stdout)[0]["rules"]]
    assert sources == [
        {"file": "main.rules", "line": 2, "column": 1},
        {"file": "sub/spelling.rules", "line": 1, "column": 1},
        {"file": "main.rules", "line": 4, "column": 3},
        {"file": "sub/spelling.rules", "line": 1, "column": 1},
    ]


def test_check_rules_warns_of_rule_text_a_missing_semicolon_made(run_cli, rules_file):
    # Line 1 lacks its ';', so line 2 is part of rule 0's rewrite text.
    path = rules_file("nyc -> new york\nhotel => inn;\nred\ncar -> auto;\ncolour -> color;\n")
    result = run_cli("check-rules", "--json", path)
    assert result.returncode == 0, result.stderr
    issues = [(i["code"], i["rule_indices"], i["message"])
              for i in _analyzed(result.stdout)[0]["issues"]]
    assert issues == [
        ("RULE_TEXT_SPANS_LINES", [0],
         "the rewrite text of rule 0 spans 2 lines: is a ';' missing at the end of a line?"),
        ("OPERATOR_IN_RULE_TEXT", [0],
         "the rewrite text of rule 0 contains the operator '=>': is a ';' missing?"),
        ("RULE_TEXT_SPANS_LINES", [1],
         "the match text of rule 1 spans 2 lines: is a ';' missing at the end of a line?"),
    ]
    assert run_cli("check-rules", "--strict", path).returncode == 1


def test_check_rules_shows_binary_files_escaped_and_cut_short(run_cli, tmp_path):
    # Not rule files: one long statement of control characters and bytes
    # that are not UTF-8 with no operator (no ';', '#' or '>'), and one that
    # parses as a rule. The report must not drive the terminal.
    junk = bytes(b for b in range(256) if b not in b";#>") * 8
    (tmp_path / "one.bin").write_bytes(junk)
    (tmp_path / "two.bin").write_bytes(b"a\x07b\xff => c;")
    result = run_cli("check-rules", "one.bin", "two.bin")
    assert result.returncode == 2
    first, second = result.stderr.splitlines()
    assert first.startswith("kestrune: error: one.bin:1:1: invalid rewrite statement: ")
    assert first.endswith("\u2026") and len(first) < 200
    assert second == "kestrune: error: two.bin:1:1: the rule is not UTF-8 text"
    assert not any(c < " " or "\x7f" <= c <= "\x9f" for c in first), first


def test_check_rules_fails_even_when_its_output_is_cut_short(cli_env, rules_file, tmp_path):
    # Many rules with issues, so that the output outgrows the pipe's buffer
    # long after its reader has gone.
    rules_file("".join(f"w{i} => w{i};\n" for i in range(20000)) + "the -> x;\n", name="big.rules")
    rules_file("a -> b; b -> a;", name="cycle.rules")
    command = (f"{shlex.quote(sys.executable)} -m kestrune check-rules big.rules cycle.rules"
               " | head -1; exit ${PIPESTATUS[0]}")
    result = subprocess.run(["bash", "-c", command], cwd=tmp_path, env=cli_env,
                            capture_output=True, text=True, check=False)
    assert result.returncode == 1, result.stderr
    assert result.stdout.count("\n") == 1 and result.stderr == ""


@pytest.mark.parametrize(
    "text, flags, status",
    [
        ("red => blue; cyan -> green;", [], 0),
        ("red => blue; cyan -> green;", ["--strict"], 0),
        ("", ["--strict"], 0),
        ("cars => car;", [], 0),  # a warning only
        ("cars => car;", ["--strict"], 1),
        # Without deduplication an alternative equal to its match is no issue.
        ("cars => car;", ["--strict", "--no-dedupe"], 0),
        # Without stemming the two sides differ.
        ("cars => car;", ["--strict", "--no-stemming"], 0),
        ("red -> blue; blue -> red;", [], 1),
        ("the => x;", [], 1),
        # A stop list that lacks "the" makes the rule useful.
        ("the => x;", ["--stop-words", "stop.txt"], 0),
    ],
)
def test_check_rules_exit_status(run_cli, rules_file, words_file, text, flags, status):
    words_file("and", name="stop.txt")
    result = run_cli("check-rules", *flags, rules_file(text))
    assert result.returncode == status, result.stdout + result.stderr
    assert result.stderr == ""


def test_check_rules_json_matches_the_validator(run_cli, rules_file, analyzer):
    paths = [
        rules_file("red -> blue; blue -> red; cars => car; x ~> y", name="one.rules"),
        rules_file("", name="two.rules"),
    ]
    result = run_cli("check-rules", "--json", *paths)
    assert result.returncode == 1, result.stderr
    records = _analyzed(result.stdout)
    validated = query.RewriteValidator(analyzer).validate(query.RewriteLoader().load_file(paths[0]))
    assert records[0] == {
        "file": paths[0],
        "rules": [
            {
                "rule_index": r.rule_index,
                "source": {"file": paths[0], "line": 1, "column": column},
                "match": r.definition.match,
                "rewrite": r.definition.rewrite,
                "kind": r.definition.kind.name,
                "analyzed_match_terms": r.analyzed_match_terms,
                "analyzed_rewrite_terms": r.analyzed_rewrite_terms,
            }
            for r, column in zip(validated.rewrites, [1, 14, 27, 40])
        ],
        "issues": [
            {
                "severity": i.severity.name,
                "code": i.code.name,
                "rule_indices": i.rule_indices,
                "message": i.message,
            }
            for i in validated.issues
        ],
    }
    assert records[0]["rules"][3]["kind"] == "EXPANSION"
    assert {(i["severity"], i["code"], tuple(i["rule_indices"])) for i in records[0]["issues"]} == {
        ("ERROR", "CANONICAL_CYCLE", (0, 1)),
        ("WARNING", "SHADOWED_ALTERNATIVE_RULE", (2,)),
    }
    assert records[1] == {"file": paths[1], "rules": [], "issues": []}


@pytest.mark.parametrize(
    "args, fragment",
    [
        (["check-rules"], "FILE"),
        (["check-rules", "--input", "x", "a.rules"], "--input"),
        (["check-rules", "--stop-words", "missing.txt", "a.rules"], "missing.txt"),
        (["query", "--input", "missing.txt"], "missing.txt"),
        (["query", "--rules"], "--rules"),
        (["query", "-cheap", "hotels"], "goes after '--'"),
    ],
)
def test_usage_errors(run_cli, args, fragment):
    result = run_cli(*args)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr.startswith("kestrune: error: ") and result.stderr.count("\n") == 1
    assert fragment in result.stderr


# The example rule files ----------------------------------------------------


def test_example_problems_rules_report_every_code(run_cli):
    result = run_cli("check-rules", "--json", str(EXAMPLES / "problems.rules"))
    assert result.returncode == 1, result.stderr
    [record] = _analyzed(result.stdout)
    assert {issue["code"] for issue in record["issues"]} == set(query.RewriteValidationCode.__members__)


def test_example_sample_rules_are_clean_and_rewrite(run_cli):
    path = str(EXAMPLES / "sample.rules")
    result = run_cli("check-rules", "--strict", path)
    assert (result.returncode, result.stdout) == (0, f"{path}: 13 rules, 0 errors, 0 warnings\n"), result.stderr
    result = run_cli("query", "--json", "--rules", path, '+nyc "big apple" -cheap hotels')
    assert result.returncode == 0, result.stderr
    assert _terms(_analyzed(result.stdout)[0]) == [
        ("nyc", ["new", "york"], [("EXPANSION", ["manhattan"])]),
        ("big apple", ["new", "york"], [("EXPANSION", ["manhattan"])]),
        ("cheap", ["cheap"], [("EQUIVALENT", ["budget"])]),
        # From the included synonyms.rules.
        ("hotels", ["hotel"], [("EQUIVALENT", ["inn"]), ("EXPANSION", ["motel"])]),
    ]


def test_long_queries_are_cut_where_the_parser_ends_a_clause():
    # Random queries over the characters the parser treats specially: the
    # clauses of the pieces are the clauses of the whole.
    parser = query.QueryParser()
    alphabet = ['a', 'b', ' ', '  ', '\t', '\n', '"', '+', '-', '+ ', '- ', '\u00a0', 'é']
    rng = random.Random(7)
    for _ in range(3000):
        text = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 60)))
        size = rng.randint(1, 12)
        pieces = rules_cli._pieces(text, size)
        assert "".join(text[start:end] for start, end in pieces) == text
        whole = [(c.occur, c.text, c.quoted) for c in parser.parse(text).clauses]
        cut = [(c.occur, c.text, c.quoted)
               for start, end in pieces for c in parser.parse(text[start:end]).clauses]
        assert cut == whole, (text, pieces)


@pytest.mark.parametrize("flags", [[], ["--json"], ["--explain"], ["--explain", "--json"]])
def test_long_queries_in_pieces_print_what_one_piece_prints(monkeypatch, capsys, rules_file, flags):
    path = rules_file(TRAVEL)
    text = " ".join(['+nyc "big apple" -cheap hotels', '"unterminated quote and', "x" * 50,
                     "new", "york", "colour"] * 20)
    main = ["query", "--rules", path, *flags, text]
    assert cli.main(main) == 0
    whole = capsys.readouterr().out
    monkeypatch.setattr(rules_cli, "_PIECE", 40)
    assert len(rules_cli._pieces(text, 40)) > 10
    assert cli.main(main) == 0
    assert capsys.readouterr().out == whole
