"""Picklable descriptions of analysis pipelines, readable from TOML or JSON.

A pipeline is the standard tokenizer followed by filters in the order given.
`PipelineSpec` describes one as plain data, so the command line, scripts and
servers can share one definition (a small file) and send it to other
processes; it builds the compiled `kestrune._ext.Pipeline` on first use in a
process and offers its calls:

    >>> from kestrune.pipeline import PipelineSpec
    >>> desc = PipelineSpec.from_dict({"filters": [
    ...     {"type": "normalize"},
    ...     {"type": "stop"},
    ...     {"type": "stem", "stemmer": "porter2", "keep_original": True},
    ... ]})
    >>> desc.analyze_terms("The generously running dogs")
    ['generous', 'generously', 'run', 'running', 'dog', 'dogs']

The same as TOML (`PipelineSpec.load("pipeline.toml")`):

    max_token_length = 255
    token_classes = ["url", "email", "mention", "hashtag", "emoji"]

    [[filter]]
    type = "normalize"          # unicode_normalization, english_possessive,
                                # lowercase: true by default
    [[filter]]
    type = "stop"               # words: "default" or a list
    [[filter]]
    type = "stem"               # stemmer: porter, porter2, snowball:LANG, none
    overrides = "stems.txt"     # "word => stem" lines, beside this file
    keep_original = true
    [[filter]]
    type = "length"             # min, max: code points
    min = 2
    [[filter]]
    type = "edge_ngrams"        # min, max: code points
    min = 1
    max = 10

Other filter types: "keywords" (words: a list; never stemmed) and
"ascii_folding". Word lists and override entries are compared with the token
text as the filters before them left it (lower-case after "normalize").

`token_classes` (none by default) keeps URLs, e-mail addresses, @mentions,
#hashtags and emoji whole, one token each; the stemmer, the possessive step
and the length and edge n-gram filters leave those tokens as they are, the
others treat them as words (emoji keep their symbols under ASCII folding).
"""

from __future__ import annotations

import dataclasses
import json
import os
import sys
from collections.abc import Iterable, Mapping
from dataclasses import dataclass, field
from typing import Any

from _kestrune import EnglishAnalyzer, Token

from kestrune import _columns, _ext
from kestrune.descriptions import AnalyzerSpec, Text, _meta, _Spec, token_record

__all__ = ["TOKEN_CLASSES", "PipelineSpec", "read_stem_overrides"]

# The classes of tokens the tokenizer can keep whole, in canonical order.
TOKEN_CLASSES = ("url", "email", "mention", "hashtag", "emoji")

_NO_LIMIT = 2**64 - 1

# Each filter type: its settings and their defaults ("default" for the stop
# list means the English default list).
_FILTERS: dict[str, dict[str, Any]] = {
    "normalize": {"unicode_normalization": True, "english_possessive": True,
                  "lowercase": True},
    "stop": {"words": "default"},
    "keywords": {"words": ()},
    "stem": {"stemmer": "porter", "overrides": (), "keep_original": False},
    "ascii_folding": {},
    "length": {"min": 0, "max": _NO_LIMIT},
    "edge_ngrams": {"min": 1, "max": 20},
}

# A filter as the description holds it: its type and its settings, sorted,
# with word lists as frozensets and overrides as sorted pairs (hashable).
Filter = tuple[str, tuple[tuple[str, Any], ...]]


def read_stem_overrides(path: str | os.PathLike[str]) -> dict[str, str]:
    """A stem override file: one "word => stem" a line; blank lines and
    lines starting with "#" are skipped. Raises ValueError naming the line
    of a malformed entry, OSError when the file cannot be read."""
    overrides: dict[str, str] = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            word, arrow, stem = (part.strip() for part in line.partition("=>"))
            if not arrow or not word or not stem:
                raise ValueError(f"{os.fspath(path)}:{number}: expected 'word => stem'")
            overrides[word] = stem
    return overrides


def _setting(kind: str, name: str, value: Any, base: str | None) -> Any:
    default = _FILTERS[kind][name]
    where = f"filter {kind!r} setting {name!r}"
    if isinstance(default, bool):
        if not isinstance(value, bool):
            raise TypeError(f"{where} must be a bool")
        return value
    if isinstance(default, int):
        if isinstance(value, bool) or not isinstance(value, int) or value < 0:
            raise ValueError(f"{where} must be a whole number")
        return value
    if name == "stemmer":
        if not isinstance(value, str):
            raise TypeError(f"{where} must be a str")
        return value
    if name == "overrides":
        if isinstance(value, (str, os.PathLike)):
            path = os.path.join(base, value) if base is not None else value
            value = read_stem_overrides(path)
        pairs = value.items() if isinstance(value, Mapping) else value
        out = tuple(sorted((str(w), str(s)) for w, s in pairs))
        return out
    # Word lists.
    if kind == "stop" and value == "default":
        return "default"
    if isinstance(value, (str, bytes)) or not isinstance(value, Iterable):
        raise TypeError(f"{where} must be a list of str")
    words = frozenset(value)
    if not all(isinstance(w, str) for w in words):
        raise TypeError(f"{where} must be a list of str")
    return words


def _filter(item: Any, base: str | None = None) -> Filter:
    """A filter from a mapping ("type" and settings) or a Filter tuple."""
    if isinstance(item, tuple) and len(item) == 2 and isinstance(item[0], str):
        kind, settings = item[0], dict(item[1])
    elif isinstance(item, Mapping):
        settings = dict(item)
        kind = settings.pop("type", None)
    else:
        raise TypeError(f"a filter is a mapping with a 'type', not {type(item).__name__}")
    if kind not in _FILTERS:
        raise ValueError(f"unknown filter type: {kind!r} (known: {', '.join(_FILTERS)})")
    unknown = sorted(set(settings) - set(_FILTERS[kind]))
    if unknown:
        raise ValueError(f"unknown setting for filter {kind!r}: {', '.join(unknown)}")
    full = {name: _setting(kind, name, settings.get(name, default), base)
            for name, default in _FILTERS[kind].items()}
    if kind in ("length", "edge_ngrams") and full["min"] > full["max"]:
        raise ValueError(f"filter {kind!r}: min must not exceed max")
    return kind, tuple(sorted(full.items()))


def _filters(name: str, value: object) -> tuple[Filter, ...]:
    if isinstance(value, (str, bytes, Mapping)) or not isinstance(value, Iterable):
        raise TypeError(f"{name} must be a list of filters")
    return tuple(_filter(item) for item in value)


def _max_token_length(name: str, value: object) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or value < 1:
        raise ValueError(f"{name} must be a whole number of at least 1")
    return value


def _token_classes(name: str, value: object) -> tuple[str, ...]:
    if isinstance(value, str):
        value = [part for part in value.split(",") if part]
    if isinstance(value, (bytes, Mapping)) or not isinstance(value, Iterable):
        raise TypeError(f"{name} must be a list of token class names")
    names: set[str] = set()
    for item in value:
        if not isinstance(item, str) or item not in TOKEN_CLASSES:
            raise ValueError(f"unknown token class: {item!r} "
                             f"(known: {', '.join(TOKEN_CLASSES)})")
        names.add(item)
    return tuple(c for c in TOKEN_CLASSES if c in names)


def _compiled(kind: str, settings: Mapping[str, Any]) -> _ext.PipelineFilter:
    if kind == "normalize":
        return _ext.NormalizeFilter(settings["unicode_normalization"],
                                    settings["english_possessive"], settings["lowercase"])
    if kind == "stop":
        words = settings["words"]
        return _ext.StopFilter(set(EnglishAnalyzer.default_stop_words() if words == "default"
                                   else words))
    if kind == "keywords":
        return _ext.KeywordMarkerFilter(set(settings["words"]))
    if kind == "stem":
        return _ext.StemFilter(settings["stemmer"], dict(settings["overrides"]),
                               settings["keep_original"])
    if kind == "ascii_folding":
        return _ext.AsciiFoldingFilter()
    if kind == "length":
        return _ext.LengthFilter(settings["min"], settings["max"])
    return _ext.EdgeNGramFilter(settings["min"], settings["max"])


def _toml(text: str) -> Any:
    """A TOML document read: the standard library's reader from Python 3.11,
    the same reader from PyPI (a dependency there) on 3.10."""
    if sys.version_info >= (3, 11):
        import tomllib
    else:
        import tomli as tomllib
    return tomllib.loads(text)


@dataclass(frozen=True, repr=False)
class PipelineSpec(_Spec[_ext.Pipeline]):
    """Describes a `kestrune._ext.Pipeline`: its filters, in order, the
    tokenizer's maximum token length (UTF-16 code units) and the token
    classes it keeps whole (names of TOKEN_CLASSES, or one comma-separated
    string).

    Offers the pipeline's calls: `analyze`, `analyze_terms`, `analyze_term`,
    `analyze_to_string`, `normalize`, `explain`, and `analyze_records` for
    tokens as plain data.
    """

    filters: tuple[Filter, ...] = field(default=(), metadata=_meta(_filters))
    max_token_length: int = field(default=255, metadata=_meta(_max_token_length))
    token_classes: tuple[str, ...] = field(default=(), metadata=_meta(_token_classes))

    @classmethod
    def from_dict(cls, data: Mapping[str, Any], base: str | None = None) -> PipelineSpec:
        """A description from plain data: "filters" (or "filter", as TOML's
        [[filter]] tables give it), a list of mappings with a "type", and
        "max_token_length" and "token_classes". Override files are read from
        `base`."""
        unknown = sorted(set(data) - {"filters", "filter", "max_token_length",
                                      "token_classes"})
        if unknown:
            raise ValueError(f"unknown pipeline setting: {', '.join(unknown)}")
        items = data.get("filters", data.get("filter", ()))
        if isinstance(items, (str, bytes, Mapping)) or not isinstance(items, Iterable):
            raise TypeError("filters must be a list of filters")
        return cls(filters=tuple(_filter(item, base) for item in items),
                   max_token_length=data.get("max_token_length", 255),
                   token_classes=data.get("token_classes", ()))

    @classmethod
    def load(cls, path: str | os.PathLike[str]) -> PipelineSpec:
        """A description from a .toml or .json file."""
        path = os.fspath(path)
        with open(path, "rb") as f:
            raw = f.read()
        if path.endswith(".json"):
            data = json.loads(raw.decode("utf-8"))
        else:
            data = _toml(raw.decode("utf-8"))
        if not isinstance(data, Mapping):
            raise ValueError(f"{path}: a pipeline is a table of settings")
        return cls.from_dict(data, base=os.path.dirname(os.path.abspath(path)))

    @classmethod
    def english(cls, analyzer: AnalyzerSpec | None = None) -> PipelineSpec:
        """The pipeline of an English analyzer (the default one without an
        argument): the same tokens."""
        a = AnalyzerSpec() if analyzer is None else analyzer
        filters: list[dict[str, Any]] = []
        if a.unicode_normalization or a.english_possessive or a.lowercase:
            filters.append({"type": "normalize",
                            "unicode_normalization": a.unicode_normalization,
                            "english_possessive": a.english_possessive,
                            "lowercase": a.lowercase})
        # Word lists are normalized like token texts, as the analyzer does.
        normalize = _ext.NormalizeFilter(a.unicode_normalization, a.english_possessive,
                                         a.lowercase)

        def words(ws: Iterable[str]) -> set[str]:
            return {normalize.normalize_word(w) for w in ws}

        if a.stop_filter:
            stops = (EnglishAnalyzer.default_stop_words() if a.use_default_stop_words
                     else a.stop_words)
            filters.append({"type": "stop", "words": words(stops)})
        if a.stem_exclusion_set:
            filters.append({"type": "keywords", "words": words(a.stem_exclusion_set)})
        if a.stemming:
            filters.append({"type": "stem"})
        if a.ascii_folding:
            filters.append({"type": "ascii_folding"})
        return cls.from_dict({"filters": filters})

    def to_dict(self) -> dict[str, Any]:
        """Plain data for from_dict (and for JSON, word sets as sorted lists
        and overrides as a table)."""
        filters = []
        for kind, settings in self.filters:
            item: dict[str, Any] = {"type": kind}
            for name, value in settings:
                if isinstance(value, frozenset):
                    value = sorted(value)
                elif name == "overrides":
                    value = dict(value)
                item[name] = value
            filters.append(item)
        return {"max_token_length": self.max_token_length,
                "token_classes": list(self.token_classes), "filters": filters}

    def with_filter(self, kind: str, **settings: Any) -> PipelineSpec:
        """This description with one more filter at the end."""
        return dataclasses.replace(
            self, filters=(*self.filters, _filter({"type": kind, **settings})))

    def replace_filter(self, kind: str, **settings: Any) -> PipelineSpec:
        """This description with the settings of its first filter of `kind`
        changed, or that filter added at the end when there is none."""
        for i, (k, current) in enumerate(self.filters):
            if k == kind:
                changed = _filter({"type": kind, **dict(current), **settings})
                filters = (*self.filters[:i], changed, *self.filters[i + 1:])
                return dataclasses.replace(self, filters=filters)
        return self.with_filter(kind, **settings)

    def create(self) -> _ext.Pipeline:
        return _ext.Pipeline([_compiled(kind, dict(settings)) for kind, settings in self.filters],
                             self.max_token_length, list(self.token_classes))

    def analyze(self, text: Text, /) -> list[Token]:
        return self.get().analyze(_str(text))

    def analyze_terms(self, text: Text, /) -> list[str]:
        return self.get().analyze_terms(_str(text))

    def analyze_term(self, text: Text, /) -> str | None:
        return self.get().analyze_term(_str(text))

    def analyze_to_string(self, text: Text, separator: str = " ") -> str:
        return self.get().analyze_to_string(_str(text), separator)

    def normalize(self, text: Text, /) -> str:
        return self.get().normalize(_str(text))

    def analyze_records(self, text: Text, /, *, offsets: str = "utf16") -> list[dict[str, Any]]:
        """The tokens of `analyze` as plain dictionaries, which pickle;
        offsets as `AnalyzerSpec.analyze_records` counts them."""
        if offsets == "utf16":
            return [token_record(token) for token in self.get().analyze(_str(text))]
        return _columns.analyze(self.get(), (text,), 1, offsets).to_pylist()[0]  # type: ignore[no-any-return]

    def explain(self, text: Text, /) -> list[_ext.AnalysisStage]:
        """The tokens after the tokenizer and after each filter."""
        return self.get().explain(_str(text))


def _str(text: Text) -> str:
    if isinstance(text, (bytes, bytearray)):
        return bytes(text).decode("utf-8", "replace")
    return text
