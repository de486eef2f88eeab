"""Pipelines: descriptions from TOML and JSON, the English preset, the
command line's pipeline flags, and the Snowball stemmers against an
independent implementation of the same algorithms."""

import dataclasses
import json
import os
import pickle

import pytest

import _kestrune
from kestrune import _ext
from kestrune.descriptions import AnalyzerSpec, TermExtractorSpec
from kestrune.pipeline import PipelineSpec

TEXTS = [
    "The quick brown fox's jumps over the lazy dogs at 12:30, café au lait!",
    "John’s ÉCOLE ﬁne Ｊｏｈｎ＇ｓ running generously",
    "to be or not to be",
    "",
    "a1:b2 __init__ x86s stations eugene",
]

TOML = """\
max_token_length = 100

[[filter]]
type = "normalize"

[[filter]]
type = "stop"
words = ["the", "a"]

[[filter]]
type = "stem"
stemmer = "porter2"
overrides = "stems.txt"
keep_original = true

[[filter]]
type = "length"
min = 2

[[filter]]
type = "edge_ngrams"
min = 1
max = 3
"""


def test_toml_and_json_give_one_description(tmp_path):
    (tmp_path / "stems.txt").write_text("# house stems\nrunning => runner\n\nmice => mouse\n")
    (tmp_path / "p.toml").write_text(TOML)
    desc = PipelineSpec.load(tmp_path / "p.toml")
    (tmp_path / "p.json").write_text(json.dumps(desc.to_dict()))
    assert PipelineSpec.load(tmp_path / "p.json") == desc
    assert pickle.loads(pickle.dumps(desc)) == desc
    assert desc.max_token_length == 100
    assert desc.analyze_terms("The running mice") == [
        "r", "ru", "run", "r", "ru", "run", "m", "mo", "mou", "m", "mi", "mic"]


@pytest.mark.parametrize("fields", [{}, {"ascii_folding": True, "stem_exclusion_set": {"Running"}},
                                    {"stop_filter": False, "lowercase": False},
                                    {"use_default_stop_words": False, "stop_words": {"Fox"}}])
def test_english_preset_gives_the_analyzers_tokens(fields):
    analyzer = AnalyzerSpec(**fields)
    desc = PipelineSpec.english(analyzer)
    for text in TEXTS:
        assert desc.analyze_records(text) == analyzer.analyze_records(text), text
        assert desc.normalize(text) == analyzer.normalize(text)
        # The last stage of an explanation is the result.
        last = desc.explain(text)[-1].tokens
        assert [t.text for t in last] == analyzer.analyze_terms(text)


def test_a_pipeline_serves_wherever_an_analyzer_does():
    desc = PipelineSpec.from_dict({"filters": [{"type": "normalize"},
                                               {"type": "stem", "keep_original": True}]})
    extractor = TermExtractorSpec(desc, min_term_length=4)
    assert extractor.extract("Running dogs") == ["running", "dogs"]  # run, dog: too short
    query = _kestrune.query.QueryAnalyzer(desc.get(), _kestrune.query.QueryAnalysisOptions())
    assert query.analyze("dogs").clauses[0].terms == ["dog", "dogs"]


CLASSES_TEXT = "Ping @Dev: see HTTPS://Example.com/Running, mail a@b.io #Shipping \U0001F680\U0001F3FD"


def test_token_classes_through_the_description(tmp_path):
    desc = PipelineSpec.from_dict({
        "filters": [{"type": "normalize"}, {"type": "stop"}, {"type": "stem"}],
        "token_classes": "url,emoji,email,mention,hashtag"})
    assert desc.token_classes == ("url", "email", "mention", "hashtag", "emoji")
    (tmp_path / "p.toml").write_text(
        'token_classes = ["emoji", "url", "email", "mention", "hashtag"]\n'
        '[[filter]]\ntype = "normalize"\n[[filter]]\ntype = "stop"\n[[filter]]\ntype = "stem"\n')
    assert PipelineSpec.load(tmp_path / "p.toml") == desc
    assert PipelineSpec.from_dict(json.loads(json.dumps(desc.to_dict()))) == desc
    assert pickle.loads(pickle.dumps(desc)) == desc
    assert desc.get().token_classes == list(desc.token_classes)
    # Class tokens are lower-cased as words are, and never stemmed.
    records = desc.analyze_records(CLASSES_TEXT)
    assert [(r["text"], r["start_offset"], r["end_offset"]) for r in records] == [
        ("ping", 0, 4), ("@dev", 5, 9), ("see", 11, 14),
        ("https://example.com/running", 15, 42), ("mail", 44, 48), ("a@b.io", 49, 55),
        ("#shipping", 56, 65), ("\U0001F680\U0001F3FD", 66, 70)]
    # Off by default: the English tokens.
    assert PipelineSpec.english().analyze_terms("#Shipping") == ["ship"]
    assert desc.with_filter("length", min=5).token_classes == desc.token_classes
    assert dataclasses.replace(desc, token_classes=()).analyze_terms("#Dogs") == ["dog"]


@pytest.mark.parametrize("data, message", [
    ({"filters": [{"type": "lowercase"}]}, "unknown filter type: 'lowercase'"),
    ({"filters": [{"type": "stem", "stemer": "porter"}]},
     "unknown setting for filter 'stem': stemer"),
    ({"filters": [{"type": "length", "min": 3, "max": 2}]}, "filter 'length': min must not exceed max"),
    ({"filters": [{"type": "edge_ngrams", "min": -1}]},
     "filter 'edge_ngrams' setting 'min' must be a whole number"),
    ({"filter": [], "tokenizer": {}}, "unknown pipeline setting: tokenizer"),
    ({"token_classes": ["url", "phone"]}, "unknown token class: 'phone'"),
])
def test_bad_descriptions(data, message):
    with pytest.raises(ValueError, match=message):
        PipelineSpec.from_dict(data)


def test_unknown_stemmer_and_bad_overrides(tmp_path):
    with pytest.raises(ValueError, match="unknown stemmer: snowball:klingon"):
        PipelineSpec.from_dict({"filters": [{"type": "stem",
                                             "stemmer": "snowball:klingon"}]}).get()
    (tmp_path / "bad.txt").write_text("ok => fine\nno arrow here\n")
    with pytest.raises(ValueError, match=r"bad.txt:2: expected 'word => stem'"):
        PipelineSpec.from_dict({"filters": [{"type": "stem", "overrides": "bad.txt"}]},
                               base=str(tmp_path))


def test_command_line_flags(run_cli, tmp_path):
    (tmp_path / "stems.txt").write_text("dogs => hound\n")
    result = run_cli("terms", "--stemmer", "porter2", "--keep-original", "--stem-overrides",
                     str(tmp_path / "stems.txt"), "--min-length", "4",
                     "The dogs generously ran")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "hound dogs generous generously\n"
    classes = run_cli("terms", "--token-classes", "mention,hashtag", "@Dogs #Dogs dogs")
    assert classes.stdout == "@dogs #dogs dog\n"
    grams = run_cli("terms", "--edge-ngrams", "1:3", "--no-stemming", "Dogs")
    assert grams.stdout == "d do dog\n"
    (tmp_path / "p.toml").write_text('[[filter]]\ntype = "normalize"\n')
    result = run_cli("analyze", "--explain", "--pipeline", str(tmp_path / "p.toml"), "The Dogs")
    assert [line.split() for line in result.stdout.splitlines()][-2:] == [
        ["the", "0", "3", "0", "1", "no"], ["dogs", "4", "8", "1", "1", "no"]]


@pytest.mark.parametrize("args, message", [
    (["--stemmer", "klingon"], "unknown stemmer: klingon"),
    (["--pipeline", "p.toml", "--no-stemming"], "give --pipeline or the English analyzer's flags"),
    (["--edge-ngrams", "a:b"], "--edge-ngrams takes MIN:MAX"),
    (["--pipeline", "missing.toml"], "cannot read missing.toml"),
    (["--token-classes", "url,tel"], "unknown token class: 'tel'"),
])
def test_command_line_errors(run_cli, tmp_path, args, message):
    (tmp_path / "p.toml").write_text('[[filter]]\ntype = "normalize"\n')
    result = run_cli("terms", *args, "text")
    assert result.returncode == 2 and message in result.stderr, result.stderr


# Debian's word lists (install-deps installs them), by Snowball language.
WORD_LISTS = {
    "english": "american-english", "french": "french", "german": "ngerman",
    "spanish": "spanish", "italian": "italian", "portuguese": "portuguese",
    "dutch": "dutch", "swedish": "swedish", "danish": "danish", "norwegian": "bokmaal",
}


@pytest.mark.parametrize("language", sorted(WORD_LISTS))
def test_snowball_stemmers_agree_with_the_snowball_package(language):
    snowballstemmer = pytest.importorskip("snowballstemmer")
    if language not in _ext.StemFilter.snowball_languages():
        pytest.skip("built without libstemmer")
    path = os.path.join("/usr/share/dict", WORD_LISTS[language])
    if not os.path.exists(path):
        pytest.skip(f"{path} is not installed")
    with open(path, encoding="utf-8", errors="replace") as f:
        words = [line.strip().lower() for line in f if line.strip()]
    # An even sample keeps the time down on the long lists.
    words = words[:: max(1, len(words) // 12000)]
    ours = _ext.StemFilter(f"snowball:{language}")
    theirs = snowballstemmer.stemmer(language)
    mismatches = [w for w in words if ours.stem(w) != theirs.stemWord(w)]
    assert mismatches == [], mismatches[:20]
