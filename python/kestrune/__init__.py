"""English text analysis for search.

The classes live in the compiled module ``_kestrune`` and are re-exported
here; ``python -m kestrune`` (or the ``kestrune`` command) runs them from the
command line.

    >>> import kestrune
    >>> kestrune.EnglishAnalyzer().analyze_terms("The quick brown fox's jumps")
    ['quick', 'brown', 'fox', 'jump']
"""

from _kestrune import (
    ALPHABETIC,
    ANY,
    ASCII_ALPHABETIC,
    Analyzer,
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermCharacterPolicy,
    TermExtractionOptions,
    TermExtractor,
    Token,
    query,
)
from kestrune._version import __version__

from kestrune.batch import map_texts
from kestrune.descriptions import AnalyzerSpec, QueryAnalyzerSpec, TermExtractorSpec

__all__ = [
    "ALPHABETIC",
    "ANY",
    "ASCII_ALPHABETIC",
    "Analyzer",
    "AnalyzerSpec",
    "EnglishAnalyzer",
    "EnglishAnalyzerOptions",
    "QueryAnalyzerSpec",
    "TermCharacterPolicy",
    "TermExtractionOptions",
    "TermExtractor",
    "TermExtractorSpec",
    "Token",
    "map_texts",
    "query",
]
