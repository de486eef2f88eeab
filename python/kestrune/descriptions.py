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

import dataclasses
import os
from collections.abc import Callable, Collection, Iterable, Mapping
from dataclasses import KW_ONLY, dataclass, field
from typing import TYPE_CHECKING, Any, ClassVar, Generic, TypeVar

from kestrune import _columns
from kestrune._columns import Column
from kestrune.batch import default_jobs

from _kestrune import (
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermCharacterPolicy,
    TermExtractionOptions,
    TermExtractor,
    Token,
)
from _kestrune.query import (
    AnalyzedClause,
    AnalyzedQuery,
    ParsedQuery,
    QueryAnalysisOptions,
    QueryAnalyzer,
    RewriteDefinition,
    RewriteKind,
    RewriteLoader,
)

from kestrune._ext import SpanClause, SpanQuery, SpanQueryAnalyzer, SpanQueryTrace

if TYPE_CHECKING:
    from kestrune.pipeline import PipelineSpec

__all__ = ["AnalyzerSpec", "QueryAnalyzerSpec", "SpanQueryAnalyzerSpec", "TermExtractorSpec",
           "Text"]

# What every text method takes: str, or UTF-8 as bytes or bytearray.
Text = str | bytes | bytearray

_Built = TypeVar("_Built")

# Objects built in this process, by description. Equal descriptions share
# one object, so a description unpickled afresh for every task (as task
# schedulers do) still builds once per process. A child made by fork
# inherits the parent's objects, which is as good as building them again.
_BUILT: dict[Any, Any] = {}
_BUILT_LIMIT = 64


# Each field of a description is declared once, as a dataclass field whose
# metadata says how a given value is checked and stored ("check": name,
# value -> stored value) and, where the stored value does not pickle as it
# is, how it is written to and read from the pickled state ("state",
# "restore"). Equality, hashing, repr, pickling and the options objects are
# all derived from these declarations.


def _meta(check: Callable[[str, Any], Any], state: Callable[[Any], Any] | None = None,
          restore: Callable[[Any], Any] | None = None) -> Mapping[str, Any]:
    return {"check": check, "state": state, "restore": restore}


def _fields(cls: type) -> tuple[dataclasses.Field[Any], ...]:
    return tuple(f for f in dataclasses.fields(cls) if f.init)


def _restore(cls: type[_Spec[Any]], state: tuple[Any, ...]) -> _Spec[Any]:
    desc = cls.__new__(cls)
    for f, value in zip(_fields(cls), state):
        restore = f.metadata["restore"]
        object.__setattr__(desc, f.name, value if restore is None else restore(value))
    object.__setattr__(desc, "_object", None)
    return desc


@dataclass(frozen=True, repr=False)
class _Spec(Generic[_Built]):
    """An immutable description whose fields are plain values."""

    # The object built from this description in this process: never
    # compared, hashed, shown or pickled.
    _object: Any = field(default=None, init=False, repr=False, compare=False)

    def __post_init__(self) -> None:
        for f in _fields(type(self)):
            object.__setattr__(self, f.name, f.metadata["check"](f.name, getattr(self, f.name)))

    def fields(self) -> dict[str, Any]:
        """The description's fields by name, as it holds them (word sets as
        frozensets, rule files as absolute paths, rules as tuples)."""
        return {f.name: getattr(self, f.name) for f in _fields(type(self))}

    def _state(self) -> tuple[Any, ...]:
        state = []
        for f in _fields(type(self)):
            value = getattr(self, f.name)
            to_state = f.metadata["state"]
            state.append(value if to_state is None else to_state(value))
        return tuple(state)

    def __repr__(self) -> str:
        # Only the fields that differ from their defaults, so the usual
        # descriptions stay short.
        parts = [
            f"{f.name}={self._field_repr(f.name, getattr(self, f.name))}"
            for f in _fields(type(self))
            if getattr(self, f.name) != f.metadata["check"](f.name, f.default)
        ]
        return f"{type(self).__name__}({', '.join(parts)})"

    def _field_repr(self, name: str, value: Any) -> str:
        if isinstance(value, frozenset):
            if not value:
                return "frozenset()"
            return "frozenset({" + ", ".join(repr(v) for v in sorted(value)) + "})"
        if isinstance(value, TermCharacterPolicy):
            return str(value)
        return repr(value)

    def __reduce__(self) -> tuple[Any, ...]:
        # The description only: the built object stays in its process.
        return (_restore, (type(self), self._state()))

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
        built: _Built | None = self._object
        if built is None:
            built = _BUILT.get(self)
            if built is None:
                built = self.create()
                if len(_BUILT) >= _BUILT_LIMIT:
                    _BUILT.pop(next(iter(_BUILT)), None)
                built = _BUILT.setdefault(self, built)
            object.__setattr__(self, "_object", built)
        return built


def _flag(name: str, value: object) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be a bool, not {type(value).__name__}")
    return value


def _words(name: str, value: object) -> frozenset[str]:
    if isinstance(value, (str, bytes)) or not isinstance(value, Iterable):
        raise TypeError(f"{name} must be a collection of str, not a single {type(value).__name__}")
    words = frozenset(value)
    for word in words:
        if not isinstance(word, str):
            raise TypeError(f"{name} must hold str, not {type(word).__name__}")
    return words


_FLAG = _meta(_flag)
_WORDS = _meta(_words)


@dataclass(frozen=True, repr=False)
class AnalyzerSpec(_Spec[EnglishAnalyzer]):
    """Describes an `EnglishAnalyzer` by its options; the keyword arguments
    are the fields of `EnglishAnalyzerOptions`, with the same defaults.

    Offers the analyzer's calls: `analyze`, `analyze_terms`, `analyze_term`,
    `analyze_to_string`, `normalize` and `default_stop_words`, and
    `analyze_records` for tokens as plain data.
    """

    _: KW_ONLY
    unicode_normalization: bool = field(default=True, metadata=_FLAG)
    lowercase: bool = field(default=True, metadata=_FLAG)
    english_possessive: bool = field(default=True, metadata=_FLAG)
    stop_filter: bool = field(default=True, metadata=_FLAG)
    stemming: bool = field(default=True, metadata=_FLAG)
    ascii_folding: bool = field(default=False, metadata=_FLAG)
    use_default_stop_words: bool = field(default=True, metadata=_FLAG)
    stop_words: Collection[str] = field(default=frozenset(), metadata=_WORDS)
    stem_exclusion_set: Collection[str] = field(default=frozenset(), metadata=_WORDS)

    @classmethod
    def from_options(cls, options: EnglishAnalyzerOptions) -> AnalyzerSpec:
        """The description of `EnglishAnalyzer(options)`."""
        if not isinstance(options, EnglishAnalyzerOptions):
            raise TypeError(f"expected EnglishAnalyzerOptions, not {type(options).__name__}")
        return cls(**{f.name: getattr(options, f.name) for f in _fields(cls)})

    def options(self) -> EnglishAnalyzerOptions:
        """A new `EnglishAnalyzerOptions` holding this description."""
        options = EnglishAnalyzerOptions()
        for f in _fields(type(self)):
            value = getattr(self, f.name)
            setattr(options, f.name, set(value) if isinstance(value, frozenset) else value)
        return options

    def create(self) -> EnglishAnalyzer:
        return EnglishAnalyzer(self.options())

    def analyze(self, text: Text, /) -> list[Token]:
        return self.get().analyze(text)

    def analyze_terms(self, text: Text, /) -> list[str]:
        return self.get().analyze_terms(text)

    def analyze_term(self, text: Text, /) -> str | None:
        return self.get().analyze_term(text)

    def analyze_to_string(self, text: Text, separator: str = " ") -> str:
        return self.get().analyze_to_string(text, separator)

    def normalize(self, text: Text, /) -> str:
        return self.get().normalize(text)

    def analyze_records(self, text: Text, /, *, offsets: str = "utf16") -> list[dict[str, Any]]:
        """The tokens of `analyze` as plain dictionaries, which pickle:
        text, start_offset, end_offset, position, position_increment and
        keyword. offsets counts UTF-16 code units ("utf16", as `analyze`),
        code points ("code_point": indexes into the str) or bytes ("utf8":
        indexes into the UTF-8 text)."""
        if offsets == "utf16":
            return [token_record(token) for token in self.get().analyze(text)]
        return _columns.analyze(self.get(), (text,), 1, offsets).to_pylist()[0]  # type: ignore[no-any-return]

    # Many texts a call: a sequence of str or bytes, or an Arrow array or
    # stream of utf8, large_utf8 or string_view values (pyarrow, Polars,
    # DuckDB, pandas with Arrow types), analysed on `threads` threads (by
    # default one per usable processor) without the interpreter lock. A
    # null text gives a null (None) result. A failing text raises, as the
    # loop over the texts would, once all threads stopped.

    def analyze_terms_many(self, texts: Any, /, *, threads: int | None = None) -> list[list[str]]:
        """[self.analyze_terms(text) for text in texts], on threads."""
        return _columns.analyze_terms(self.get(), texts, _threads(threads)).to_pylist()

    def analyze_terms_arrow(self, texts: Any, /, *, threads: int | None = None) -> Column:
        """The terms of every text as an Arrow list<utf8> array (which
        pyarrow.array, polars.Series and DuckDB take without copying)."""
        return _columns.analyze_terms(self.get(), texts, _threads(threads))

    def analyze_arrow(
        self, texts: Any, /, *, threads: int | None = None, offsets: str = "utf16"
    ) -> Column:
        """The tokens of every text as an Arrow array of list<struct<text,
        start, end, position, increment, keyword>>, offsets counted as
        `analyze_records` counts them."""
        return _columns.analyze(self.get(), texts, _threads(threads), offsets)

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


def _threads(threads: int | None) -> int:
    if threads is None:
        return default_jobs()
    if isinstance(threads, bool) or not isinstance(threads, int) or threads < 1:
        raise ValueError(f"threads must be a whole number of at least 1, got {threads!r}")
    return threads


def _analyzer_spec(name: str, value: object) -> AnalyzerSpec | PipelineSpec:
    from kestrune.pipeline import PipelineSpec  # it builds on this module

    if value is None:
        return AnalyzerSpec()
    if not isinstance(value, (AnalyzerSpec, PipelineSpec)):
        raise TypeError(f"{name} must be an AnalyzerSpec or PipelineSpec, "
                        f"not {type(value).__name__}")
    return value


_MIN_TERM_LENGTH_MESSAGE = "term extractor min_term_length must be greater than zero"


def _min_term_length(name: str, value: object) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if value < 1:
        raise ValueError(_MIN_TERM_LENGTH_MESSAGE)
    return value


def _policy(name: str, value: object) -> TermCharacterPolicy:
    if not isinstance(value, TermCharacterPolicy):
        raise TypeError(f"{name} must be a TermCharacterPolicy, not {type(value).__name__}")
    return value


_ANALYZER = _meta(_analyzer_spec)


@dataclass(frozen=True, repr=False)
class TermExtractorSpec(_Spec[TermExtractor]):
    """Describes a `TermExtractor`: the `AnalyzerSpec` of its analyzer and
    the fields of `TermExtractionOptions`, with the same defaults.

    Offers the extractor's calls: `extract`, `extract_one` and
    `extract_joined`.
    """

    # The default is None for a default analyzer, which the check replaces.
    analyzer: AnalyzerSpec | PipelineSpec = field(default=None, metadata=_ANALYZER)  # type: ignore[assignment]
    _: KW_ONLY
    min_term_length: int = field(default=1, metadata=_meta(_min_term_length))
    keep_numeric_terms: bool = field(default=True, metadata=_FLAG)
    # Pickled as its value, which every release of the module reads.
    character_policy: TermCharacterPolicy = field(
        default=TermCharacterPolicy.ANY,
        metadata=_meta(_policy, state=int, restore=TermCharacterPolicy))

    def options(self) -> TermExtractionOptions:
        """A new `TermExtractionOptions` holding this description."""
        options = TermExtractionOptions()
        for f in _fields(type(self)):
            if f.name != "analyzer":
                setattr(options, f.name, getattr(self, f.name))
        return options

    def create(self) -> TermExtractor:
        # The extractor keeps the analyzer it is given alive, so the shared
        # analyzer of this process serves it.
        return TermExtractor(self.analyzer.get(), self.options())

    def extract(self, text: Text, /) -> list[str]:
        return self.get().extract(text)

    def extract_one(self, text: Text, /) -> str | None:
        return self.get().extract_one(text)

    def extract_joined(self, text: Text, separator: str = " ") -> str:
        return self.get().extract_joined(text, separator)

    def extract_many(self, texts: Any, /, *, threads: int | None = None) -> list[list[str]]:
        """[self.extract(text) for text in texts], on threads (as
        `AnalyzerSpec.analyze_terms_many`)."""
        return _columns.extract(self.get(), texts, _threads(threads)).to_pylist()

    def extract_arrow(self, texts: Any, /, *, threads: int | None = None) -> Column:
        """The kept terms of every text as an Arrow list<utf8> array."""
        return _columns.extract(self.get(), texts, _threads(threads))


_KINDS = {
    "CANONICAL": RewriteKind.CANONICAL,
    "EQUIVALENT": RewriteKind.EQUIVALENT,
    "EXPANSION": RewriteKind.EXPANSION,
}
# A kind may also be written as the rule files write it.
_OPERATORS = {"->": "CANONICAL", "=>": "EQUIVALENT", "~>": "EXPANSION"}
_KIND_CHOICES = ("a RewriteKind, or one of 'CANONICAL', 'EQUIVALENT', 'EXPANSION', "
                 "'->', '=>', '~>'")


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
    elif isinstance(kind, str):
        kind = _OPERATORS.get(kind, kind)
    if not isinstance(match, str) or not isinstance(rewrite, str):
        raise TypeError(f"rule {rule!r} is not (match: str, rewrite: str, kind)")
    if not isinstance(kind, str) or kind not in _KINDS:
        raise TypeError(f"rule {rule!r} has an unknown kind {kind!r}: expected {_KIND_CHOICES}")
    return (match, rewrite, kind)


def _rule_files(name: str, value: object) -> tuple[str, ...]:
    if isinstance(value, (str, bytes, os.PathLike)) or not isinstance(value, Iterable):
        raise TypeError(f"{name} must be a collection of paths, not a single path")
    files = []
    for path in value:
        if not isinstance(path, (str, os.PathLike)):
            raise TypeError("rule file paths must be str or os.PathLike[str]")
        files.append(os.path.abspath(os.fspath(path)))
        if not isinstance(files[-1], str):
            raise TypeError("rule file paths must be str or os.PathLike[str]")
    return tuple(files)


def _rules(name: str, value: object) -> tuple[tuple[str, str, str], ...]:
    if isinstance(value, str):
        value = RewriteLoader().parse(value)
    if not isinstance(value, Iterable):
        raise TypeError(f"{name} must be rule text or a collection of rules, "
                        f"not {type(value).__name__}")
    return tuple(_rule(rule) for rule in value)


@dataclass(frozen=True, repr=False)
class QueryAnalyzerSpec(_Spec[QueryAnalyzer]):
    """Describes a `QueryAnalyzer`: the `AnalyzerSpec` of its analyzer, its
    rules and `deduplicate_alternatives`.

    Rules come from `rule_files` (paths, loaded with their includes in each
    process that builds the query analyzer; relative paths are taken against
    the working directory at the time the description is made) followed by
    `rules`: rule text, or a sequence of `RewriteDefinition` records or
    (match, rewrite, kind) tuples, kind a `RewriteKind` or its name
    ("CANONICAL", "EQUIVALENT", "EXPANSION") or its operator ("->", "=>",
    "~>"). Rule text is parsed at once, so its errors show where the
    description is made; rule files are read only when the object is built.
    Once made, `rule_files` holds absolute paths and `rules` (match,
    rewrite, kind name) tuples.

    Offers the query analyzer's calls: `parse`, `analyze` and `options`,
    and `analyze_records` for an analysed query as plain data.
    """

    # The default is None for a default analyzer, which the check replaces.
    analyzer: AnalyzerSpec | PipelineSpec = field(default=None, metadata=_ANALYZER)  # type: ignore[assignment]
    _: KW_ONLY
    rule_files: Collection[str | os.PathLike[str]] = field(default=(), metadata=_meta(_rule_files))
    rules: str | Collection[RewriteDefinition | tuple[str, str, Any]] = field(
        default=(), metadata=_meta(_rules))
    deduplicate_alternatives: bool = field(default=True, metadata=_FLAG)

    def _field_repr(self, name: str, value: Any) -> str:
        if name == "rules" and len(value) > 8:
            return f"<{len(value)} rules>"
        return super()._field_repr(name, value)

    def create(self) -> QueryAnalyzer:
        return QueryAnalyzer(self.analyzer.get(), self._options())

    def _options(self) -> QueryAnalysisOptions:
        loader = RewriteLoader()
        rewrites: list[RewriteDefinition] = []
        # Held as the checks made them: absolute str paths, rule tuples.
        files: tuple[str, ...] = self.rule_files  # type: ignore[assignment]
        rules: tuple[tuple[str, str, str], ...] = self.rules  # type: ignore[assignment]
        for path in files:
            rewrites += loader.load_file(path)
        rewrites += [RewriteDefinition(m, r, _KINDS[k]) for m, r, k in rules]
        return QueryAnalysisOptions(
            rewrites=rewrites, deduplicate_alternatives=self.deduplicate_alternatives
        )

    def parse(self, text: Text, /) -> ParsedQuery:
        return self.get().parse(text)

    def analyze(self, query: Text | ParsedQuery, /) -> AnalyzedQuery:
        return self.get().analyze(query)

    def analyze_many(self, queries: Any, /, *, threads: int | None = None) -> list[AnalyzedQuery]:
        """[self.analyze(query) for query in queries], on threads (as
        `AnalyzerSpec.analyze_terms_many`)."""
        return _columns.analyze_queries(self.get(), queries, _threads(threads))

    def analyze_records(self, query: Text | ParsedQuery, /) -> dict[str, Any]:
        """The analysed query as plain data, which pickles and turns into
        JSON (the records of `kestrune query --json`): text, and clauses
        with occur, quoted, text, terms and alternatives (terms, kind)."""
        return query_record(self.get().analyze(query))

    @property
    def options(self) -> QueryAnalysisOptions:
        """A copy of the built query analyzer's options (its rules loaded)."""
        return self.get().options


def query_record(analyzed: AnalyzedQuery) -> dict[str, Any]:
    """An analysed query as plain data (which pickles and turns into JSON)."""
    return {"text": analyzed.text,
            "clauses": [clause_record(clause) for clause in analyzed.clauses]}


def clause_record(clause: AnalyzedClause | SpanClause) -> dict[str, Any]:
    """An analysed clause as plain data: occur, quoted, text, terms and
    alternatives (terms, kind)."""
    return {
        "occur": clause.occur.name,
        "quoted": clause.quoted,
        "text": clause.text,
        "terms": clause.terms,
        "alternatives": [
            {"terms": alternative.terms, "kind": alternative.kind.name}
            for alternative in clause.alternatives
        ],
    }


def span_record(query: SpanQuery) -> dict[str, Any]:
    """A span-mode query as plain data (the records of `kestrune query
    --spans --json`): each clause as in `query_record`, with increments,
    words ([first, last]), bytes ([start, end) in the query's UTF-8), and
    slop and prefix where they apply."""
    clauses = []
    for clause in query.clauses:
        record = clause_record(clause)
        record["increments"] = clause.increments
        record["words"] = [clause.first_word, clause.last_word]
        record["bytes"] = [clause.start, clause.end]
        if clause.slop is not None:
            record["slop"] = clause.slop
        if clause.prefix:
            record["prefix"] = True
        clauses.append(record)
    return {"text": query.text, "clauses": clauses}


def _query_spec(name: str, value: object) -> QueryAnalyzerSpec:
    if value is None:
        return QueryAnalyzerSpec()
    if not isinstance(value, QueryAnalyzerSpec):
        raise TypeError(f"{name} must be a QueryAnalyzerSpec, not {type(value).__name__}")
    return value


@dataclass(frozen=True, repr=False)
class SpanQueryAnalyzerSpec(_Spec[SpanQueryAnalyzer]):
    """Describes a span-mode query analyzer (`kestrune._ext.SpanQueryAnalyzer`)
    by the `QueryAnalyzerSpec` of its analyzer and rules:

        SpanQueryAnalyzerSpec(QueryAnalyzerSpec(rules="new york -> nyc"))

    Offers the span mode's calls: `analyze`, `trace` and `options`.
    """

    # The default is None for a query analyzer without rules.
    query: QueryAnalyzerSpec = field(default=None, metadata=_meta(_query_spec))  # type: ignore[assignment]

    def create(self) -> SpanQueryAnalyzer:
        return SpanQueryAnalyzer(self.query.analyzer.get(), self.query._options())

    def analyze(self, text: Text, /) -> SpanQuery:
        return self.get().analyze(text)

    def trace(self, text: Text, /) -> SpanQueryTrace:
        return self.get().trace(text)

    def analyze_records(self, text: Text, /) -> dict[str, Any]:
        """The analysed query as plain data (`span_record`)."""
        return span_record(self.get().analyze(text))

    @property
    def options(self) -> QueryAnalysisOptions:
        """A copy of the built analyzer's options (its rules loaded)."""
        return self.get().options
