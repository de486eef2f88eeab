"""English text analysis for search.

The classes live in the compiled module ``_kestrune`` and are re-exported
here; ``python -m kestrune`` (or the ``kestrune`` command) runs them from the
command line.

    >>> import kestrune
    >>> kestrune.EnglishAnalyzer().analyze_terms("The quick brown fox's jumps")
    ['quick', 'brown', 'fox', 'jump']
"""

import os as _os
import re as _re
import sys as _sys


def _missing_icu(error: ImportError) -> str | None:
    """For a compiled module that cannot load the ICU it was built against,
    a message that says which ICU it needs; else None."""
    found = _re.search(r"(libicu\w*)\.so\.(\d+)", str(error))
    if found is None:
        return None
    major = found.group(2)
    reason = str(error).rsplit("/", 1)[-1]
    return (f"kestrune was built against ICU {major}, whose libraries cannot be loaded "
            f"({reason}); install ICU {major} (Debian: libicu{major}), or install a "
            f"kestrune wheel, which carries its own ICU")


def _run_as_command() -> bool:
    # The kestrune console script, or python -m kestrune.
    if _os.path.basename(_sys.argv[0] if _sys.argv else "") == "kestrune":
        return True
    argv = getattr(_sys, "orig_argv", [])
    return any(a == "-m" and b == "kestrune" for a, b in zip(argv, argv[1:]))


try:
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
except ImportError as _error:
    _message = _missing_icu(_error)
    if _message is None:
        raise
    if _run_as_command():
        # One line and the usage status, not a traceback.
        print(f"kestrune: error: {_message}", file=_sys.stderr)
        raise SystemExit(2) from None
    raise ImportError(_message) from _error

from kestrune._version import __version__

from kestrune.batch import map_texts
from kestrune.descriptions import AnalyzerSpec, QueryAnalyzerSpec, TermExtractorSpec

__all__ = [
    "__version__",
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
