"""TermCharacterPolicy, TermExtractionOptions and TermExtractor."""

import gc
import operator
import pickle
import weakref

import pytest

import _kestrune
from _kestrune import (
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermCharacterPolicy,
    TermExtractionOptions,
    TermExtractor,
)

MEMBERS = [("ANY", 0), ("ALPHABETIC", 1), ("ASCII_ALPHABETIC", 2)]


def extractor_for(analyzer, **fields):
    options = TermExtractionOptions()
    for name, value in fields.items():
        setattr(options, name, value)
    return TermExtractor(analyzer, options)


# The enumeration ------------------------------------------------------------


@pytest.mark.parametrize("name, value", MEMBERS)
def test_enumeration_members(name, value):
    member = getattr(TermCharacterPolicy, name)
    assert getattr(_kestrune, name) == member
    assert TermCharacterPolicy(value) == member
    assert TermCharacterPolicy(value=value) == member
    assert (member.name, member.value, int(member), operator.index(member)) == (name, value, value, value)
    assert str(member) == f"TermCharacterPolicy.{name}"
    assert repr(member) == f"<TermCharacterPolicy.{name}: {value}>"
    assert hash(member) == hash(value)
    assert pickle.loads(pickle.dumps(member)) == member


def test_enumeration_members_mapping_and_doc():
    members = TermCharacterPolicy.__members__
    assert list(members.items()) == [(n, getattr(TermCharacterPolicy, n)) for n, _ in MEMBERS]
    members.clear()
    assert len(TermCharacterPolicy.__members__) == 3
    assert TermCharacterPolicy.__doc__ == "Members:\n\n  ANY\n\n  ALPHABETIC\n\n  ASCII_ALPHABETIC"


def test_enumeration_unknown_value():
    unknown = TermCharacterPolicy(7)
    assert (unknown.name, unknown.value) == ("???", 7)
    assert unknown != TermCharacterPolicy.ANY


def test_enumeration_compares_only_with_itself():
    policy = TermCharacterPolicy
    assert policy.ANY == policy(0)
    assert policy.ANY != policy.ALPHABETIC
    assert not policy.ANY == 0
    assert policy.ALPHABETIC != 1
    with pytest.raises(TypeError):
        policy.ANY < policy.ALPHABETIC
    with pytest.raises(TypeError):
        policy.ANY + 1


# Options --------------------------------------------------------------------


def test_options_defaults_and_fields():
    options = TermExtractionOptions()
    assert options.min_term_length == 1
    assert options.keep_numeric_terms is True
    assert options.character_policy == TermCharacterPolicy.ANY
    # Each read of the enumeration field is a fresh, equal instance.
    assert options.character_policy is not options.character_policy
    options.character_policy = _kestrune.ASCII_ALPHABETIC
    assert options.character_policy == TermCharacterPolicy.ASCII_ALPHABETIC


@pytest.mark.parametrize("bad", [2, None, "ANY"])
def test_character_policy_takes_members_only(bad):
    options = TermExtractionOptions()
    with pytest.raises(TypeError):
        options.character_policy = bad
    assert options.character_policy == TermCharacterPolicy.ANY


def test_zero_min_term_length_fails_at_construction(analyzer):
    options = TermExtractionOptions()
    options.min_term_length = 0  # the record itself does not check
    with pytest.raises(ValueError) as raised:
        TermExtractor(analyzer, options)
    assert str(raised.value) == "term extractor min_term_length must be greater than zero"


# The extractor ---------------------------------------------------------------

TEXT = "café straße x86 3.14 o'neill cafe 2024 éè ٢٠"


@pytest.mark.parametrize(
    "fields, expected",
    [
        ({}, ["café", "straße", "x86", "3.14", "o'neill", "cafe", "2024", "éè", "٢٠"]),
        # Lengths count code points: "éè" has 4 bytes but 2 characters.
        ({"min_term_length": 3}, ["café", "straße", "x86", "3.14", "o'neill", "cafe", "2024"]),
        ({"min_term_length": 5}, ["straße", "o'neill"]),
        # Numeric means decimal digits only, of any script.
        ({"keep_numeric_terms": False}, ["café", "straße", "x86", "3.14", "o'neill", "cafe", "éè"]),
        ({"character_policy": TermCharacterPolicy.ALPHABETIC}, ["café", "straße", "cafe", "éè"]),
        ({"character_policy": TermCharacterPolicy.ASCII_ALPHABETIC}, ["cafe"]),
    ],
)
def test_extract_filters(unstemmed, fields, expected):
    assert unstemmed.analyze_terms(TEXT) == ["café", "straße", "x86", "3.14", "o'neill", "cafe", "2024", "éè", "٢٠"]
    assert extractor_for(unstemmed, **fields).extract(TEXT) == expected


def test_default_extractor_keeps_every_analysed_term(analyzer):
    text = "The cats and the cats of 2024 ran"
    assert TermExtractor(analyzer).extract(text) == analyzer.analyze_terms(text) == ["cat", "cat", "2024", "ran"]


def test_extract_one_and_joined(analyzer):
    extractor = extractor_for(analyzer, min_term_length=3, keep_numeric_terms=False)
    assert extractor.extract_one("of 2024 running dogs") == "run"
    assert extractor.extract_one("of 2024 is") is None
    assert extractor.extract_joined("of 2024 is") == ""
    assert extractor.extract_joined("of 2024 is", "-") == ""
    assert extractor.extract_joined("cats running dogs") == "cat run dog"
    assert extractor.extract_joined("cats running dogs", "-") == "cat-run-dog"
    assert extractor.extract_joined(text="cats running dogs", separator="") == "catrundog"


@pytest.mark.parametrize("method", ["extract", "extract_one"])
def test_extract_text_is_positional_only(analyzer, method):
    extractor = TermExtractor(analyzer)
    with pytest.raises(TypeError):
        getattr(extractor, method)(text="cats")


def test_constructor_keywords(analyzer):
    options = TermExtractionOptions()
    options.min_term_length = 4
    assert TermExtractor(analyzer=analyzer, options=options).extract("dogs jumping") == ["jump"]
    assert TermExtractor(analyzer, options=options).extract("dogs jumping") == ["jump"]


@pytest.mark.parametrize(
    "make_args",
    [
        lambda a: (None,),
        lambda a: ("analyzer",),
        lambda a: (EnglishAnalyzerOptions(),),
        lambda a: (a, None),
    ],
    ids=["none", "str", "options", "none-options"],
)
def test_constructor_rejects_wrong_types(analyzer, make_args):
    with pytest.raises(TypeError):
        TermExtractor(*make_args(analyzer))


def test_options_are_copied(analyzer):
    options = TermExtractionOptions()
    options.min_term_length = 4
    extractor = TermExtractor(analyzer, options)
    options.min_term_length = 1
    assert extractor.extract("dogs jumping") == ["jump"]
    # The default options are copied into every extractor too.
    assert TermExtractor(analyzer).extract("a cat is") == ["cat"]


def test_extractor_keeps_its_analyzer_alive():
    options = EnglishAnalyzerOptions()
    options.use_default_stop_words = False
    options.stop_words = {"cats"}
    analyzer = EnglishAnalyzer(options)
    extractor = TermExtractor(analyzer)
    ref = weakref.ref(analyzer)
    del analyzer, options
    gc.collect()
    assert ref() is not None
    # Heap churn, so that a dangling analyzer would show.
    for _ in range(200):
        EnglishAnalyzer().analyze_terms("filler text " * 10)
    assert extractor.extract("cats and dogs") == ["and", "dog"]
    del extractor
    gc.collect()
    assert ref() is None


def test_python_overrides_do_not_reach_the_core(analyzer):
    class Shouting(EnglishAnalyzer):
        def analyze(self, text):
            return []

        def analyze_terms(self, text):
            return ["SHOUT"]

    shouting = Shouting()
    assert isinstance(shouting, _kestrune.Analyzer)
    assert shouting.analyze_terms("dogs") == ["SHOUT"]
    assert TermExtractor(shouting).extract("running dogs") == ["run", "dog"]
