"""Token, Analyzer, EnglishAnalyzerOptions and EnglishAnalyzer from Python."""

import pickle
import subprocess
import sys

import pytest

import _kestrune
from _kestrune import Analyzer, EnglishAnalyzer, EnglishAnalyzerOptions, Token


def fields(token):
    return (
        token.text,
        token.start_offset,
        token.end_offset,
        token.position,
        token.position_increment,
        token.keyword,
    )


def test_analyze_returns_tokens(analyzer):
    tokens = analyzer.analyze("The quick brown fox's jumps")
    assert all(type(t) is Token for t in tokens)
    # "The" is a stop word (gap before "quick"), "fox's" loses its
    # possessive, "jumps" is stemmed; offsets stay those of the input.
    assert [fields(t) for t in tokens] == [
        ("quick", 4, 9, 1, 2, False),
        ("brown", 10, 15, 2, 1, False),
        ("fox", 16, 21, 3, 1, False),
        ("jump", 22, 27, 4, 1, False),
    ]
    assert [fields(t) for t in analyzer.analyze("Hello World")] == [
        ("hello", 0, 5, 0, 1, False),
        ("world", 6, 11, 1, 1, False),
    ]


@pytest.mark.parametrize(
    "text, expected",
    [
        # Offsets count UTF-16 code units: "é" is 1, not 2 bytes.
        ("café au lait", [("café", 0, 4), ("au", 5, 7), ("lait", 8, 12)]),
        # Characters outside the BMP count 2; NFKC folds the bold letters.
        ("\U0001d400\U0001d401 cat", [("ab", 0, 4), ("cat", 5, 8)]),
    ],
)
def test_offsets_are_utf16_code_units(analyzer, text, expected):
    assert [(t.text, t.start_offset, t.end_offset) for t in analyzer.analyze(text)] == expected


def test_token_is_read_only_and_not_constructible(analyzer):
    token = analyzer.analyze("cat")[0]
    for name in ("text", "start_offset", "end_offset", "position", "position_increment", "keyword"):
        with pytest.raises(AttributeError):
            setattr(token, name, getattr(token, name))
    with pytest.raises(AttributeError):
        token.extra = 1
    with pytest.raises(TypeError, match="No constructor defined!"):
        Token()


def test_analyzer_base_is_abstract_from_python(analyzer):
    assert isinstance(analyzer, Analyzer)
    assert issubclass(EnglishAnalyzer, Analyzer)
    with pytest.raises(TypeError, match="No constructor defined!"):
        Analyzer()


@pytest.mark.parametrize("text", ["", "  ,;!?  ", "to be or not to be"])
def test_texts_without_terms(analyzer, text):
    assert analyzer.analyze(text) == []
    assert analyzer.analyze_terms(text) == []
    assert analyzer.analyze_term(text) is None
    assert analyzer.analyze_to_string(text) == ""
    assert analyzer.analyze_to_string(text, "-") == ""


def test_term_forms(analyzer):
    text = "Running dogs jumped"
    assert analyzer.analyze_terms(text) == ["run", "dog", "jump"]
    assert analyzer.analyze_term(text) == "run"
    assert analyzer.analyze_to_string(text) == "run dog jump"
    assert analyzer.analyze_to_string(text, "-") == "run-dog-jump"
    assert analyzer.analyze_to_string(text, separator="") == "rundogjump"
    assert analyzer.analyze_to_string(text="dogs", separator="-") == "dog"


def test_normalize_does_not_tokenize_or_filter(analyzer, make_analyzer):
    assert analyzer.normalize("The Cat's ÉCOLE") == "the cat's école"
    assert make_analyzer(ascii_folding=True).normalize("The Cat's ÉCOLE") == "the cat's ecole"
    assert make_analyzer(lowercase=False).normalize("ﬁne Cat") == "fine Cat"


@pytest.mark.parametrize("method", ["analyze", "analyze_terms", "analyze_term", "normalize"])
def test_text_parameter_is_positional_only(analyzer, method):
    getattr(analyzer, method)("cat")
    with pytest.raises(TypeError):
        getattr(analyzer, method)(text="cat")


def test_default_stop_words_is_a_fresh_copy(analyzer):
    words = EnglishAnalyzer.default_stop_words()
    assert isinstance(words, set)
    assert len(words) == 33
    assert {"a", "the", "with", "such"} <= words
    words.add("cat")
    assert EnglishAnalyzer.default_stop_words() == analyzer.default_stop_words()
    assert "cat" not in analyzer.default_stop_words()
    assert analyzer.analyze_terms("cat") == ["cat"]


OPTION_DEFAULTS = {
    "unicode_normalization": True,
    "lowercase": True,
    "english_possessive": True,
    "stop_filter": True,
    "stemming": True,
    "ascii_folding": False,
    "use_default_stop_words": True,
    "stop_words": set(),
    "stem_exclusion_set": set(),
}


def test_options_defaults():
    options = EnglishAnalyzerOptions()
    assert {name: getattr(options, name) for name in OPTION_DEFAULTS} == OPTION_DEFAULTS


@pytest.mark.parametrize("field", ["stop_words", "stem_exclusion_set"])
def test_option_sets_are_copied_both_ways(field):
    options = EnglishAnalyzerOptions()
    getattr(options, field).add("cat")
    assert getattr(options, field) == set()
    given = {"cat"}
    setattr(options, field, given)
    given.add("dog")
    assert getattr(options, field) == {"cat"}
    assert getattr(options, field) is not getattr(options, field)
    with pytest.raises(TypeError):
        setattr(options, field, ["cat", "dog"])
    assert getattr(options, field) == {"cat"}


def test_options_have_no_other_attributes():
    with pytest.raises(AttributeError):
        EnglishAnalyzerOptions().stemmer = False


def test_analyzer_copies_its_options():
    options = EnglishAnalyzerOptions()
    options.stemming = False
    analyzer = EnglishAnalyzer(options)
    options.stemming = True
    options.stop_filter = False
    assert analyzer.analyze_terms("the running dogs") == ["running", "dogs"]


def test_options_are_positional_only():
    with pytest.raises(TypeError):
        EnglishAnalyzer(options=EnglishAnalyzerOptions())
    with pytest.raises(TypeError):
        EnglishAnalyzer(None)


@pytest.mark.parametrize(
    "fields, text, expected",
    [
        ({"stop_filter": False}, "The cat", [("the", 0), ("cat", 1)]),
        (
            {"use_default_stop_words": False, "stop_words": {"Quick"}},
            "the quick fox",
            [("the", 0), ("fox", 2)],
        ),
        # The custom list is ignored while the default one is in use.
        ({"stop_words": {"fox"}}, "the quick fox", [("quick", 1), ("fox", 2)]),
        ({"stemming": False, "ascii_folding": True}, "Café", [("cafe", 0)]),
        ({"english_possessive": False, "stemming": False}, "fox's", [("fox's", 0)]),
        (
            {
                "unicode_normalization": False,
                "lowercase": False,
                "english_possessive": False,
                "stop_filter": False,
                "stemming": False,
            },
            "The Fox's ﬁne",
            [("The", 0), ("Fox's", 1), ("ﬁne", 2)],
        ),
    ],
)
def test_options_select_the_steps(make_analyzer, fields, text, expected):
    tokens = make_analyzer(**fields).analyze(text)
    assert [(t.text, t.position) for t in tokens] == expected


def test_stem_exclusion_marks_keywords(make_analyzer):
    tokens = make_analyzer(stem_exclusion_set={"Jumps"}).analyze("jumps running")
    assert [(t.text, t.keyword) for t in tokens] == [("jumps", True), ("run", False)]


def test_bound_objects_do_not_pickle(analyzer):
    for obj in (analyzer, EnglishAnalyzerOptions(), analyzer.analyze("cat")[0]):
        with pytest.raises(TypeError):
            pickle.dumps(obj)


def test_old_pickle_protocols_and_copy_fail_cleanly():
    # Protocols 0 and 1 instantiate the binding library's shared base class;
    # that must raise, not terminate the interpreter (hence a subprocess).
    script = """
import copy, pickle, _kestrune as k
a = k.EnglishAnalyzer()
objects = [a, k.EnglishAnalyzerOptions(), a.analyze("cat")[0], k.TermExtractionOptions(),
           k.TermCharacterPolicy.ANY]
for obj in objects:
    for proto in (0, 1):
        try:
            pickle.dumps(obj, proto)
        except TypeError:
            pass
        else:
            raise SystemExit(f"pickled {obj!r} with protocol {proto}")
for obj in objects[:4]:
    for how in (copy.copy, copy.deepcopy):
        try:
            how(obj)
        except TypeError:
            pass
        else:
            raise SystemExit(f"copied {obj!r}")
try:
    type(a).__mro__[-2]()
except TypeError:
    pass
print("ok")
"""
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout.strip()) == (0, "ok"), result.stderr


def test_results_are_new_objects(analyzer):
    first, second = analyzer.analyze("cat"), analyzer.analyze("cat")
    assert first is not second and first[0] is not second[0]
    # No __eq__ of their own: tokens compare by identity.
    assert first[0] != second[0]
    assert _kestrune.Token.__eq__ is object.__eq__
