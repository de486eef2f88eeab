"""The server's rules: loaded from the command line's files at start, and
again on POST /v1/reload or SIGHUP.

A RuleSet never changes once made. The holder's `current` is replaced by a
single assignment once a new set has loaded and its query analyzer is
built, so a request that took the old set finishes on it, and a reload that
fails leaves the old set serving.
"""

from __future__ import annotations

import asyncio
import time
from collections import OrderedDict
from typing import Any

from _kestrune.query import QueryAnalysisOptions, QueryAnalyzer

from kestrune import _ext
from kestrune.descriptions import AnalyzerSpec
from kestrune.pipeline import PipelineSpec
from kestrune.rules_cli import RuleFileError, Rules, _load_rules

# Query analyzers a set keeps for options other than the server's own.
_ANALYZERS_LIMIT = 16


def build_query_analyzer(rules: Rules, desc: AnalyzerSpec | PipelineSpec, dedupe: bool,
                         spans: bool) -> Any:
    """A QueryAnalyzer on rules, or in the span mode a SpanQueryAnalyzer."""
    options = QueryAnalysisOptions(rewrites=rules.rewrites, deduplicate_alternatives=dedupe)
    if spans:
        return _ext.SpanQueryAnalyzer(desc.get(), options)
    return QueryAnalyzer(desc.get(), options)


class RuleSet:
    def __init__(self, files: list[str], generation: int,
                 default: AnalyzerSpec | PipelineSpec) -> None:
        self.files = list(files)
        self.generation = generation
        self.rules = Rules()
        for path in self.files:
            _load_rules(path, self.rules)
        self.loaded_at = time.time()
        self._analyzers: OrderedDict[tuple[AnalyzerSpec | PipelineSpec, bool, bool], Any] = \
            OrderedDict()
        # Built now, off the serving path, for the options most requests use.
        self.query_analyzer(default, True)

    def query_analyzer(self, desc: AnalyzerSpec | PipelineSpec, dedupe: bool,
                       spans: bool = False) -> Any:
        key = (desc, dedupe, spans)
        analyzer = self._analyzers.get(key)
        if analyzer is None:
            analyzer = build_query_analyzer(self.rules, desc, dedupe, spans)
            if len(self._analyzers) >= _ANALYZERS_LIMIT:
                # The first one, the server's own options, stays.
                first = next(iter(self._analyzers))
                self._analyzers.pop(next(k for k in self._analyzers if k != first))
            self._analyzers[key] = analyzer
        return analyzer

    def summary(self) -> dict[str, Any]:
        return {
            "files": self.files,
            "count": len(self.rules.rewrites),
            "generation": self.generation,
            "loaded_at": self.loaded_at,
        }


class RuleSetHolder:
    """The rule set being served, and the way to a new one."""

    def __init__(self, files: list[str], default: AnalyzerSpec | PipelineSpec) -> None:
        self._files = list(files)
        self._default = default
        # RuleFileError propagates: a server does not start on bad rules.
        self.current = RuleSet(self._files, 1, default)
        self.last_error: dict[str, Any] | None = None
        self._lock: asyncio.Lock | None = None

    def load(self) -> RuleSet:
        """Loads the files again and swaps the new set in; on RuleFileError
        the current set stays."""
        try:
            fresh = RuleSet(self._files, self.current.generation + 1, self._default)
        except RuleFileError as e:
            self.last_error = {**e.record(), "message": str(e), "at": time.time()}
            raise
        self.current = fresh
        self.last_error = None
        return fresh

    async def reload(self) -> RuleSet:
        """load() on a thread, one reload at a time."""
        if self._lock is None:
            self._lock = asyncio.Lock()
        async with self._lock:
            return await asyncio.to_thread(self.load)
