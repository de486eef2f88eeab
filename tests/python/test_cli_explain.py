"""query --explain and analyze --explain."""

import json

import pytest

from _kestrune import EnglishAnalyzer, EnglishAnalyzerOptions


@pytest.fixture
def travel(tmp_path):
    (tmp_path / "more.rules").write_text("cheap => budget;\n  cheap ~> low cost;\n")
    (tmp_path / "travel.rules").write_text(
        "# travel\nny -> nyc;\nnyc -> new york;\nnew york => big apple;\n"
        "a1 -> b1; b1 -> a1;\ninclude more.rules;\n")
    return "travel.rules"


def test_query_explain_names_every_rule(run_cli, travel):
    result = run_cli("query", "--explain", "--rules", travel, '+ny a1 "cheap" hotels')
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        'query: +ny a1 "cheap" hotels\n'
        "  +ny  [ny]\n"
        '    [ny] -> [nyc]  travel.rules:2:1: rule 0 "ny -> nyc"\n'
        '    [nyc] -> [new york]  travel.rules:3:1: rule 1 "nyc -> new york"\n'
        "    terms [new york]: no canonical rule changes them\n"
        '    equivalent [big appl]  travel.rules:4:1: rule 2 "new york => big apple"\n'
        "  a1  [a1]\n"
        '    [a1] -> [b1]  travel.rules:5:1: rule 3 "a1 -> b1"\n'
        '    [b1] -> [a1]  travel.rules:5:11: rule 4 "b1 -> a1"\n'
        "    cycle of 2 rules: stopped by the pass limit after 7 passes at [b1]\n"
        '  "cheap"  [cheap]\n'
        '    equivalent [budget]  more.rules:1:1: rule 5 "cheap => budget"\n'
        '    expansion [low cost]  more.rules:2:3: rule 6 "cheap ~> low cost"\n'
        "  hotels  [hotel]\n"
    )


def test_query_explain_json(run_cli, travel):
    result = run_cli("query", "--explain", "--json", "--rules", travel, "ny a1", "plain")
    assert result.returncode == 0, result.stderr
    first, second = (json.loads(line) for line in result.stdout.splitlines())
    ny, a1 = first["clauses"]
    assert ny["terms"] == ["new", "york"] and ny["analyzed_terms"] == ["ny"]
    assert [(s["before"], s["after"], s["rule"]["rule_index"]) for s in ny["steps"]] == [
        (["ny"], ["nyc"], 0),
        (["nyc"], ["new", "york"], 1),
    ]
    assert ny["steps"][1]["rule"] == {
        "rule_index": 1,
        "source": {"file": "travel.rules", "line": 3, "column": 1},
        "match": "nyc",
        "rewrite": "new york",
        "kind": "CANONICAL",
    }
    assert (ny["end"], ny["passes"], ny["cycle_length"]) == ("NO_RULE", 2, 0)
    assert ny["alternatives"][0]["rule"]["rule_index"] == 2
    assert (a1["end"], a1["passes"], a1["cycle_length"], a1["terms"]) == (
        "PASS_LIMIT", 7, 2, ["b1"])
    assert second["clauses"][0]["steps"] == [] and second["clauses"][0]["end"] == "NO_RULE"
    # Without --explain the records are as before.
    plain = json.loads(run_cli("query", "--json", "--rules", travel, "ny").stdout)
    assert sorted(plain["clauses"][0]) == ["alternatives", "occur", "quoted", "terms", "text"]


@pytest.mark.parametrize("flags", [[], ["--no-stemming", "--ascii-folding"],
                                   ["--no-stop-filter", "--no-lowercase"]])
def test_analyze_explain_ends_with_the_analyzers_tokens(run_cli, flags):
    text = "The Running dogs's café ﬁne"
    result = run_cli("analyze", "--explain", "--json", *flags, text)
    assert result.returncode == 0, result.stderr
    records = [json.loads(line) for line in result.stdout.splitlines()]
    stages = list(dict.fromkeys(record["stage"] for record in records))
    assert stages[0] == "tokenizer"
    options = EnglishAnalyzerOptions()
    options.stemming = "--no-stemming" not in flags
    options.ascii_folding = "--ascii-folding" in flags
    options.stop_filter = "--no-stop-filter" not in flags
    options.lowercase = "--no-lowercase" not in flags
    expected = [
        {"input": 1, "stage": stages[-1], "text": t.text, "start_offset": t.start_offset,
         "end_offset": t.end_offset, "position": t.position,
         "position_increment": t.position_increment, "keyword": t.keyword}
        for t in EnglishAnalyzer(options).analyze(text)
    ]
    assert [r for r in records if r["stage"] == stages[-1]] == expected


def test_analyze_explain_table(run_cli):
    result = run_cli("analyze", "--explain", "The dogs")
    assert result.returncode == 0, result.stderr
    assert [line.split() for line in result.stdout.splitlines()] == [
        ["text", "start", "end", "position", "increment", "keyword"],
        ["tokenizer"],
        ["The", "0", "3", "0", "1", "no"],
        ["dogs", "4", "8", "1", "1", "no"],
        ["normalization"],
        ["the", "0", "3", "0", "1", "no"],
        ["dogs", "4", "8", "1", "1", "no"],
        ["stop", "words"],
        ["dogs", "4", "8", "1", "2", "no"],
        ["stemming"],
        ["dog", "4", "8", "1", "2", "no"],
    ]
