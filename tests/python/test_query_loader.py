"""QueryParser and RewriteLoader from Python: parsed queries, rules, files."""

import pytest

from _kestrune import EnglishAnalyzer
from _kestrune.query import (
    CANONICAL,
    EQUIVALENT,
    EXPANSION,
    MUST,
    MUST_NOT,
    SHOULD,
    QueryAnalyzer,
    QueryParser,
    RewriteLoader,
)


def clauses_of(parsed):
    return [(c.occur, c.text, c.quoted) for c in parsed.clauses]


def rules_of(definitions):
    return [(r.match, r.rewrite, r.kind) for r in definitions]


# The query parser ---------------------------------------------------------------

PARSES = [
    ("", []),
    (" \t\r\n\v\f", []),
    ("foo bar", [(SHOULD, "foo", False), (SHOULD, "bar", False)]),
    ("+foo -bar baz", [(MUST, "foo", False), (MUST_NOT, "bar", False), (SHOULD, "baz", False)]),
    ('"foo bar" baz', [(SHOULD, "foo bar", True), (SHOULD, "baz", False)]),
    ("+ foo", [(MUST, "foo", False)]),
    ("+-foo", [(MUST, "-foo", False)]),
    ("- ", []),
    ('"" "', []),
    ('"foo', [(SHOULD, "foo", True)]),
    ('foo"bar', [(SHOULD, 'foo"bar', False)]),
    ('"a"-b', [(SHOULD, "a", True), (MUST_NOT, "b", False)]),
    ('- " a b "', [(MUST_NOT, " a b ", True)]),
    ("a-b a\tb\nc", [(SHOULD, "a-b", False), (SHOULD, "a", False), (SHOULD, "b", False), (SHOULD, "c", False)]),
    # Only ASCII white space separates clauses; U+00A0 is part of the word.
    ("Zürich\u00a0café -naïve", [(SHOULD, "Zürich\u00a0café", False), (MUST_NOT, "naïve", False)]),
]


@pytest.mark.parametrize("text, expected", PARSES, ids=[repr(t) for t, _ in PARSES])
def test_query_parser(analyzer, text, expected):
    for given in (text, text.encode("utf-8")):
        parsed = QueryParser().parse(given)
        assert parsed.text == text
        assert clauses_of(parsed) == expected
        # The query analyzer's own parser gives the same record.
        same = QueryAnalyzer(analyzer).parse(given)
        assert same.text == text and clauses_of(same) == expected


@pytest.mark.parametrize("make", [QueryParser, lambda: QueryAnalyzer(EnglishAnalyzer())], ids=["parser", "analyzer"])
def test_parse_takes_text_by_position_only(make):
    with pytest.raises(TypeError):
        make().parse(text="foo")
    for bad in (None, 5, ["foo"]):
        with pytest.raises(TypeError):
            make().parse(bad)


# Rule text ------------------------------------------------------------------------

RULE_TEXTS = [
    ("", []),
    ("  # only a comment\n;;\n ; ", []),
    ("a => b", [("a", "b", EQUIVALENT)]),
    ("a~>b", [("a", "b", EXPANSION)]),
    ("a -> b;", [("a", "b", CANONICAL)]),
    # Line breaks do not end statements; ";" does.
    ("a => b\nc => d", [("a", "b\nc => d", EQUIVALENT)]),
    ("a => b;\nc => d", [("a", "b", EQUIVALENT), ("c", "d", EQUIVALENT)]),
    ("a =>\n  b;", [("a", "b", EQUIVALENT)]),
    # The leftmost operator wins; later ones are rewrite text.
    ("a -> b => c", [("a", "b => c", CANONICAL)]),
    ("a => b -> c", [("a", "b -> c", EQUIVALENT)]),
    ("a => b # note; c => d", [("a", "b", EQUIVALENT)]),
    ("a => b;\r\nc ~> d\r\n", [("a", "b", EQUIVALENT), ("c", "d", EXPANSION)]),
    ("includes => inclusion", [("includes", "inclusion", EQUIVALENT)]),
    ("Include x -> y", [("Include x", "y", CANONICAL)]),
    ("New York's -> big apple; café ~> coffee house", [("New York's", "big apple", CANONICAL), ("café", "coffee house", EXPANSION)]),
]


@pytest.mark.parametrize("text, expected", RULE_TEXTS, ids=[repr(t) for t, _ in RULE_TEXTS])
def test_loader_parse(text, expected):
    assert rules_of(RewriteLoader().parse(text)) == expected
    assert rules_of(RewriteLoader().parse(text.encode("utf-8"))) == expected


INCLUDE_IN_TEXT = "rewrite include statements are only supported when loading from a file"
EMPTY_SIDE = "rewrite statements require non-empty match and rewrite text"

PARSE_FAILURES = [
    ("=> b", EMPTY_SIDE),
    ("a =>", EMPTY_SIDE),
    ("x -> y; =>", EMPTY_SIDE),
    ("a b", "invalid rewrite statement: a b"),
    # The statement as trimmed, after comment removal, line feeds kept.
    ("x => y;\n  a # comment\n b  ;", "invalid rewrite statement: a \n b"),
    ("include other.rules", INCLUDE_IN_TEXT),
    ("a => b; include", INCLUDE_IN_TEXT),
    ('include "', INCLUDE_IN_TEXT),
    ("include => x", INCLUDE_IN_TEXT),
]


@pytest.mark.parametrize("text, message", PARSE_FAILURES, ids=[repr(t) for t, _ in PARSE_FAILURES])
def test_loader_parse_failures(text, message):
    with pytest.raises(ValueError) as raised:
        RewriteLoader().parse(text)
    assert str(raised.value) == message


def test_loader_methods_take_their_argument_by_position_only(tmp_path):
    path = tmp_path / "r.rules"
    path.write_text("a => b")
    with pytest.raises(TypeError):
        RewriteLoader().parse(text="a => b")
    with pytest.raises(TypeError):
        RewriteLoader().load_file(path=str(path))
    with pytest.raises(TypeError):
        RewriteLoader().parse(None)


# Rule files -----------------------------------------------------------------------


@pytest.fixture
def rule_files(tmp_path):
    """Writes {relative name: content} under tmp_path; returns tmp_path."""

    def write(files):
        for name, content in files.items():
            path = tmp_path / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content.encode("utf-8") if isinstance(content, str) else content)
        return tmp_path

    return write


def test_load_file_with_str_and_bytes_paths(rule_files):
    root = rule_files({"main.rules": "# cities\nnyc -> new york;\ncar => automobile; cars ~> vehicle\n"})
    expected = [("nyc", "new york", CANONICAL), ("car", "automobile", EQUIVALENT), ("cars", "vehicle", EXPANSION)]
    path = str(root / "main.rules")
    assert rules_of(RewriteLoader().load_file(path)) == expected
    assert rules_of(RewriteLoader().load_file(path.encode())) == expected


def test_load_file_rejects_path_objects(rule_files):
    root = rule_files({"main.rules": "a => b"})
    with pytest.raises(TypeError):
        RewriteLoader().load_file(root / "main.rules")
    with pytest.raises(TypeError):
        RewriteLoader().load_file(None)


def test_includes_resolve_against_the_including_file(rule_files, monkeypatch):
    root = rule_files(
        {
            "rules/main.rules": "first => one;\ninclude parts/extra.rules\n;last => end",
            "rules/parts/extra.rules": 'include "../shared rules.rules"; extra => more',
            "rules/shared rules.rules": "shared ~> common",
            # Decoys where the includes would land if resolved against the
            # working directory.
            "cwd/parts/extra.rules": "wrong => place",
            "shared rules.rules": "wrong => place",
        }
    )
    monkeypatch.chdir(root / "cwd")
    assert rules_of(RewriteLoader().load_file("../rules/main.rules")) == [
        ("first", "one", EQUIVALENT),
        ("shared", "common", EXPANSION),
        ("extra", "more", EQUIVALENT),
        ("last", "end", EQUIVALENT),
    ]


def test_include_paths_quoted_unquoted_and_absolute(rule_files):
    root = rule_files({"with space.rules": "s => t", "other/abs.rules": "x ~> y"})
    absolute = root / "other" / "abs.rules"
    rule_files({"main.rules": f'include with space.rules;\ninclude "with space.rules";\ninclude {absolute}\n'})
    assert rules_of(RewriteLoader().load_file(str(root / "main.rules"))) == [
        ("s", "t", EQUIVALENT),
        ("s", "t", EQUIVALENT),
        ("x", "y", EXPANSION),
    ]


def test_a_shared_file_may_be_included_more_than_once(rule_files):
    root = rule_files(
        {
            "main.rules": "include left.rules; include right.rules; include shared.rules",
            "left.rules": "l => left; include shared.rules",
            "right.rules": "include ./shared.rules; r => right",
            "shared.rules": "s ~> shared",
        }
    )
    assert rules_of(RewriteLoader().load_file(str(root / "main.rules"))) == [
        ("l", "left", EQUIVALENT),
        ("s", "shared", EXPANSION),
        ("s", "shared", EXPANSION),
        ("r", "right", EQUIVALENT),
        ("s", "shared", EXPANSION),
    ]


FILE_FAILURES = [
    # (files, file to load, exception, message with {root} for the directory)
    ({"main.rules": "a => b;\ninclude"}, ValueError, "rewrite include statement is missing a path"),
    ({"main.rules": "include   \n;"}, ValueError, "rewrite include statement is missing a path"),
    ({"main.rules": 'include "'}, ValueError, "rewrite include path must end with a quote"),
    ({"main.rules": 'include "other.rules'}, ValueError, "rewrite include path must end with a quote"),
    ({"main.rules": "a => b; c d"}, ValueError, "invalid rewrite statement: c d"),
    # A failure deep in the include chain ends the whole load.
    ({"main.rules": "include sub/bad.rules", "sub/bad.rules": "x =>"}, ValueError, EMPTY_SIDE),
    ({"main.rules": "include ./main.rules"}, ValueError, "cyclic rewrite include detected for file: {root}/main.rules"),
    (
        {"main.rules": "include sub/b.rules", "sub/b.rules": "include ../sub/./../main.rules"},
        ValueError,
        "cyclic rewrite include detected for file: {root}/main.rules",
    ),
    ({"main.rules": "include sub/../missing.rules"}, RuntimeError, "failed to open rewrite file: {root}/missing.rules"),
    ({"main.rules": "include => x"}, RuntimeError, "failed to open rewrite file: {root}/=> x"),
    # A byte-order mark is ordinary text, so this is no include statement.
    ({"main.rules": b"\xef\xbb\xbfinclude x"}, ValueError, "invalid rewrite statement: \ufeffinclude x"),
]


@pytest.mark.parametrize(
    "files, error, message",
    FILE_FAILURES,
    ids=[
        "missing-path",
        "blank-path",
        "lone-quote",
        "unclosed-quote",
        "no-operator",
        "nested-error",
        "self-include",
        "cycle-via-sub",
        "missing-include",
        "operator-as-path",
        "bom",
    ],
)
def test_load_file_failures(rule_files, files, error, message):
    root = rule_files(files)
    with pytest.raises(error) as raised:
        RewriteLoader().load_file(str(root / "main.rules"))
    assert str(raised.value) == message.format(root=root)


def test_unopenable_paths(tmp_path, monkeypatch):
    loader = RewriteLoader()
    monkeypatch.chdir(tmp_path)
    for path, shown in [
        ("missing.rules", tmp_path / "missing.rules"),
        ("./sub/../missing.rules", tmp_path / "missing.rules"),
        (str(tmp_path), tmp_path),  # a directory
    ]:
        with pytest.raises(RuntimeError) as raised:
            loader.load_file(path)
        assert str(raised.value) == f"failed to open rewrite file: {shown}"
    # The file-system facility's own failure (an empty path cannot be made
    # absolute) also arrives as RuntimeError.
    with pytest.raises(RuntimeError):
        loader.load_file("")


def test_messages_quote_bad_bytes_as_replacement_characters(tmp_path):
    # Raw bytes in a message would make the error a UnicodeDecodeError (or
    # cut it at a NUL byte) on its way into Python.
    loader = RewriteLoader()
    for text, shown in [
        (b"\xff\xfe", "\ufffd\ufffd"),
        (b"a\x00b c", "a\ufffdb c"),
        (b"\xe2\x82 z", "\ufffd z"),
        ("café x".encode(), "café x"),
    ]:
        with pytest.raises(ValueError) as raised:
            loader.parse(text)
        assert type(raised.value) is ValueError
        assert str(raised.value) == "invalid rewrite statement: " + shown
    for path, shown in [
        (str(tmp_path).encode() + b"/\xff.rules", f"{tmp_path}/\ufffd.rules"),
        (f"{tmp_path}/a\x00b", f"{tmp_path}/a\ufffdb"),  # never opens "a"
    ]:
        (tmp_path / "a").write_text("x => y;")
        with pytest.raises(RuntimeError) as raised:
            loader.load_file(path)
        assert str(raised.value) == "failed to open rewrite file: " + shown
