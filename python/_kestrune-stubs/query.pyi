"""
Query parsing and analysis helpers
"""
from __future__ import annotations
import _kestrune
import collections.abc
import typing
__all__: list[str] = ['AnalyzedAlternative', 'AnalyzedClause', 'AnalyzedQuery', 'CANONICAL', 'CANONICAL_CYCLE', 'CONFLICTING_CANONICAL_TARGET', 'ClauseOccur', 'DUPLICATE_ALTERNATIVE_RULE', 'EMPTY_MATCH_TERMS', 'EMPTY_REWRITE_TERMS', 'EQUIVALENT', 'ERROR', 'EXPANSION', 'MUST', 'MUST_NOT', 'NO_OP_CANONICAL_RULE', 'ParsedClause', 'ParsedQuery', 'QueryAnalysisOptions', 'QueryAnalyzer', 'QueryParser', 'RewriteDefinition', 'RewriteKind', 'RewriteLoader', 'RewriteValidationCode', 'RewriteValidationIssue', 'RewriteValidationResult', 'RewriteValidationSeverity', 'RewriteValidator', 'SHADOWED_ALTERNATIVE_RULE', 'SHADOWED_CANONICAL_RULE', 'SHOULD', 'ValidatedRewrite', 'WARNING']
class ClauseOccur:
    """
    Members:
    
      SHOULD
    
      MUST
    
      MUST_NOT
    """
    MUST: typing.ClassVar[ClauseOccur]
    MUST_NOT: typing.ClassVar[ClauseOccur]
    SHOULD: typing.ClassVar[ClauseOccur]
    __members__: typing.ClassVar[dict[str, ClauseOccur]]
    @typing.overload
    def __eq__(self, other: ClauseOccur) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: ClauseOccur) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class RewriteKind:
    """
    Members:
    
      CANONICAL
    
      EQUIVALENT
    
      EXPANSION
    """
    CANONICAL: typing.ClassVar[RewriteKind]
    EQUIVALENT: typing.ClassVar[RewriteKind]
    EXPANSION: typing.ClassVar[RewriteKind]
    __members__: typing.ClassVar[dict[str, RewriteKind]]
    @typing.overload
    def __eq__(self, other: RewriteKind) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: RewriteKind) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class RewriteValidationSeverity:
    """
    Members:
    
      WARNING
    
      ERROR
    """
    ERROR: typing.ClassVar[RewriteValidationSeverity]
    WARNING: typing.ClassVar[RewriteValidationSeverity]
    __members__: typing.ClassVar[dict[str, RewriteValidationSeverity]]
    @typing.overload
    def __eq__(self, other: RewriteValidationSeverity) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: RewriteValidationSeverity) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class RewriteValidationCode:
    """
    Members:
    
      EMPTY_MATCH_TERMS
    
      EMPTY_REWRITE_TERMS
    
      NO_OP_CANONICAL_RULE
    
      CONFLICTING_CANONICAL_TARGET
    
      CANONICAL_CYCLE
    
      SHADOWED_CANONICAL_RULE
    
      DUPLICATE_ALTERNATIVE_RULE
    
      SHADOWED_ALTERNATIVE_RULE
    """
    CANONICAL_CYCLE: typing.ClassVar[RewriteValidationCode]
    CONFLICTING_CANONICAL_TARGET: typing.ClassVar[RewriteValidationCode]
    DUPLICATE_ALTERNATIVE_RULE: typing.ClassVar[RewriteValidationCode]
    EMPTY_MATCH_TERMS: typing.ClassVar[RewriteValidationCode]
    EMPTY_REWRITE_TERMS: typing.ClassVar[RewriteValidationCode]
    NO_OP_CANONICAL_RULE: typing.ClassVar[RewriteValidationCode]
    SHADOWED_ALTERNATIVE_RULE: typing.ClassVar[RewriteValidationCode]
    SHADOWED_CANONICAL_RULE: typing.ClassVar[RewriteValidationCode]
    __members__: typing.ClassVar[dict[str, RewriteValidationCode]]
    @typing.overload
    def __eq__(self, other: RewriteValidationCode) -> bool:
        ...
    @typing.overload
    def __eq__(self, other: typing.Any) -> bool:
        ...
    def __getstate__(self) -> int:
        ...
    def __hash__(self) -> int:
        ...
    def __index__(self) -> int:
        ...
    def __init__(self, value: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __int__(self) -> int:
        ...
    @typing.overload
    def __ne__(self, other: RewriteValidationCode) -> bool:
        ...
    @typing.overload
    def __ne__(self, other: typing.Any) -> bool:
        ...
    def __repr__(self) -> str:
        ...
    def __setstate__(self, state: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
    def __str__(self) -> str:
        ...
    @property
    def name(self) -> str:
        ...
    @property
    def value(self) -> int:
        ...
class ParsedClause:
    occur: ClauseOccur
    quoted: bool
    text: str
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, occur: ClauseOccur = ..., text: str | bytes | bytearray = '', quoted: bool = False) -> None:
        ...
class ParsedQuery:
    text: str
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, text: str | bytes | bytearray = '', clauses: collections.abc.Sequence[ParsedClause] = []) -> None:
        ...
    @property
    def clauses(self) -> list[ParsedClause]:
        ...
    @clauses.setter
    def clauses(self, arg1: collections.abc.Sequence[ParsedClause]) -> None:
        ...
class RewriteDefinition:
    kind: RewriteKind
    match: str
    rewrite: str
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, match: str | bytes | bytearray = '', rewrite: str | bytes | bytearray = '', kind: RewriteKind = ...) -> None:
        ...
class QueryAnalysisOptions:
    deduplicate_alternatives: bool
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, rewrites: collections.abc.Sequence[RewriteDefinition] = [], deduplicate_alternatives: bool = True) -> None:
        ...
    @property
    def rewrites(self) -> list[RewriteDefinition]:
        ...
    @rewrites.setter
    def rewrites(self, arg1: collections.abc.Sequence[RewriteDefinition]) -> None:
        ...
class AnalyzedAlternative:
    kind: RewriteKind
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, terms: collections.abc.Sequence[str] = [], kind: RewriteKind = ...) -> None:
        ...
    @property
    def terms(self) -> list[str]:
        ...
    @terms.setter
    def terms(self, arg1: collections.abc.Sequence[str]) -> None:
        ...
class AnalyzedClause:
    occur: ClauseOccur
    quoted: bool
    text: str
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, occur: ClauseOccur = ..., text: str | bytes | bytearray = '', quoted: bool = False, terms: collections.abc.Sequence[str] = [], alternatives: collections.abc.Sequence[AnalyzedAlternative] = []) -> None:
        ...
    @property
    def alternatives(self) -> list[AnalyzedAlternative]:
        ...
    @alternatives.setter
    def alternatives(self, arg1: collections.abc.Sequence[AnalyzedAlternative]) -> None:
        ...
    @property
    def terms(self) -> list[str]:
        ...
    @terms.setter
    def terms(self, arg1: collections.abc.Sequence[str]) -> None:
        ...
class AnalyzedQuery:
    text: str
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, text: str | bytes | bytearray = '', clauses: collections.abc.Sequence[AnalyzedClause] = []) -> None:
        ...
    @property
    def clauses(self) -> list[AnalyzedClause]:
        ...
    @clauses.setter
    def clauses(self, arg1: collections.abc.Sequence[AnalyzedClause]) -> None:
        ...
class ValidatedRewrite:
    definition: RewriteDefinition
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, rule_index: typing.SupportsInt | typing.SupportsIndex = 0, definition: RewriteDefinition = ..., analyzed_match_terms: collections.abc.Sequence[str] = [], analyzed_rewrite_terms: collections.abc.Sequence[str] = []) -> None:
        ...
    @property
    def analyzed_match_terms(self) -> list[str]:
        ...
    @analyzed_match_terms.setter
    def analyzed_match_terms(self, arg1: collections.abc.Sequence[str]) -> None:
        ...
    @property
    def analyzed_rewrite_terms(self) -> list[str]:
        ...
    @analyzed_rewrite_terms.setter
    def analyzed_rewrite_terms(self, arg1: collections.abc.Sequence[str]) -> None:
        ...
    @property
    def rule_index(self) -> int:
        ...
    @rule_index.setter
    def rule_index(self, arg1: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
class RewriteValidationIssue:
    code: RewriteValidationCode
    message: str
    severity: RewriteValidationSeverity
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, severity: RewriteValidationSeverity = ..., code: RewriteValidationCode = ..., rule_indices: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex] = [], message: str | bytes | bytearray = '') -> None:
        ...
    @property
    def rule_indices(self) -> list[int]:
        ...
    @rule_indices.setter
    def rule_indices(self, arg1: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]) -> None:
        ...
class RewriteValidationResult:
    def __init__(self) -> None:
        ...
    def has_errors(self) -> bool:
        ...
    def has_warnings(self) -> bool:
        ...
    @property
    def issues(self) -> list[RewriteValidationIssue]:
        ...
    @issues.setter
    def issues(self, arg1: collections.abc.Sequence[RewriteValidationIssue]) -> None:
        ...
    @property
    def rewrites(self) -> list[ValidatedRewrite]:
        ...
    @rewrites.setter
    def rewrites(self, arg1: collections.abc.Sequence[ValidatedRewrite]) -> None:
        ...
class QueryParser:
    def __init__(self) -> None:
        ...
    def parse(self, arg0: str | bytes | bytearray) -> ParsedQuery:
        ...
class RewriteLoader:
    def __init__(self) -> None:
        ...
    def load_file(self, arg0: str | bytes | bytearray) -> list[RewriteDefinition]:
        ...
    def parse(self, arg0: str | bytes | bytearray) -> list[RewriteDefinition]:
        ...
class RewriteValidator:
    def __init__(self, analyzer: _kestrune.Analyzer) -> None:
        ...
    @typing.overload
    def validate(self, arg0: QueryAnalysisOptions) -> RewriteValidationResult:
        ...
    @typing.overload
    def validate(self, arg0: collections.abc.Sequence[RewriteDefinition]) -> RewriteValidationResult:
        ...
    @property
    def analyzer(self) -> _kestrune.EnglishAnalyzer:
        ...
class QueryAnalyzer:
    def __init__(self, analyzer: _kestrune.Analyzer, options: QueryAnalysisOptions = ...) -> None:
        ...
    @typing.overload
    def analyze(self, arg0: str | bytes | bytearray) -> AnalyzedQuery:
        ...
    @typing.overload
    def analyze(self, arg0: ParsedQuery) -> AnalyzedQuery:
        ...
    def parse(self, arg0: str | bytes | bytearray) -> ParsedQuery:
        ...
    @property
    def options(self) -> QueryAnalysisOptions:
        ...
CANONICAL: RewriteKind
CANONICAL_CYCLE: RewriteValidationCode
CONFLICTING_CANONICAL_TARGET: RewriteValidationCode
DUPLICATE_ALTERNATIVE_RULE: RewriteValidationCode
EMPTY_MATCH_TERMS: RewriteValidationCode
EMPTY_REWRITE_TERMS: RewriteValidationCode
EQUIVALENT: RewriteKind
ERROR: RewriteValidationSeverity
EXPANSION: RewriteKind
MUST: ClauseOccur
MUST_NOT: ClauseOccur
NO_OP_CANONICAL_RULE: RewriteValidationCode
SHADOWED_ALTERNATIVE_RULE: RewriteValidationCode
SHADOWED_CANONICAL_RULE: RewriteValidationCode
SHOULD: ClauseOccur
WARNING: RewriteValidationSeverity
