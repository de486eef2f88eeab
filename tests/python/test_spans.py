"""The span mode from Python (kestrune._ext.SpanQueryAnalyzer) and from the
command line (kestrune query --spans)."""

import json
import pickle

import pytest

from _kestrune import query as q

from kestrune import _ext

RULES = """\
new york -> nyc;
nyc => big apple;
bank of america ~> boa;
cheap -> budget;
"""


def _clauses(result):
    return [(c.text, c.terms, c.increments, [c.first_word, c.last_word]) for c in result.clauses]


@pytest.fixture
def spans(analyzer):
    options = q.QueryAnalysisOptions(rewrites=q.RewriteLoader().parse(RULES))
    return _ext.SpanQueryAnalyzer(analyzer, options)


def test_runs_of_words_phrases_slop_and_prefixes(spans):
    result = spans.analyze('cheap new york hotels "love the nyc"~2 +bank of america run* *')
    assert _clauses(result) == [
        ("cheap", ["budget"], [1], [0, 0]),
        ("new york", ["nyc"], [1], [1, 2]),
        ("hotels", ["hotel"], [1], [3, 3]),
        ("love the nyc", ["love", "nyc"], [1, 2], [4, 6]),
        ("bank", ["bank"], [1], [7, 7]),  # "+" keeps it out of a run
        ("of", [], [], [8, 8]),  # no rule matches "america": no span
        ("america", ["america"], [1], [9, 9]),
        ("run*", ["run"], [1], [10, 10]),
    ]
    by_text = {c.text: c for c in result.clauses}
    assert [(a.terms, a.kind) for a in by_text["new york"].alternatives] == [
        (["big", "appl"], q.EQUIVALENT)
    ]
    assert by_text["love the nyc"].slop == 2 and by_text["love the nyc"].quoted
    assert by_text["love the nyc"].alternatives == []  # the whole phrase did not match
    assert by_text["run*"].prefix and by_text["run*"].slop is None
    assert by_text["bank"].occur == q.MUST
    assert [by_text["new york"].start, by_text["new york"].end] == [6, 14]


def test_byte_ranges_count_utf8_bytes(spans):
    text = "café new york"
    clause = spans.analyze(text).clauses[1]
    assert text.encode()[clause.start:clause.end].decode() == "new york"


def test_trace_names_rules_and_words(spans):
    trace = spans.trace('"new york" of america')
    assert trace.query.clauses[0].terms == ["nyc"]
    rewrite = trace.clauses[0].rewrites[0]
    assert (rewrite.first_word, rewrite.last_word, rewrite.before, rewrite.after) == (
        0, 1, ["new", "york"], ["nyc"])
    assert [step.rule_index for step in rewrite.steps] == [0]
    assert trace.clauses[0].alternative_rules == [1]
    assert trace.clauses[1].span_rule is None


def test_analyzer_is_kept_alive_and_options_are_copies(make_analyzer):
    analyzer = make_analyzer(stemming=False)
    spans = _ext.SpanQueryAnalyzer(analyzer, q.QueryAnalysisOptions([q.RewriteDefinition("a", "b")]))
    del analyzer
    assert spans.analyze("dogs").clauses[0].terms == ["dogs"]
    options = spans.options
    options.deduplicate_alternatives = False
    assert spans.options.deduplicate_alternatives


# Command line ---------------------------------------------------------------


@pytest.fixture
def rules_path(tmp_path):
    # Relative to the command's working directory, tmp_path.
    (tmp_path / "travel.rules").write_text(RULES, encoding="utf-8")
    return "travel.rules"


def test_cli_table(run_cli, rules_path):
    result = run_cli("query", "--spans", "--rules", rules_path, 'cheap new york "love the nyc"~2 run*')
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        'query: cheap new york "love the nyc"~2 run*\n'
        "  cheap             word 0     [cheap] -> [budget]\n"
        "  new york          words 1-2  [new york] -> [nyc]  equivalent [big appl]\n"
        '  "love the nyc"~2  words 3-5  [love nyc^2]\n'
        "  run*              word 6     [run] prefix\n"
    )


def test_cli_json(run_cli, rules_path):
    result = run_cli("query", "--spans", "--json", "--rules", rules_path,
                     'new york "a b"~3 run* -x')
    assert result.returncode == 0, result.stderr
    record = json.loads(result.stdout)
    clauses = record["clauses"]
    assert clauses[0] == {
        "occur": "SHOULD", "quoted": False, "text": "new york", "terms": ["nyc"],
        "increments": [1], "words": [0, 1], "bytes": [0, 8],
        "alternatives": [{"terms": ["big", "appl"], "kind": "EQUIVALENT"}],
    }
    assert clauses[1]["slop"] == 3 and "prefix" not in clauses[1]
    assert clauses[2]["prefix"] is True and "slop" not in clauses[2]
    assert clauses[3]["occur"] == "MUST_NOT"


def test_cli_explain(run_cli, rules_path):
    result = run_cli("query", "--spans", "--explain", "--rules", rules_path, "bank of america")
    assert result.returncode == 0, result.stderr
    assert result.stdout == (
        "query: bank of america\n"
        "  bank of america  words 0-2  [bank america]\n"
        '    words 0-2 match  travel.rules:3:1: rule 2 "bank of america ~> boa"\n'
        "    expansion [boa]  travel.rules:3:1: rule 2 \"bank of america ~> boa\"\n"
    )
    result = run_cli("query", "--spans", "--explain", "--json", "--rules", rules_path,
                     '"the new york"')
    clause = json.loads(result.stdout)["clauses"][0]
    assert clause["rewrites"][0]["words"] == [1, 2]
    assert clause["rewrites"][0]["steps"][0]["rule"]["source"]["line"] == 1


# Description ----------------------------------------------------------------


def test_description_pickles_and_builds_the_span_mode(tmp_path):
    from kestrune import QueryAnalyzerSpec
    from kestrune.descriptions import SpanQueryAnalyzerSpec

    desc = SpanQueryAnalyzerSpec(QueryAnalyzerSpec(rules="new york -> nyc"))
    copy = pickle.loads(pickle.dumps(desc))
    assert copy == desc and hash(copy) == hash(desc)
    assert desc != SpanQueryAnalyzerSpec()
    assert [c.terms for c in copy.analyze("cheap new york").clauses] == [["cheap"], ["nyc"]]
    assert copy.trace("new york").clauses[0].span_rule == 0
    assert len(copy.options.rewrites) == 1
    with pytest.raises(TypeError):
        SpanQueryAnalyzerSpec("new york -> nyc")  # type: ignore[arg-type]
