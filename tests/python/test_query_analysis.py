"""RewriteValidator and QueryAnalyzer from Python."""

import gc
import weakref

import pytest

from _kestrune import Analyzer, EnglishAnalyzer, EnglishAnalyzerOptions
from _kestrune.query import (
    AnalyzedAlternative,
    AnalyzedClause,
    AnalyzedQuery,
    ClauseOccur,
    ParsedClause,
    ParsedQuery,
    QueryAnalysisOptions,
    QueryAnalyzer,
    RewriteDefinition,
    RewriteKind,
    RewriteLoader,
    RewriteValidationCode,
    RewriteValidationResult,
    RewriteValidationSeverity,
    RewriteValidator,
)

C, E, X = RewriteKind.CANONICAL, RewriteKind.EQUIVALENT, RewriteKind.EXPANSION
WARNING, ERROR = RewriteValidationSeverity.WARNING, RewriteValidationSeverity.ERROR
Code = RewriteValidationCode


def rules(*triples):
    return [RewriteDefinition(match, rewrite, kind) for match, rewrite, kind in triples]


def issues_of(result):
    return [(i.code, i.severity, i.rule_indices, i.message) for i in result.issues]


def analyzed_clause(occur, text, quoted, terms, alternatives=()):
    return AnalyzedClause(occur, text, quoted, terms, [AnalyzedAlternative(t, k) for t, k in alternatives])


def only_the_stop_word_cats():
    options = EnglishAnalyzerOptions()
    options.use_default_stop_words = False
    options.stop_words = {"cats"}
    return EnglishAnalyzer(options)


class Shouting(EnglishAnalyzer):
    """Overrides that Python sees but the core does not."""

    def analyze_terms(self, text):
        return ["SHOUT"]


# The validator ------------------------------------------------------------------

# One rule set that raises every code once (numbers are rule indices).
ALL_CODES = rules(
    ("the", "car", E),  # 0: only a stop word
    ("car", "of the", C),  # 1: rewrites to nothing
    ("running", "runs", C),  # 2: both "run"
    ("new york", "nyc", C),  # 3 and 4 share "new york" ...
    ("New York's", "big apple", C),  # ... but rewrite differently
    ("automobile", "auto", C),  # 5 and 6 lead back to each other
    ("autos", "automobiles", C),
    ("la", "los angeles", C),  # 7 and 8 are the same after analysis
    ("LA", "Los Angeles", C),
    ("sofa", "couch", E),  # 9 and 10 are the same after analysis,
    ("sofas", "couches", E),
    ("sofa", "couch", X),  # and 11 differs from them only in kind
    ("jumping", "jumps", E),  # 12: both "jump"
)

ALL_CODES_ISSUES = [
    (Code.EMPTY_MATCH_TERMS, ERROR, [0], "rule 0 analyzes to no match terms and can never trigger"),
    (Code.EMPTY_REWRITE_TERMS, ERROR, [1], "rule 1 analyzes to no rewrite terms and would produce no output"),
    (Code.NO_OP_CANONICAL_RULE, WARNING, [2], "rule 2 is a no-op after analysis and has no effect"),
    # The two canonical group issues come in no fixed order.
    {
        (
            Code.CONFLICTING_CANONICAL_TARGET,
            ERROR,
            (3, 4),
            "canonical rewrites 3, 4 share analyzed match terms 'new york' but rewrite to different analyzed targets",
        ),
        (Code.SHADOWED_CANONICAL_RULE, WARNING, (7, 8), "rule 8 is shadowed by earlier canonical rule 7"),
    },
    (Code.CANONICAL_CYCLE, ERROR, [5, 6], "canonical rewrites 5, 6 form a cycle"),
    (
        Code.SHADOWED_ALTERNATIVE_RULE,
        WARNING,
        [12],
        "rule 12 rewrites to the same analyzed terms and is suppressed by deduplication",
    ),
    (Code.DUPLICATE_ALTERNATIVE_RULE, WARNING, [9, 10], "alternative rewrites 9, 10 are exact analyzed duplicates"),
    (
        Code.SHADOWED_ALTERNATIVE_RULE,
        WARNING,
        [9, 10, 11],
        "alternative rewrites 9, 10, 11 collapse to one analyzed alternative when deduplication is enabled",
    ),
]


def expected_with_groups(actual, expected):
    """The expected list, with the unordered group matched against actual."""
    out = []
    for entry in expected:
        if isinstance(entry, set):
            group = actual[len(out) : len(out) + len(entry)]
            assert {(c, s, tuple(i), m) for c, s, i, m in group} == entry
            out += group
        else:
            out.append(entry)
    return out


@pytest.mark.parametrize(
    "make_argument",
    [
        lambda rs: rs,
        lambda rs: tuple(rs),
        lambda rs: (r for r in rs),
        lambda rs: QueryAnalysisOptions(rs),
        lambda rs: QueryAnalysisOptions(rewrites=rs, deduplicate_alternatives=True),
    ],
    ids=["list", "tuple", "generator", "options", "options-dedup"],
)
def test_validator_reports_every_code(analyzer, make_argument):
    result = RewriteValidator(analyzer).validate(make_argument(ALL_CODES))
    assert type(result) is RewriteValidationResult
    actual = issues_of(result)
    assert actual == expected_with_groups(actual, ALL_CODES_ISSUES)
    assert result.has_errors() and result.has_warnings()
    # Every rule comes back with its analysed terms, issue or not.
    assert [(v.rule_index, v.definition.match, v.definition.rewrite, v.definition.kind) for v in result.rewrites] == [
        (i, r.match, r.rewrite, r.kind) for i, r in enumerate(ALL_CODES)
    ]
    assert [(v.analyzed_match_terms, v.analyzed_rewrite_terms) for v in result.rewrites] == [
        (analyzer.analyze_terms(r.match), analyzer.analyze_terms(r.rewrite)) for r in ALL_CODES
    ]


def test_validator_without_deduplication_keeps_only_exact_duplicates(analyzer):
    result = RewriteValidator(analyzer).validate(QueryAnalysisOptions(ALL_CODES, False))
    actual = issues_of(result)
    expected = [i for i in ALL_CODES_ISSUES if isinstance(i, set) or i[0] != Code.SHADOWED_ALTERNATIVE_RULE]
    assert actual == expected_with_groups(actual, expected)


def test_validator_on_clean_and_warning_only_rule_sets(analyzer):
    validator = RewriteValidator(analyzer)
    empty = validator.validate([])
    assert (empty.rewrites, empty.issues, empty.has_errors(), empty.has_warnings()) == ([], [], False, False)
    clean = validator.validate(rules(("nyc", "new york", C), ("car", "automobile", E), ("car", "automobile", C)))
    assert clean.issues == [] and len(clean.rewrites) == 3
    warned = validator.validate(rules(("jumping", "jumps", X)))
    assert (warned.has_errors(), warned.has_warnings()) == (False, True)


def test_validator_arguments(analyzer):
    validator = RewriteValidator(analyzer=analyzer)
    for bad in (None, [None], [RewriteDefinition(), "a => b"], "a => b", RewriteDefinition()):
        with pytest.raises(TypeError):
            validator.validate(bad)
    with pytest.raises(TypeError):
        validator.validate(rewrites=[])
    with pytest.raises(TypeError):
        validator.validate(options=QueryAnalysisOptions())
    for bad in (None, "analyzer", EnglishAnalyzerOptions()):
        with pytest.raises(TypeError):
            RewriteValidator(bad)


@pytest.mark.parametrize("cls", [EnglishAnalyzer, Shouting])
def test_validator_analyzer_is_the_object_given(cls):
    analyzer = cls()
    validator = RewriteValidator(analyzer)
    assert validator.analyzer is analyzer
    assert type(validator.analyzer) is cls and isinstance(validator.analyzer, Analyzer)
    with pytest.raises(AttributeError):
        validator.analyzer = EnglishAnalyzer()
    # A Python override is not what the core runs.
    assert validator.validate(rules(("dogs", "hounds", E))).rewrites[0].analyzed_match_terms == ["dog"]


def test_validator_keeps_its_analyzer_alive():
    analyzer = only_the_stop_word_cats()
    validator = RewriteValidator(analyzer)
    ref = weakref.ref(analyzer)
    del analyzer
    gc.collect()
    assert ref() is not None and validator.analyzer is ref()
    for _ in range(200):  # heap churn, so that a dangling analyzer would show
        EnglishAnalyzer().analyze_terms("filler text " * 10)
    result = validator.validate(rules(("cats", "dogs", E), ("the", "a", E)))
    assert [v.analyzed_match_terms for v in result.rewrites] == [[], ["the"]]
    del validator, result
    gc.collect()
    assert ref() is None


# The query analyzer -------------------------------------------------------------


def test_default_options(analyzer, plain):
    assert plain(QueryAnalyzer(analyzer).options) == plain(QueryAnalysisOptions())
    assert QueryAnalyzer(analyzer).options.deduplicate_alternatives is True
    assert plain(QueryAnalyzer(analyzer).analyze("Running dogs")) == plain(
        AnalyzedQuery(
            "Running dogs",
            [
                # Clauses keep their text; only the terms are analysed.
                analyzed_clause(ClauseOccur.SHOULD, "Running", False, ["run"]),
                analyzed_clause(ClauseOccur.SHOULD, "dogs", False, ["dog"]),
            ],
        )
    )


def test_options_are_copied_in_and_out(analyzer, plain):
    options = QueryAnalysisOptions(rules(("car", "automobile", E), ("nyc", "new york", C)), True)
    query_analyzer = QueryAnalyzer(analyzer=analyzer, options=options)
    expected = plain(options)
    options.deduplicate_alternatives = False
    options.rewrites = []
    assert plain(query_analyzer.options) == expected
    read = query_analyzer.options
    assert read is not query_analyzer.options
    read.deduplicate_alternatives = False
    read.rewrites = read.rewrites + rules(("dog", "hound", E))
    assert plain(query_analyzer.options) == expected
    assert len(query_analyzer.options.rewrites) == 2
    with pytest.raises(AttributeError):
        query_analyzer.options = QueryAnalysisOptions()
    # The rules in effect are those prepared at construction.
    clauses = query_analyzer.analyze("nyc car dog").clauses
    assert [(c.terms, [a.terms for a in c.alternatives]) for c in clauses] == [
        (["new", "york"], []),
        (["car"], [analyzer.analyze_terms("automobile")]),
        (["dog"], []),
    ]


QUERY = '+nyc "New York City" -cars the sofas'


@pytest.fixture(scope="module")
def city_analyzer():
    analyzer = EnglishAnalyzer()
    options = QueryAnalysisOptions(
        rules(
            ("nyc", "new york", C),
            ("new york", "big apple", E),
            ("nyc", "gotham", X),
            ("car", "automobile", E),
            ("cars", "vehicle", X),
            ("sofa", "couch", E),
        )
    )
    return QueryAnalyzer(analyzer, options)


@pytest.mark.parametrize("text", [QUERY, QUERY.encode("utf-8"), "", "   ", "the of"])
def test_analyze_text_equals_analyze_of_its_parse(city_analyzer, plain, text):
    by_text = city_analyzer.analyze(text)
    by_parse = city_analyzer.analyze(city_analyzer.parse(text))
    assert type(by_text) is AnalyzedQuery
    assert plain(by_text) == plain(by_parse)


def test_analyze_a_query_built_by_hand(city_analyzer, analyzer, plain):
    parsed = ParsedQuery("not parsed again", [ParsedClause(ClauseOccur.MUST_NOT, "sofas", True), ParsedClause(text="the")])
    assert plain(city_analyzer.analyze(parsed)) == plain(
        AnalyzedQuery(
            "not parsed again",
            [
                analyzed_clause(ClauseOccur.MUST_NOT, "sofas", True, ["sofa"], [(["couch"], E)]),
                analyzed_clause(ClauseOccur.SHOULD, "the", False, []),
            ],
        )
    )


def test_end_to_end_with_rules_from_a_file(analyzer, plain, tmp_path):
    (tmp_path / "cities.rules").write_text(
        "# canonical names first\nnyc -> new york;\nNew York => big apple;\nnyc ~> gotham;\n", encoding="utf-8"
    )
    (tmp_path / "main.rules").write_text(
        "include cities.rules;\ncar => automobile; cars ~> vehicle;\n", encoding="utf-8"
    )
    loaded = RewriteLoader().load_file(str(tmp_path / "main.rules"))
    assert RewriteValidator(analyzer).validate(loaded).issues == []
    query_analyzer = QueryAnalyzer(analyzer, QueryAnalysisOptions(loaded))
    terms = analyzer.analyze_terms
    result = query_analyzer.analyze('+nyc "New York City" -Cars the')
    assert plain(result) == plain(
        AnalyzedQuery(
            '+nyc "New York City" -Cars the',
            [
                # Rewritten to "new york", which then has its own alternative;
                # the expansion of "nyc" no longer matches.
                analyzed_clause(ClauseOccur.MUST, "nyc", False, terms("new york"), [(terms("big apple"), E)]),
                # Rules match whole clauses only.
                analyzed_clause(ClauseOccur.SHOULD, "New York City", True, terms("new york city")),
                # Both spellings analyse to "car"; each alternative keeps its
                # rule's kind.
                analyzed_clause(ClauseOccur.MUST_NOT, "Cars", False, ["car"], [(terms("automobile"), E), (terms("vehicle"), X)]),
                analyzed_clause(ClauseOccur.SHOULD, "the", False, []),
            ],
        )
    )


CAR_RULES = rules(
    ("car", "auto", E),
    ("car", "auto", X),
    ("car", "car", E),
    ("car", "vehicle", X),
    ("car", "auto", E),
)


@pytest.mark.parametrize(
    "deduplicate, expected",
    [
        (True, [("auto", E), ("vehicl", X)]),
        (False, [("auto", E), ("auto", X), ("car", E), ("vehicl", X), ("auto", E)]),
    ],
)
def test_alternatives_and_deduplication(analyzer, deduplicate, expected):
    query_analyzer = QueryAnalyzer(analyzer, QueryAnalysisOptions(CAR_RULES, deduplicate))
    [clause] = query_analyzer.analyze("cars").clauses
    assert [(a.terms, a.kind) for a in clause.alternatives] == [([t], k) for t, k in expected]
    assert analyzer.analyze_terms("vehicle") == ["vehicl"]


def test_query_analyzer_arguments(analyzer):
    query_analyzer = QueryAnalyzer(analyzer, options=QueryAnalysisOptions())
    with pytest.raises(TypeError):
        query_analyzer.analyze(text="cars")
    with pytest.raises(TypeError):
        query_analyzer.analyze(query=ParsedQuery())
    for bad in (None, ParsedClause(), ["cars"]):
        with pytest.raises(TypeError):
            query_analyzer.analyze(bad)
    for args in [(None,), ("analyzer",), (analyzer, None), (analyzer, CAR_RULES), (analyzer, EnglishAnalyzerOptions())]:
        with pytest.raises(TypeError):
            QueryAnalyzer(*args)


def test_query_analyzer_keeps_its_analyzer_alive():
    analyzer = only_the_stop_word_cats()
    query_analyzer = QueryAnalyzer(analyzer, QueryAnalysisOptions(rules(("dog", "hound", E))))
    ref = weakref.ref(analyzer)
    del analyzer
    gc.collect()
    assert ref() is not None
    for _ in range(200):
        EnglishAnalyzer().analyze_terms("filler text " * 10)
    clauses = query_analyzer.analyze("cats the dogs").clauses
    assert [(c.terms, [a.terms for a in c.alternatives]) for c in clauses] == [([], []), (["the"], []), (["dog"], [["hound"]])]
    del query_analyzer, clauses
    gc.collect()
    assert ref() is None


def test_python_overrides_do_not_reach_the_query_analyzer():
    clauses = QueryAnalyzer(Shouting(), QueryAnalysisOptions(rules(("dog", "hound", E)))).analyze("dogs").clauses
    assert [(c.terms, [a.terms for a in c.alternatives]) for c in clauses] == [(["dog"], [["hound"]])]
