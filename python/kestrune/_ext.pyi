"""Rule sources, query traces and per-stage analysis for kestrune's command line and scripts"""

import collections.abc
import typing

import _kestrune
import _kestrune.query

__all__: list[str] = [
    "AnalysisStage",
    "CanonicalEnd",
    "CanonicalStep",
    "ClauseTrace",
    "QueryTrace",
    "RewriteFileError",
    "RewriteSource",
    "RewriteStatementError",
    "SourcedRewrites",
    "analyze_batches",
    "explain_analysis",
    "load_file_with_sources",
    "parse_with_sources",
    "trace",
]

class RewriteSource:
    """Where a rule's statement starts: file, 1-based line and column."""

    @property
    def file(self) -> str: ...
    @property
    def line(self) -> int: ...
    @property
    def column(self) -> int: ...

class SourcedRewrites:
    @property
    def rewrites(self) -> list[_kestrune.query.RewriteDefinition]: ...
    @property
    def sources(self) -> list[RewriteSource]: ...

class RewriteStatementError(ValueError):
    file: str
    line: int
    column: int

class RewriteFileError(RuntimeError):
    file: str
    line: int
    column: int

class CanonicalEnd:
    NO_RULE: typing.ClassVar[CanonicalEnd]
    PASS_LIMIT: typing.ClassVar[CanonicalEnd]
    __members__: typing.ClassVar[dict[str, CanonicalEnd]]
    def __eq__(self, other: typing.Any) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    def __ne__(self, other: typing.Any) -> bool: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class CanonicalStep:
    @property
    def rule_index(self) -> int: ...
    @property
    def before(self) -> list[str]: ...
    @property
    def after(self) -> list[str]: ...

class ClauseTrace:
    @property
    def analyzed_terms(self) -> list[str]: ...
    @property
    def steps(self) -> list[CanonicalStep]: ...
    @property
    def end(self) -> CanonicalEnd: ...
    @property
    def passes(self) -> int: ...
    @property
    def cycle_length(self) -> int: ...
    @property
    def alternative_rules(self) -> list[int]: ...

class QueryTrace:
    @property
    def query(self) -> _kestrune.query.AnalyzedQuery: ...
    @property
    def clauses(self) -> list[ClauseTrace]: ...

class AnalysisStage:
    @property
    def name(self) -> str: ...
    @property
    def tokens(self) -> list[_kestrune.Token]: ...

def parse_with_sources(text: str | bytes, name: str = "") -> SourcedRewrites: ...
def load_file_with_sources(path: str | bytes) -> SourcedRewrites: ...
@typing.overload
def trace(analyzer: _kestrune.query.QueryAnalyzer, query: str | bytes) -> QueryTrace: ...
@typing.overload
def trace(analyzer: _kestrune.query.QueryAnalyzer, query: _kestrune.query.ParsedQuery) -> QueryTrace: ...
def explain_analysis(options: _kestrune.EnglishAnalyzerOptions, text: str | bytes) -> list[AnalysisStage]: ...
def analyze_batches(
    analyzer: _kestrune.Analyzer,
    text: str | bytes,
    emit: collections.abc.Callable[[list[tuple[str, int, int, int, int, bool]]], object],
    batch_size: int = 4096,
) -> None: ...
