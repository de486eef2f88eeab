"""kestrune._ext: rule sources, query traces and the analyzer's stages."""

import pytest

from _kestrune import EnglishAnalyzer, EnglishAnalyzerOptions
from _kestrune.query import (
    QueryAnalysisOptions,
    QueryAnalyzer,
    RewriteDefinition,
    RewriteKind,
    RewriteLoader,
)
from kestrune import _ext


def _where(sources):
    return [(s.file, s.line, s.column) for s in sources]


def test_sources_of_rules_across_includes(tmp_path):
    main = tmp_path / "main.rules"
    main.write_text("# travel\nnyc -> new york;\n  include more/extra.rules; car => auto\n")
    (tmp_path / "more").mkdir()
    extra = tmp_path / "more" / "extra.rules"
    extra.write_text("\n\n   big apple ~> nyc;\n")
    loaded = _ext.load_file_with_sources(str(main))
    assert [(r.match, r.rewrite, r.kind) for r in loaded.rewrites] == [
        (r.match, r.rewrite, r.kind) for r in RewriteLoader().load_file(str(main))
    ]
    assert _where(loaded.sources) == [
        (str(main), 2, 1),
        (str(extra), 3, 4),
        (str(main), 3, 29),
    ]
    text = _ext.parse_with_sources("a => b;\n  é -> e", "inline")
    assert _where(text.sources) == [("inline", 1, 1), ("inline", 2, 3)]


def test_errors_carry_the_place_and_the_usual_message(tmp_path):
    bad = tmp_path / "bad.rules"
    bad.write_text("a => b;\n\n  oops;\n")
    with pytest.raises(ValueError) as plain:
        RewriteLoader().load_file(str(bad))
    with pytest.raises(_ext.RewriteStatementError) as located:
        _ext.load_file_with_sources(str(bad))
    assert str(located.value) == str(plain.value) == "invalid rewrite statement: oops"
    assert (located.value.file, located.value.line, located.value.column) == (str(bad), 3, 3)

    includer = tmp_path / "includer.rules"
    includer.write_text("x => y;\ninclude missing.rules;\n")
    with pytest.raises(_ext.RewriteFileError) as missing:
        _ext.load_file_with_sources(str(includer))
    assert isinstance(missing.value, RuntimeError)
    assert str(missing.value) == f"failed to open rewrite file: {tmp_path / 'missing.rules'}"
    assert (missing.value.file, missing.value.line, missing.value.column) == (str(includer), 2, 1)


def test_trace_explains_rewriting():
    rules = RewriteLoader().parse(
        "nyc -> new york; new york => big apple; ny -> nyc; a1 -> b1; b1 -> a1; x => y")
    analyzer = QueryAnalyzer(EnglishAnalyzer(), QueryAnalysisOptions(rewrites=rules))
    trace = _ext.trace(analyzer, '+ny a1 "cheap hotels"')
    plain = analyzer.analyze('+ny a1 "cheap hotels"')
    assert [c.terms for c in trace.query.clauses] == [c.terms for c in plain.clauses]

    ny, a1, hotels = trace.clauses
    assert ny.analyzed_terms == ["ny"]
    assert [(s.rule_index, s.before, s.after) for s in ny.steps] == [
        (2, ["ny"], ["nyc"]),
        (0, ["nyc"], ["new", "york"]),
    ]
    assert (ny.end, ny.passes, ny.cycle_length) == (_ext.CanonicalEnd.NO_RULE, 2, 0)
    assert ny.alternative_rules == [1]

    assert [s.rule_index for s in a1.steps] == [3, 4]
    assert a1.end == _ext.CanonicalEnd.PASS_LIMIT
    assert (a1.passes, a1.cycle_length) == (len(rules), 2)
    assert trace.query.clauses[1].terms == plain.clauses[1].terms

    assert hotels.steps == [] and hotels.alternative_rules == []
    # A parsed query works too.
    again = _ext.trace(analyzer, analyzer.parse('+ny a1 "cheap hotels"'))
    assert [c.passes for c in again.clauses] == [2, len(rules), 0]


OPTION_SETS = [
    {},
    {"stemming": False},
    {"stop_filter": False, "ascii_folding": True},
    {"lowercase": False, "english_possessive": False, "unicode_normalization": False},
    {"use_default_stop_words": False, "stop_words": {"Dogs", "fox's"}},
    {"stem_exclusion_set": {"Running", "jumps"}, "ascii_folding": True},
]

TEXTS = [
    "The quick brown fox's jumps over the lazy dogs at 12:30, café au lait!",
    "Running RUNNING runs ﬁne Ｆｏｏ the THE",
    "",
    "x" * 300 + " naïve coöperation's",
    "\udcff broken \ufffd",
]


@pytest.mark.parametrize("fields", OPTION_SETS)
def test_last_stage_is_the_analyzers_result(fields):
    options = EnglishAnalyzerOptions()
    for name, value in fields.items():
        setattr(options, name, value)
    analyzer = EnglishAnalyzer(options)
    for text in TEXTS:
        text = text.encode("utf-8", "surrogatepass").decode("utf-8", "replace")
        stages = _ext.explain_analysis(options, text)
        assert stages[0].name == "tokenizer"
        expected = [(t.text, t.start_offset, t.end_offset, t.position, t.position_increment,
                     t.keyword) for t in analyzer.analyze(text)]
        got = [(t.text, t.start_offset, t.end_offset, t.position, t.position_increment,
                t.keyword) for t in stages[-1].tokens]
        assert got == expected, (fields, text)


def test_stages_follow_the_options():
    options = EnglishAnalyzerOptions()
    options.ascii_folding = True
    options.stem_exclusion_set = {"dogs"}
    names = [stage.name for stage in _ext.explain_analysis(options, "The dogs")]
    assert names == ["tokenizer", "normalization", "stop words", "keywords", "stemming",
                     "ASCII folding"]
    stop = _ext.explain_analysis(options, "The dogs")[2]
    assert [(t.text, t.position, t.position_increment) for t in stop.tokens] == [("dogs", 1, 2)]


def test_shared_types_and_uninitialized_objects():
    definition = _ext.parse_with_sources("a -> b").rewrites[0]
    assert isinstance(definition, RewriteDefinition)
    assert definition.kind == RewriteKind.CANONICAL
    with pytest.raises(TypeError):
        _ext.trace(QueryAnalyzer.__new__(QueryAnalyzer), "a")
    with pytest.raises(TypeError):
        _ext.explain_analysis(EnglishAnalyzerOptions.__new__(EnglishAnalyzerOptions), "a")
