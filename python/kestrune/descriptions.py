"""Picklable descriptions of analyzers, term extractors and query analyzers.

The compiled objects cannot be pickled, so they cannot be sent to another
process. A description holds only what the object is built from (its
options, and for a query analyzer its rules or rule file paths); it builds
the real object on first use in each process, keeps it for later calls and
offers the same calls:

    >>> from kestrune import AnalyzerSpec
    >>> desc = AnalyzerSpec(stemming=False)
    >>> desc.analyze_terms("Running dogs")
    ['running', 'dogs']

Pickling a description pickles the description alone, never the object
built from it, so ``pool.map(desc.analyze_terms, texts)``, a Dask bag or a
Spark UDF can use it. Descriptions are immutable values: equal descriptions
compare and hash alike and share the object built in a process.

Results are what the real objects return. Terms, strings and None pickle;
`Token` and the query records do not, so send those across processes as
plain data (`AnalyzerSpec.analyze_records`, for example).
"""

from __future__ import annotations

import os
from collections.abc import Iterable
from typing import Any, ClassVar, Generic, TypeVar, overload

from _kestrune import (
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermCharacterPolicy,
    TermExtractionOptions,
    TermExtractor,
    Token,
)
from _kestrune.query import (
    AnalyzedQuery,
    ParsedQuery,
    QueryAnalysisOptions,
    QueryAnalyzer,
    RewriteDefinition,
    RewriteKind,
    RewriteLoader,
)

from kestrune._ext import SpanQuery, SpanQueryAnalyzer, SpanQueryTrace

__all__ = ["AnalyzerSpec", "QueryAnalyzerSpec", "SpanQueryAnalyzerSpec", "TermExtractorSpec"]

_Built = TypeVar("_Built")
_Value = TypeVar("_Value")

# Objects built in this process, by description. Equal descriptions share
# one object, so a description unpickled afresh for every task (as task
# schedulers do) still builds once per process. A child made by fork
# inherits the parent's objects, which is as good as building them again.
_BUILT: dict[tuple[Any, ...], Any] = {}
_BUILT_LIMIT = 64


def _restore(cls: type[_Spec[Any]], state: tuple[Any, ...]) -> _Spec[Any]:
    desc = cls.__new__(cls)
    object.__setattr__(desc, "_state", state)
    object.__setattr__(desc, "_object", None)
    return desc


class _Field(Generic[_Value]):
    """A read-only attribute of a description: one item of its state."""

    def __init__(self, index: int) -> None:
        self._index = index

    @overload
    def __get__(self, desc: None, owner: type) -> _Field[_Value]: ...
    @overload
    def __get__(self, desc: _Spec[Any], owner: type) -> _Value: ...
    def __get__(self, desc: _Spec[Any] | None, owner: type) -> _Field[_Value] | _Value:
        if desc is None:
            return self
        return desc._state[self._index]  # type: ignore[no-any-return]


class _Spec(Generic[_Built]):
    """An immutable description whose state is a tuple of plain values."""

    __slots__ = ("_state", "_object")
    _FIELDS: ClassVar[tuple[str, ...]]
    _DEFAULTS: ClassVar[tuple[Any, ...]]
    _state: tuple[Any, ...]
    _object: _Built | None

    def _init(self, state: tuple[Any, ...]) -> None:
        object.__setattr__(self, "_state", state)
        object.__setattr__(self, "_object", None)

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable")

    def __eq__(self, other: object) -> bool:
        if type(other) is not type(self):
            return NotImplemented
        return self._state == other._state

    def __hash__(self) -> int:
        return hash((type(self).__name__, self._state))

    def __repr__(self) -> str:
        # Only the fields that differ from their defaults, so the usual
        # descriptions stay short.
        parts = [
            f"{name}={self._field_repr(name, value)}"
            for name, value, default in zip(self._FIELDS, self._state, self._DEFAULTS)
            if value != default
        ]
        return f"{type(self).__name__}({', '.join(parts)})"

    def _field_repr(self, name: str, value: Any) -> str:
        if isinstance(value, frozenset):
            if not value:
                return "frozenset()"
            return "frozenset({" + ", ".join(repr(v) for v in sorted(value)) + "})"
        return repr(value)

    def __reduce__(self) -> tuple[Any, ...]:
        # The description only: the built object stays in its process.
        return (_restore, (type(self), self._state))

    def __copy__(self) -> _Spec[_Built]:
        return self

    def __deepcopy__(self, memo: dict[int, Any]) -> _Spec[_Built]:
        return self

    def create(self) -> _Built:
        """A new object built from this description."""
        raise NotImplementedError

    def get(self) -> _Built:
        """The object this process built from this description (or an equal
        one), building it on the first call."""
        built = self._object
        if built is None:
            key = (type(self), self._state)
            built = _BUILT.get(key)
            if built is None:
                built = self.create()
                if len(_BUILT) >= _BUILT_LIMIT:
                    _BUILT.pop(next(iter(_BUILT)), None)
                built = _BUILT.setdefault(key, built)
            object.__setattr__(self, "_object", built)
        return built


def _flag(name: str, value: object) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be a bool, not {type(value).__name__}")
    return value


def _words(name: str, value: Iterable[str]) -> frozenset[str]:
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{name} must be a collection of str, not a single {type(value).__name__}")
    words = frozenset(value)
    for word in words:
        if not isinstance(word, str):
            raise TypeError(f"{name} must hold str, not {type(word).__name__}")
    return words


class AnalyzerSpec(_Spec[EnglishAnalyzer]):
    """Describes an `EnglishAnalyzer` by its options; the keyword arguments
    are the fields of `EnglishAnalyzerOptions`, with the same defaults.

    Offers the analyzer's calls: `analyze`, `analyze_terms`, `analyze_term`,
    `analyze_to_string`, `normalize` and `default_stop_words`.
    """

    __slots__ = ()
    _FIELDS = (
        "unicode_normalization",
        "lowercase",
        "english_possessive",
        "stop_filter",
        "stemming",
        "ascii_folding",
        "use_default_stop_words",
        "stop_words",
        "stem_exclusion_set",
    )
    _DEFAULTS = (True, True, True, True, True, False, True, frozenset(), frozenset())
    unicode_normalization: _Field[bool] = _Field(0)
    lowercase: _Field[bool] = _Field(1)
    english_possessive: _Field[bool] = _Field(2)
    stop_filter: _Field[bool] = _Field(3)
    stemming: _Field[bool] = _Field(4)
    ascii_folding: _Field[bool] = _Field(5)
    use_default_stop_words: _Field[bool] = _Field(6)
    stop_words: _Field[frozenset[str]] = _Field(7)
    stem_exclusion_set: _Field[frozenset[str]] = _Field(8)

    def __init__(
        self,
        *,
        unicode_normalization: bool = True,
        lowercase: bool = True,
        english_possessive: bool = True,
        stop_filter: bool = True,
        stemming: bool = True,
        ascii_folding: bool = False,
        use_default_stop_words: bool = True,
        stop_words: Iterable[str] = frozenset(),
        stem_exclusion_set: Iterable[str] = frozenset(),
    ) -> None:
        self._init(
            (
                _flag("unicode_normalization", unicode_normalization),
                _flag("lowercase", lowercase),
                _flag("english_possessive", english_possessive),
                _flag("stop_filter", stop_filter),
                _flag("stemming", stemming),
                _flag("ascii_folding", ascii_folding),
                _flag("use_default_stop_words", use_default_stop_words),
                _words("stop_words", stop_words),
                _words("stem_exclusion_set", stem_exclusion_set),
            )
        )

    @classmethod
    def from_options(cls, options: EnglishAnalyzerOptions) -> AnalyzerSpec:
        """The description of `EnglishAnalyzer(options)`."""
        if not isinstance(options, EnglishAnalyzerOptions):
            raise TypeError(f"expected EnglishAnalyzerOptions, not {type(options).__name__}")
        return cls(**{name: getattr(options, name) for name in cls._FIELDS})

    def options(self) -> EnglishAnalyzerOptions:
        """A new `EnglishAnalyzerOptions` holding this description."""
        options = EnglishAnalyzerOptions()
        for name, value in zip(self._FIELDS, self._state):
            setattr(options, name, set(value) if isinstance(value, frozenset) else value)
        return options

    def create(self) -> EnglishAnalyzer:
        return EnglishAnalyzer(self.options())

    def analyze(self, text: str, /) -> list[Token]:
        return self.get().analyze(text)

    def analyze_terms(self, text: str, /) -> list[str]:
        return self.get().analyze_terms(text)

    def analyze_term(self, text: str, /) -> str | None:
        return self.get().analyze_term(text)

    def analyze_to_string(self, text: str, separator: str = " ") -> str:
        return self.get().analyze_to_string(text, separator)

    def normalize(self, text: str, /) -> str:
        return self.get().normalize(text)

    def analyze_records(self, text: str, /) -> list[dict[str, Any]]:
        """The tokens of `analyze` as plain dictionaries, which pickle:
        text, start_offset, end_offset, position, position_increment and
        keyword."""
        return [token_record(token) for token in self.get().analyze(text)]

    @staticmethod
    def default_stop_words() -> set[str]:
        return EnglishAnalyzer.default_stop_words()


def token_record(token: Token) -> dict[str, Any]:
    """A token as a plain dictionary (which pickles and turns into JSON)."""
    return {
        "text": token.text,
        "start_offset": token.start_offset,
        "end_offset": token.end_offset,
        "position": token.position,
        "position_increment": token.position_increment,
        "keyword": token.keyword,
    }


def _analyzer_spec(value: object) -> AnalyzerSpec:
    if not isinstance(value, AnalyzerSpec):
        raise TypeError(f"analyzer must be an AnalyzerSpec, not {type(value).__name__}")
    return value


_MIN_TERM_LENGTH_MESSAGE = "term extractor min_term_length must be greater than zero"


class TermExtractorSpec(_Spec[TermExtractor]):
    """Describes a `TermExtractor`: the `AnalyzerSpec` of its analyzer and
    the fields of `TermExtractionOptions`, with the same defaults.

    Offers the extractor's calls: `extract`, `extract_one` and
    `extract_joined`.
    """

    __slots__ = ()
    _FIELDS = ("analyzer", "min_term_length", "keep_numeric_terms", "character_policy")
    _DEFAULTS = (AnalyzerSpec(), 1, True, 0)

    def __init__(
        self,
        analyzer: AnalyzerSpec | None = None,
        *,
        min_term_length: int = 1,
        keep_numeric_terms: bool = True,
        character_policy: TermCharacterPolicy = TermCharacterPolicy.ANY,
    ) -> None:
        if isinstance(min_term_length, bool) or not isinstance(min_term_length, int):
            raise TypeError(f"min_term_length must be an int, not {type(min_term_length).__name__}")
        if min_term_length < 1:
            raise ValueError(_MIN_TERM_LENGTH_MESSAGE)
        if not isinstance(character_policy, TermCharacterPolicy):
            raise TypeError(
                f"character_policy must be a TermCharacterPolicy, not {type(character_policy).__name__}"
            )
        self._init(
            (
                AnalyzerSpec() if analyzer is None else _analyzer_spec(analyzer),
                min_term_length,
                _flag("keep_numeric_terms", keep_numeric_terms),
                int(character_policy),
            )
        )

    analyzer: _Field[AnalyzerSpec] = _Field(0)
    min_term_length: _Field[int] = _Field(1)
    keep_numeric_terms: _Field[bool] = _Field(2)

    @property
    def character_policy(self) -> TermCharacterPolicy:
        # Kept as its value; each read gives a new member, as the options do.
        return TermCharacterPolicy(self._state[3])

    def _field_repr(self, name: str, value: Any) -> str:
        if name == "character_policy":
            return str(TermCharacterPolicy(value))
        return super()._field_repr(name, value)

    def options(self) -> TermExtractionOptions:
        """A new `TermExtractionOptions` holding this description."""
        options = TermExtractionOptions()
        options.min_term_length = self.min_term_length
        options.keep_numeric_terms = self.keep_numeric_terms
        options.character_policy = self.character_policy
        return options

    def create(self) -> TermExtractor:
        # The extractor keeps the analyzer it is given alive, so the shared
        # analyzer of this process serves it.
        return TermExtractor(self.analyzer.get(), self.options())

    def extract(self, text: str, /) -> list[str]:
        return self.get().extract(text)

    def extract_one(self, text: str, /) -> str | None:
        return self.get().extract_one(text)

    def extract_joined(self, text: str, separator: str = " ") -> str:
        return self.get().extract_joined(text, separator)


_KINDS = {
    "CANONICAL": RewriteKind.CANONICAL,
    "EQUIVALENT": RewriteKind.EQUIVALENT,
    "EXPANSION": RewriteKind.EXPANSION,
}


def _rule(rule: object) -> tuple[str, str, str]:
    match: object
    rewrite: object
    kind: object
    if isinstance(rule, RewriteDefinition):
        match, rewrite, kind = rule.match, rule.rewrite, rule.kind
    elif isinstance(rule, tuple) and len(rule) == 3:
        match, rewrite, kind = rule
    else:
        raise TypeError(
            "rules must be rule text, or RewriteDefinition records or "
            f"(match, rewrite, kind) tuples, not {type(rule).__name__}"
        )
    if isinstance(kind, RewriteKind):
        if kind.name not in _KINDS:
            raise ValueError(f"unknown rewrite kind: {int(kind)}")
        kind = kind.name
    if not isinstance(match, str) or not isinstance(rewrite, str) or not isinstance(kind, str) \
            or kind not in _KINDS:
        raise TypeError(f"rule {rule!r} is not (match: str, rewrite: str, kind)")
    return (match, rewrite, kind)


class QueryAnalyzerSpec(_Spec[QueryAnalyzer]):
    """Describes a `QueryAnalyzer`: the `AnalyzerSpec` of its analyzer, its
    rules and `deduplicate_alternatives`.

    Rules come from `rule_files` (paths, loaded with their includes in each
    process that builds the query analyzer; relative paths are taken against
    the working directory at the time the description is made) followed by
    `rules`: rule text, or a sequence of `RewriteDefinition` records or
    (match, rewrite, kind) tuples, kind a `RewriteKind` or its name. Rule
    text is parsed at once, so its errors show where the description is
    made; rule files are read only when the object is built.

    Offers the query analyzer's calls: `parse`, `analyze` and `options`.
    """

    __slots__ = ()
    _FIELDS = ("analyzer", "rule_files", "rules", "deduplicate_alternatives")
    _DEFAULTS = (AnalyzerSpec(), (), (), True)

    def __init__(
        self,
        analyzer: AnalyzerSpec | None = None,
        *,
        rule_files: Iterable[str | os.PathLike[str]] = (),
        rules: str | Iterable[RewriteDefinition | tuple[str, str, Any]] = (),
        deduplicate_alternatives: bool = True,
    ) -> None:
        if isinstance(rule_files, (str, bytes, os.PathLike)):
            raise TypeError("rule_files must be a collection of paths, not a single path")
        files = tuple(os.path.abspath(os.fspath(path)) for path in rule_files)
        for path in files:
            if not isinstance(path, str):
                raise TypeError("rule file paths must be str or os.PathLike[str]")
        if isinstance(rules, str):
            rules = RewriteLoader().parse(rules)
        self._init(
            (
                AnalyzerSpec() if analyzer is None else _analyzer_spec(analyzer),
                files,
                tuple(_rule(rule) for rule in rules),
                _flag("deduplicate_alternatives", deduplicate_alternatives),
            )
        )

    analyzer: _Field[AnalyzerSpec] = _Field(0)
    rule_files: _Field[tuple[str, ...]] = _Field(1)
    rules: _Field[tuple[tuple[str, str, str], ...]] = _Field(2)
    deduplicate_alternatives: _Field[bool] = _Field(3)

    def _field_repr(self, name: str, value: Any) -> str:
        if name == "rules" and len(value) > 8:
            return f"<{len(value)} rules>"
        return super()._field_repr(name, value)

    def create(self) -> QueryAnalyzer:
        return QueryAnalyzer(self.analyzer.get(), self._options())

    def _options(self) -> QueryAnalysisOptions:
        loader = RewriteLoader()
        rewrites: list[RewriteDefinition] = []
        for path in self.rule_files:
            rewrites += loader.load_file(path)
        rewrites += [RewriteDefinition(m, r, _KINDS[k]) for m, r, k in self.rules]
        return QueryAnalysisOptions(
            rewrites=rewrites, deduplicate_alternatives=self.deduplicate_alternatives
        )

    def parse(self, text: str, /) -> ParsedQuery:
        return self.get().parse(text)

    def analyze(self, query: str | ParsedQuery, /) -> AnalyzedQuery:
        return self.get().analyze(query)

    @property
    def options(self) -> QueryAnalysisOptions:
        """A copy of the built query analyzer's options (its rules loaded)."""
        return self.get().options


class SpanQueryAnalyzerSpec(_Spec[SpanQueryAnalyzer]):
    """Describes a span-mode query analyzer (`kestrune._ext.SpanQueryAnalyzer`)
    by the `QueryAnalyzerSpec` of its analyzer and rules, given whole or as
    that description's keyword arguments:

        SpanQueryAnalyzerSpec(rules="new york -> nyc")
        SpanQueryAnalyzerSpec(QueryAnalyzerSpec(rule_files=["travel.rules"]))

    Offers the span-mode calls: `analyze`, `trace` and `options`.
    """

    __slots__ = ()
    _FIELDS = ("query",)
    _DEFAULTS = (QueryAnalyzerSpec(),)

    def __init__(self, query: QueryAnalyzerSpec | None = None, /, **fields: Any) -> None:
        if query is None:
            query = QueryAnalyzerSpec(**fields)
        elif fields:
            raise TypeError("give a QueryAnalyzerSpec or its fields, not both")
        elif not isinstance(query, QueryAnalyzerSpec):
            raise TypeError(f"query must be a QueryAnalyzerSpec, not {type(query).__name__}")
        self._init((query,))

    query: _Field[QueryAnalyzerSpec] = _Field(0)

    def create(self) -> SpanQueryAnalyzer:
        return SpanQueryAnalyzer(self.query.analyzer.get(), self.query._options())

    def analyze(self, text: str, /) -> SpanQuery:
        return self.get().analyze(text)

    def trace(self, text: str, /) -> SpanQueryTrace:
        return self.get().trace(text)

    @property
    def options(self) -> QueryAnalysisOptions:
        """A copy of the built analyzer's options (its rules loaded)."""
        return self.get().options
