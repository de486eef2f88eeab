"""Picklable descriptions: the same results as the objects they describe,
value semantics, and pickles that never carry a built object."""

import copy
import multiprocessing
import os
import json
import pickle
from concurrent.futures import ProcessPoolExecutor

import pytest

import _kestrune
import kestrune
from _kestrune import query
from kestrune import AnalyzerSpec, QueryAnalyzerSpec, TermExtractorSpec

TEXTS = [
    "The quick brown fox's jumps",
    "",
    "Running dogs, CAFÉ crème at 12:30 and x86 in 2024",
    "ﬁne std:vector the THE",
    b"caf\xc3\xa9 bytes \xff ill-formed",
]

ANALYZER_CASES = [
    {},
    {"stemming": False, "ascii_folding": True},
    {"stop_filter": False, "lowercase": False},
    {"unicode_normalization": False, "english_possessive": False},
    {"use_default_stop_words": False, "stop_words": {"quick", "dogs"}},
    {"stem_exclusion_set": ["running", "jumps"]},
]


def _options(fields):
    options = _kestrune.EnglishAnalyzerOptions()
    for name, value in fields.items():
        setattr(options, name, set(value) if isinstance(value, list) else value)
    return options


def _tokens(tokens):
    return [(t.text, t.start_offset, t.end_offset, t.position, t.position_increment, t.keyword) for t in tokens]


@pytest.mark.parametrize("fields", ANALYZER_CASES)
def test_analyzer_spec_answers_as_the_analyzer(fields):
    desc = AnalyzerSpec(**fields)
    real = _kestrune.EnglishAnalyzer(_options(fields))
    for text in TEXTS:
        assert _tokens(desc.analyze(text)) == _tokens(real.analyze(text))
        assert desc.analyze_terms(text) == real.analyze_terms(text)
        assert desc.analyze_term(text) == real.analyze_term(text)
        assert desc.analyze_to_string(text) == real.analyze_to_string(text)
        assert desc.analyze_to_string(text, separator="|") == real.analyze_to_string(text, "|")
        assert desc.normalize(text) == real.normalize(text)
        assert desc.analyze_records(text) == [
            dict(zip(("text", "start_offset", "end_offset", "position", "position_increment", "keyword"), t))
            for t in _tokens(real.analyze(text))
        ]
    assert AnalyzerSpec.default_stop_words() == _kestrune.EnglishAnalyzer.default_stop_words()
    # The options read back, and through from_options the same description.
    assert AnalyzerSpec.from_options(desc.options()) == desc
    for name, value in fields.items():
        expected = frozenset(value) if isinstance(value, (set, list)) else value
        assert getattr(desc, name) == expected


@pytest.mark.parametrize(
    "fields",
    [
        {},
        {"min_term_length": 3, "keep_numeric_terms": False},
        {"character_policy": _kestrune.ALPHABETIC},
        {"character_policy": _kestrune.ASCII_ALPHABETIC, "min_term_length": 2},
    ],
)
def test_term_extractor_spec_answers_as_the_extractor(fields):
    analyzer = AnalyzerSpec(stemming=False)
    desc = TermExtractorSpec(analyzer, **fields)
    options = _kestrune.TermExtractionOptions()
    for name, value in fields.items():
        setattr(options, name, value)
    real = _kestrune.TermExtractor(_kestrune.EnglishAnalyzer(_options({"stemming": False})), options)
    for text in TEXTS:
        assert desc.extract(text) == real.extract(text)
        assert desc.extract_one(text) == real.extract_one(text)
        assert desc.extract_joined(text, separator="-") == real.extract_joined(text, "-")
    assert desc.analyzer == analyzer
    assert desc.character_policy == options.character_policy
    assert (desc.min_term_length, desc.keep_numeric_terms) == (options.min_term_length, options.keep_numeric_terms)


RULES = """
nyc -> new york;
new york => big apple;
hotels ~> motel;
"""


def test_query_analyzer_spec_answers_as_the_query_analyzer(tmp_path, monkeypatch, plain):
    (tmp_path / "more.rules").write_text("cheap => budget;\n", encoding="utf-8")
    (tmp_path / "main.rules").write_text("nyc -> new york;\ninclude more.rules;\n", encoding="utf-8")
    monkeypatch.chdir(tmp_path)
    loaded = query.RewriteLoader().load_file("main.rules")
    parsed = query.RewriteLoader().parse(RULES)
    analyzer = AnalyzerSpec(ascii_folding=True)
    real_analyzer = _kestrune.EnglishAnalyzer(_options({"ascii_folding": True}))
    descs = [
        # Relative paths are taken against the directory the description is
        # made in, so it still loads after moving elsewhere.
        (QueryAnalyzerSpec(analyzer, rule_files=["main.rules"]), loaded),
        (QueryAnalyzerSpec(analyzer, rules=RULES), parsed),
        (QueryAnalyzerSpec(analyzer, rules=parsed), parsed),
        (QueryAnalyzerSpec(analyzer, rules=[(r.match, r.rewrite, r.kind.name) for r in parsed]), parsed),
        (QueryAnalyzerSpec(analyzer, rule_files=[tmp_path / "main.rules"], rules=RULES,
                           deduplicate_alternatives=False), loaded + parsed),
    ]
    monkeypatch.chdir(os.path.dirname(tmp_path))
    for desc, rules in descs:
        real = query.QueryAnalyzer(
            real_analyzer,
            query.QueryAnalysisOptions(rewrites=rules, deduplicate_alternatives=desc.deduplicate_alternatives),
        )
        for text in ['+nyc "cheap hotels" -hostel', "NYC", "new york", "", '"unterminated']:
            assert plain(desc.analyze(text)) == plain(real.analyze(text))
            assert plain(desc.parse(text)) == plain(real.parse(text))
            assert plain(desc.analyze(desc.parse(text))) == plain(real.analyze(text))
        assert plain(desc.options) == plain(real.options)
    assert descs[0][0].rule_files == (str(tmp_path / "main.rules"),)
    assert descs[1][0] == descs[2][0] == descs[3][0]
    # A kind may be written as the rule files write it.
    operators = {"CANONICAL": "->", "EQUIVALENT": "=>", "EXPANSION": "~>"}
    assert descs[1][0] == QueryAnalyzerSpec(
        analyzer, rules=[(r.match, r.rewrite, operators[r.kind.name]) for r in parsed])


def test_query_records_cross_processes_as_the_command_line_writes_them(run_cli, tmp_path):
    (tmp_path / "main.rules").write_text(RULES, encoding="utf-8")
    desc = QueryAnalyzerSpec(rule_files=[tmp_path / "main.rules"])
    text = '+nyc "cheap hotels" -hostel'
    records = pickle.loads(pickle.dumps(desc.analyze_records(text)))
    written = run_cli("query", "--json", "--rules", "main.rules", text)
    assert records == json.loads(written.stdout)
    assert records["clauses"][0] == {
        "occur": "MUST", "quoted": False, "text": "nyc", "terms": ["new", "york"],
        "alternatives": [{"terms": ["big", "appl"], "kind": "EQUIVALENT"}],
    }


def test_descriptions_are_values():
    a = AnalyzerSpec(stemming=False, stop_words=["b", "a"])
    b = AnalyzerSpec(stop_words={"a", "b"}, stemming=False)
    assert a == b and hash(a) == hash(b)
    assert a != AnalyzerSpec(stop_words={"a", "b"})
    assert TermExtractorSpec(a, min_term_length=2) == TermExtractorSpec(b, min_term_length=2)
    assert TermExtractorSpec(a) != TermExtractorSpec(a, min_term_length=2)
    assert AnalyzerSpec() == AnalyzerSpec() and AnalyzerSpec() != TermExtractorSpec()
    assert QueryAnalyzerSpec(rules="a => b") != QueryAnalyzerSpec(rules="a -> b")
    assert len({a, b, AnalyzerSpec()}) == 2
    with pytest.raises(AttributeError):
        a.stemming = True
    with pytest.raises(AttributeError):
        a.anything = 1
    # The repr shows what differs from the defaults, and reads back.
    descs = [
        AnalyzerSpec(),
        a,
        TermExtractorSpec(a, min_term_length=3, character_policy=_kestrune.ALPHABETIC),
        QueryAnalyzerSpec(a, rules="nyc -> new york", rule_files=["/x/y.rules"], deduplicate_alternatives=False),
    ]
    namespace = {**vars(kestrune), "TermCharacterPolicy": _kestrune.TermCharacterPolicy}
    for desc in descs:
        assert eval(repr(desc), namespace) == desc
    assert repr(a) == "AnalyzerSpec(stemming=False, stop_words=frozenset({'a', 'b'}))"
    many = QueryAnalyzerSpec(rules="".join(f"w{i} => v{i};" for i in range(100)))
    assert repr(many) == "QueryAnalyzerSpec(rules=<100 rules>)"


def test_pickles_carry_the_description_only():
    descs = [
        AnalyzerSpec(stemming=False),
        TermExtractorSpec(AnalyzerSpec(ascii_folding=True), min_term_length=2),
        QueryAnalyzerSpec(rules=RULES),
    ]
    fresh = [pickle.dumps(desc) for desc in descs]
    for desc in descs:
        desc.get()
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        for desc, before in zip(descs, fresh):
            data = pickle.dumps(desc, protocol)
            restored = pickle.loads(data)
            assert restored == desc and type(restored) is type(desc)
            assert b"_object" not in data
    # A built description pickles to the same bytes as one never built.
    assert [pickle.dumps(desc) for desc in descs] == fresh
    # Bound methods pickle too, which is what pool.map and Spark send.
    method = pickle.loads(pickle.dumps(descs[0].analyze_terms))
    assert method("Running dogs") == ["running", "dogs"]
    assert copy.copy(descs[1]) == descs[1] and copy.deepcopy(descs[2]) == descs[2]


def test_equal_descriptions_share_one_object_per_process():
    a = AnalyzerSpec(stemming=False, ascii_folding=True)
    b = pickle.loads(pickle.dumps(a))
    assert a.get() is b.get()
    assert a.create() is not a.get()
    extractor = TermExtractorSpec(a)
    assert pickle.loads(pickle.dumps(extractor)).get() is extractor.get()


def _built_object(desc):
    return os.getpid(), id(desc.get()), desc.analyze_terms("Running dogs")


def test_each_worker_builds_once_from_descriptions_pickled_per_task():
    desc = AnalyzerSpec(stemming=False)
    context = multiprocessing.get_context("spawn")
    with ProcessPoolExecutor(2, mp_context=context) as pool:
        answers = list(pool.map(_built_object, [desc] * 40))
    built = {}
    for pid, identity, terms in answers:
        assert pid != os.getpid() and terms == ["running", "dogs"]
        built.setdefault(pid, set()).add(identity)
    assert all(len(identities) == 1 for identities in built.values())


def test_pool_map_over_a_bound_method():
    desc = TermExtractorSpec(AnalyzerSpec(), min_term_length=3)
    texts = [f"The {i} running dogs of text {i}" for i in range(50)]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        assert pool.map(desc.extract, texts) == [desc.extract(text) for text in texts]


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda: AnalyzerSpec(stemming=1), TypeError, "stemming"),
        (lambda: AnalyzerSpec(stemming=None), TypeError, "stemming"),
        (lambda: AnalyzerSpec(stop_words="the"), TypeError, "stop_words"),
        (lambda: AnalyzerSpec(stop_words=[b"the"]), TypeError, "stop_words"),
        (lambda: AnalyzerSpec(True), TypeError, "positional"),
        (lambda: TermExtractorSpec(_kestrune.EnglishAnalyzer()), TypeError, "AnalyzerSpec"),
        (lambda: TermExtractorSpec(min_term_length=0), ValueError,
         "term extractor min_term_length must be greater than zero"),
        (lambda: TermExtractorSpec(min_term_length=2.0), TypeError, "min_term_length"),
        (lambda: TermExtractorSpec(character_policy=1), TypeError, "character_policy"),
        (lambda: QueryAnalyzerSpec(rules="no operator here"), ValueError, "invalid rewrite statement"),
        (lambda: QueryAnalyzerSpec(rules=[("a", "b", "SOMETIMES")]), TypeError,
         "unknown kind 'SOMETIMES': expected a RewriteKind, or one of 'CANONICAL', "
         "'EQUIVALENT', 'EXPANSION', '->', '=>', '~>'"),
        (lambda: QueryAnalyzerSpec(rules=[("a", "b")]), TypeError, "rules"),
        (lambda: QueryAnalyzerSpec(rule_files="main.rules"), TypeError, "rule_files"),
        (lambda: QueryAnalyzerSpec(deduplicate_alternatives="yes"), TypeError, "deduplicate_alternatives"),
    ],
)
def test_bad_descriptions_fail_where_they_are_made(make, error, message):
    with pytest.raises(error, match=message):
        make()


def test_a_missing_rule_file_fails_when_the_query_analyzer_is_built(tmp_path):
    desc = QueryAnalyzerSpec(rule_files=[tmp_path / "missing.rules"])
    with pytest.raises(RuntimeError, match="failed to open rewrite file: .*missing.rules"):
        desc.analyze("query")
