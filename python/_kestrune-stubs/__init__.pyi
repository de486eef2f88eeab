"""
Python bindings for the kestrune English analysis library
"""
from __future__ import annotations
import collections.abc
import typing
from . import query
__all__: list[str] = ['ALPHABETIC', 'ANY', 'ASCII_ALPHABETIC', 'Analyzer', 'EnglishAnalyzer', 'EnglishAnalyzerOptions', 'TermCharacterPolicy', 'TermExtractionOptions', 'TermExtractor', 'Token', 'query']
class Token:
    @property
    def end_offset(self) -> int:
        ...
    @property
    def keyword(self) -> bool:
        ...
    @property
    def position(self) -> int:
        ...
    @property
    def position_increment(self) -> int:
        ...
    @property
    def start_offset(self) -> int:
        ...
    @property
    def text(self) -> str:
        ...
class TermCharacterPolicy:
    """
    Members:
    
      ANY
    
      ALPHABETIC
    
      ASCII_ALPHABETIC
    """
    ALPHABETIC: typing.ClassVar[TermCharacterPolicy]
    ANY: typing.ClassVar[TermCharacterPolicy]
    ASCII_ALPHABETIC: typing.ClassVar[TermCharacterPolicy]
    __members__: typing.ClassVar[dict[str, TermCharacterPolicy]]
    @typing.overload
    def __eq__(self, other: TermCharacterPolicy) -> bool:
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
    def __ne__(self, other: TermCharacterPolicy) -> bool:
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
class Analyzer:
    pass
class EnglishAnalyzerOptions:
    ascii_folding: bool
    english_possessive: bool
    lowercase: bool
    stemming: bool
    stop_filter: bool
    unicode_normalization: bool
    use_default_stop_words: bool
    def __init__(self) -> None:
        ...
    @property
    def stem_exclusion_set(self) -> set[str]:
        ...
    @stem_exclusion_set.setter
    def stem_exclusion_set(self, arg0: collections.abc.Set[str]) -> None:
        ...
    @property
    def stop_words(self) -> set[str]:
        ...
    @stop_words.setter
    def stop_words(self, arg0: collections.abc.Set[str]) -> None:
        ...
class EnglishAnalyzer(Analyzer):
    @staticmethod
    def default_stop_words() -> set[str]:
        ...
    @typing.overload
    def __init__(self) -> None:
        ...
    @typing.overload
    def __init__(self, arg0: EnglishAnalyzerOptions) -> None:
        ...
    def analyze(self, arg0: str | bytes | bytearray) -> list[Token]:
        ...
    def analyze_term(self, arg0: str | bytes | bytearray) -> str | None:
        ...
    def analyze_terms(self, arg0: str | bytes | bytearray) -> list[str]:
        ...
    def analyze_to_string(self, text: str | bytes | bytearray, separator: str | bytes | bytearray = ' ') -> str:
        ...
    def normalize(self, arg0: str | bytes | bytearray) -> str:
        ...
class TermExtractionOptions:
    character_policy: TermCharacterPolicy
    keep_numeric_terms: bool
    def __init__(self) -> None:
        ...
    @property
    def min_term_length(self) -> int:
        ...
    @min_term_length.setter
    def min_term_length(self, arg0: typing.SupportsInt | typing.SupportsIndex) -> None:
        ...
class TermExtractor:
    def __init__(self, analyzer: Analyzer, options: TermExtractionOptions = ...) -> None:
        ...
    def extract(self, arg0: str | bytes | bytearray) -> list[str]:
        ...
    def extract_joined(self, text: str | bytes | bytearray, separator: str | bytes | bytearray = ' ') -> str:
        ...
    def extract_one(self, arg0: str | bytes | bytearray) -> str | None:
        ...
ALPHABETIC: TermCharacterPolicy
ANY: TermCharacterPolicy
ASCII_ALPHABETIC: TermCharacterPolicy
