"""How Python values cross into the core: texts, bools, integers, sets."""

import collections.abc
import random

import pytest

from _kestrune import (
    EnglishAnalyzerOptions,
    TermCharacterPolicy,
    TermExtractionOptions,
    TermExtractor,
)


@pytest.mark.parametrize(
    "text",
    ["Running dogs", b"Running dogs", bytearray(b"Running dogs")],
    ids=["str", "bytes", "bytearray"],
)
def test_text_as_str_bytes_or_bytearray(analyzer, text):
    assert analyzer.analyze_terms(text) == ["run", "dog"]
    assert analyzer.analyze_to_string(text, separator=b"+") == "run+dog"


def test_utf8_bytes_match_str(analyzer):
    text = "Cafés in Zürich"
    assert analyzer.analyze_terms(text.encode("utf-8")) == analyzer.analyze_terms(text)


def _random_texts(count):
    rng = random.Random(1216)
    pieces = ["Running", "DOGS", "the", "cafés", "it's", "a:b", "x86", " ", " ", ".",
              "\u2019s", "\u4e2d\u6587", "\U0001F44D", "na\u00efve", "\t", "'"]
    return ["".join(rng.choice(pieces) for _ in range(rng.randint(0, 12)))
            for _ in range(count)]


class Text(str):
    """A str subclass: it takes the general conversion path."""


def test_str_takes_the_same_path_as_every_other_text(analyzer, make_analyzer):
    # A plain str is analysed without pybind11's dispatch; bytes and str
    # subclasses go through it. Both must give the same results.
    for a in (analyzer, make_analyzer(ascii_folding=True, stop_filter=False)):
        for text in _random_texts(400):
            for name in ("analyze_terms", "analyze_term", "normalize", "analyze_to_string"):
                method = getattr(a, name)
                assert method(text) == method(text.encode()) == method(Text(text))
            tokens = [(t.text, t.start_offset, t.end_offset, t.position,
                       t.position_increment, t.keyword) for t in a.analyze(text)]
            assert tokens == [(t.text, t.start_offset, t.end_offset, t.position,
                               t.position_increment, t.keyword)
                              for t in a.analyze(text.encode())]


def test_extractor_str_takes_the_same_path_as_every_other_text(analyzer):
    options = TermExtractionOptions()
    options.min_term_length = 3
    options.keep_numeric_terms = False
    options.character_policy = TermCharacterPolicy.ALPHABETIC
    extractor = TermExtractor(analyzer, options)
    for text in _random_texts(400):
        for name in ("extract", "extract_one", "extract_joined"):
            method = getattr(extractor, name)
            assert method(text) == method(text.encode()) == method(Text(text))
    assert extractor.extract_joined("running cats", separator="+") == "run+cat"
    assert extractor.extract_joined(text="running cats") == "run cat"


@pytest.mark.parametrize(
    "method", ["analyze", "analyze_terms", "analyze_term", "normalize", "extract", "extract_one"]
)
def test_calls_off_the_direct_path_keep_their_errors(analyzer, method):
    owner = TermExtractor(analyzer) if method.startswith("extract") else analyzer
    call = getattr(owner, method)
    for args, kwargs in [((), {}), (("a", "b"), {}), ((), {"arg0": "a"}),
                         (("\ud800",), {})]:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call(*args, **kwargs)


def test_ill_formed_utf8_is_not_an_error(analyzer):
    # The bad byte decodes to one U+FFFD code unit, which is not a word.
    tokens = analyzer.analyze(b"\xff dogs")
    assert [(t.text, t.start_offset, t.end_offset) for t in tokens] == [("dog", 2, 6)]


@pytest.mark.parametrize("bad", [None, 42, ["cat"], 1.5])
def test_non_text_is_rejected(analyzer, bad):
    with pytest.raises(TypeError):
        analyzer.analyze_terms(bad)


class Truthy:
    def __bool__(self):
        return True


@pytest.mark.parametrize(
    "value, stored",
    [(True, True), (False, False), (None, False), (0, False), (5, True), (Truthy(), True)],
)
def test_bool_fields_take_truth_values(value, stored):
    options = EnglishAnalyzerOptions()
    options.ascii_folding = not stored
    options.ascii_folding = value
    assert options.ascii_folding is stored


@pytest.mark.parametrize("bad", ["yes", [], object()])
def test_bool_fields_reject_other_objects(bad):
    options = EnglishAnalyzerOptions()
    with pytest.raises(TypeError):
        options.stemming = bad
    assert options.stemming is True


class Index:
    def __index__(self):
        return 7


@pytest.mark.parametrize("value, stored", [(3, 3), (Index(), 7), (2**64 - 1, 2**64 - 1), (True, 1)])
def test_unsigned_fields_accept_integers(value, stored):
    options = TermExtractionOptions()
    options.min_term_length = value
    assert options.min_term_length == stored
    assert type(options.min_term_length) is int


@pytest.mark.parametrize("bad", [-1, 2**64, 2.0, "3", None])
def test_unsigned_fields_reject_the_rest(bad):
    options = TermExtractionOptions()
    options.min_term_length = 4
    with pytest.raises(TypeError):
        options.min_term_length = bad
    assert options.min_term_length == 4


class WordSet(collections.abc.Set):
    def __init__(self, words):
        self._words = set(words)

    def __contains__(self, word):
        return word in self._words

    def __iter__(self):
        return iter(self._words)

    def __len__(self):
        return len(self._words)


@pytest.mark.parametrize(
    "value",
    [{"cat"}, frozenset({"cat"}), {"cat": 1}.keys(), WordSet({"cat"}), {b"cat"}],
    ids=["set", "frozenset", "keys", "abc.Set", "bytes-elements"],
)
def test_set_fields_accept_sets(value):
    options = EnglishAnalyzerOptions()
    options.stop_words = value
    assert options.stop_words == {"cat"}


@pytest.mark.parametrize("bad", [["cat"], ("cat",), "cat", {"cat": 1}, None, {1}])
def test_set_fields_reject_non_sets(bad):
    options = EnglishAnalyzerOptions()
    with pytest.raises(TypeError):
        options.stop_words = bad
    assert options.stop_words == set()
