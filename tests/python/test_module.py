"""The module frame: docstrings, the query submodule, registration order."""

import importlib
import sys

import _kestrune


def test_docstrings():
    assert _kestrune.__doc__ == "Python bindings for the kestrune English analysis library"
    assert _kestrune.query.__doc__ == "Query parsing and analysis helpers"


def test_query_submodule_is_importable_and_shared():
    query = importlib.import_module("_kestrune.query")
    assert query is _kestrune.query
    assert sys.modules["_kestrune.query"] is query
    assert query.__name__ == "_kestrune.query"
    assert query.__file__ == _kestrune.__file__


def test_names_in_registration_order():
    # Later registrations name earlier types in signatures and defaults; the
    # module has nothing else of its own (no version, no free functions).
    names = [n for n in vars(_kestrune) if not n.startswith("__")]
    assert names == [
        "Token",
        "TermCharacterPolicy",
        "ANY",
        "ALPHABETIC",
        "ASCII_ALPHABETIC",
        "Analyzer",
        "EnglishAnalyzerOptions",
        "EnglishAnalyzer",
        "TermExtractionOptions",
        "TermExtractor",
        "query",
    ]


def test_reimport_returns_the_same_module():
    assert importlib.import_module("_kestrune") is _kestrune


def test_package_reexports_the_module():
    import kestrune

    public = [name for name in dir(_kestrune) if not name.startswith("_")]
    assert set(public) <= set(kestrune.__all__)
    for name in public:
        assert getattr(kestrune, name) is getattr(_kestrune, name)
