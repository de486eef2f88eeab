"""What the HTTP API computes, apart from HTTP: each call takes a request's
decoded JSON body and returns the JSON answer, or raises ApiError.

The records are the command line's own (`analyze --json`, `analyze
--explain --json`, `query [--spans] [--explain] --json`, `check-rules
--json`), built by the same functions, so a script gets the same shapes
from either.
"""

from __future__ import annotations

import re
from collections import OrderedDict
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

from _kestrune.query import QueryAnalysisOptions, RewriteValidator

from kestrune import _ext
from kestrune.descriptions import AnalyzerSpec, query_record, span_record, token_record
from kestrune.explain import stages as explained_stages
from kestrune.pipeline import PipelineSpec
from kestrune.rules_cli import (
    RuleFileError,
    Rules,
    _explained_record,
    _issues,
    _span_explained_record,
    _rule_record,
)
from kestrune.serve.rules import RuleSet, RuleSetHolder, build_query_analyzer

# The file name posted rule text is reported under.
POSTED_RULES = "<rules>"


class ApiError(Exception):
    """A request the API refuses: status is the HTTP status."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status
        self.message = message


@dataclass(frozen=True)
class Limits:
    max_body: int = 1 << 20
    max_texts: int = 1000
    body_timeout: float = 10.0


@dataclass
class Context:
    """What every call shares: the server's analyzer options (requests'
    options apply over them), its rules and its limits."""

    analyzer: AnalyzerSpec | PipelineSpec
    rules: RuleSetHolder
    limits: Limits


# Fields ----------------------------------------------------------------------

_SURROGATE = re.compile("[\ud800-\udfff]")


def _text(value: str) -> str:
    # A JSON escape may leave a lone surrogate, which is not text: it becomes
    # U+FFFD, one for one, so UTF-16 offsets still match the client's string.
    return _SURROGATE.sub("\ufffd", value)


def _check_fields(body: dict[str, Any], allowed: set[str]) -> None:
    unknown = sorted(set(body) - allowed)
    if unknown:
        raise ApiError(400, f"unknown field: {unknown[0]!r}")


def _flag(body: dict[str, Any], name: str, default: bool) -> bool:
    value = body.get(name, default)
    if not isinstance(value, bool):
        raise ApiError(400, f"{name!r} must be true or false")
    return value


def _string(body: dict[str, Any], name: str) -> str:
    value = body[name]
    if not isinstance(value, str):
        raise ApiError(400, f"{name!r} must be a string")
    return _text(value)


def _texts(body: dict[str, Any], one: str, many: str, limits: Limits) -> tuple[list[str], bool]:
    """The texts of a request that gives either `one` (a string) or `many`
    (a list of strings), and whether it gave the list."""
    if (one in body) == (many in body):
        raise ApiError(400, f"give either {one!r} or {many!r}")
    if one in body:
        return [_string(body, one)], False
    values = body[many]
    if not isinstance(values, list) or not all(isinstance(v, str) for v in values):
        raise ApiError(400, f"{many!r} must be a list of strings")
    if len(values) > limits.max_texts:
        raise ApiError(413, f"too many {many}: {len(values)} (at most {limits.max_texts})")
    return [_text(v) for v in values], True


def analyzer_spec(base: AnalyzerSpec | PipelineSpec, options: Any
                  ) -> AnalyzerSpec | PipelineSpec:
    """base with the fields a request's "options" object names replaced;
    the names are those of EnglishAnalyzerOptions, word sets as lists. A
    server started with a pipeline takes no options."""
    if options is None:
        return base
    if not isinstance(options, dict):
        raise ApiError(400, "'options' must be an object")
    if not isinstance(base, AnalyzerSpec):
        raise ApiError(400, "'options' are the English analyzer's, and this server "
                       "analyses with a pipeline")
    fields = base.fields()
    for name, value in options.items():
        if name not in fields:
            raise ApiError(400, f"unknown option: {name!r}")
        if isinstance(fields[name], frozenset):
            if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
                raise ApiError(400, f"option {name!r} must be a list of strings")
            value = [_text(v) for v in value]
        fields[name] = value
    try:
        return AnalyzerSpec(**fields)
    except TypeError as e:
        raise ApiError(400, f"bad option: {e}") from None


def _one_or_many(results: list[Any], many: bool) -> Any:
    return results if many else results[0]


def api_token(record: dict[str, Any]) -> dict[str, Any]:
    """A token record (analyze --json's) with the API's short field names:
    text, start, end, position, increment, keyword."""
    return {"text": record["text"], "start": record["start_offset"], "end": record["end_offset"],
            "position": record["position"], "increment": record["position_increment"],
            "keyword": record["keyword"]}


# Calls -----------------------------------------------------------------------


def analyze(body: dict[str, Any], context: Context) -> dict[str, Any]:
    _check_fields(body, {"text", "texts", "options", "explain"})
    texts, many = _texts(body, "text", "texts", context.limits)
    desc = analyzer_spec(context.analyzer, body.get("options"))
    if not _flag(body, "explain", False):
        return {"tokens": _one_or_many(
            [[api_token(r) for r in desc.analyze_records(t)] for t in texts], many)}
    stages = [
        [{"name": stage.name, "tokens": [api_token(token_record(t)) for t in stage.tokens]}
         for stage in explained_stages(desc, text)]
        for text in texts
    ]
    # The last stage is exactly what analyze gives.
    tokens = [s[-1]["tokens"] if s else [] for s in stages]
    return {"tokens": _one_or_many(tokens, many), "stages": _one_or_many(stages, many)}


def terms(body: dict[str, Any], context: Context) -> dict[str, Any]:
    _check_fields(body, {"text", "texts", "options"})
    texts, many = _texts(body, "text", "texts", context.limits)
    desc = analyzer_spec(context.analyzer, body.get("options"))
    return {"terms": _one_or_many([desc.analyze_terms(t) for t in texts], many)}


# Query analyzers built on posted rule text, most recently used last: the
# studio's rule editor posts the same text many times while one types.
_POSTED: OrderedDict[tuple[Any, ...], tuple[Rules, Any]] = OrderedDict()
_POSTED_LIMIT = 8


def _posted_rules(text: str) -> Rules:
    rules = Rules()
    try:
        loaded = _ext.parse_with_sources(text, POSTED_RULES)
    except _ext.RewriteStatementError as e:
        raise RuleFileError(POSTED_RULES, str(e), e.file, e.line, e.column) from None
    except (ValueError, RuntimeError) as e:
        raise RuleFileError(POSTED_RULES, str(e)) from None
    rules.rewrites = loaded.rewrites
    rules.sources = loaded.sources
    return rules


def _analysis_options(rules: Rules, dedupe: bool) -> QueryAnalysisOptions:
    return QueryAnalysisOptions(rewrites=rules.rewrites, deduplicate_alternatives=dedupe)


def _posted_query_analyzer(text: str, desc: AnalyzerSpec | PipelineSpec, dedupe: bool,
                           spans: bool
                           ) -> tuple[Rules, Any]:
    key = (text, desc, dedupe, spans)
    built = _POSTED.get(key)
    if built is None:
        try:
            rules = _posted_rules(text)
        except RuleFileError as e:
            raise ApiError(400, str(e)) from None
        built = (rules, build_query_analyzer(rules, desc, dedupe, spans))
        if len(_POSTED) >= _POSTED_LIMIT:
            _POSTED.popitem(last=False)
        _POSTED[key] = built
    else:
        _POSTED.move_to_end(key)
    return built


def query(body: dict[str, Any], context: Context) -> dict[str, Any]:
    """As `query --json`, with `"explain"` as --explain and `"spans"` as
    --spans."""
    _check_fields(body, {"query", "queries", "options", "explain", "spans", "rules", "dedupe"})
    texts, many = _texts(body, "query", "queries", context.limits)
    desc = analyzer_spec(context.analyzer, body.get("options"))
    dedupe = _flag(body, "dedupe", True)
    spans = _flag(body, "spans", False)
    # The rule set is taken once: a reload during the request changes
    # nothing for it.
    if body.get("rules") is not None:
        rules, analyzer = _posted_query_analyzer(_string(body, "rules"), desc, dedupe, spans)
    else:
        rule_set: RuleSet = context.rules.current
        rules, analyzer = rule_set.rules, rule_set.query_analyzer(desc, dedupe, spans)
    record: Callable[[str], dict[str, Any]]
    if _flag(body, "explain", False):
        def record(text: str) -> dict[str, Any]:
            if spans:
                return _span_explained_record(analyzer.trace(text), rules)
            return _explained_record(_ext.trace(analyzer, text), rules)
    else:
        def record(text: str) -> dict[str, Any]:
            analyzed = analyzer.analyze(text)
            return span_record(analyzed) if spans else query_record(analyzed)
    records = [record(text) for text in texts]
    return {"queries": records} if many else records[0]


def _diagnostic(issue: dict[str, Any], rules: Rules) -> dict[str, Any]:
    first = issue["rule_indices"][0] if issue["rule_indices"] else None
    source = rules.sources[first] if first is not None and first < len(rules.sources) else None
    return {
        "line": source.line if source else 1,
        "column": source.column if source else 1,
        "severity": issue["severity"],
        "code": issue["code"],
        "message": issue["message"],
        "rule_indices": issue["rule_indices"],
    }


def check_rules(body: dict[str, Any], context: Context) -> dict[str, Any]:
    """check-rules --json's record of the posted text, and its issues as
    diagnostics placed at their first rule. Text that does not load is not
    a bad request: it is reported as one ERROR diagnostic with code
    INVALID_RULE_TEXT, beside check-rules' record of a file that fails."""
    _check_fields(body, {"rules", "options", "dedupe"})
    if "rules" not in body:
        raise ApiError(400, "give 'rules'")
    text = _string(body, "rules")
    desc = analyzer_spec(context.analyzer, body.get("options"))
    dedupe = _flag(body, "dedupe", True)
    try:
        rules = _posted_rules(text)
    except RuleFileError as e:
        diagnostic = {"line": e.line or 1, "column": e.column or 1, "severity": "ERROR",
                      "code": "INVALID_RULE_TEXT", "message": e.message, "rule_indices": []}
        return {**e.record(), "rules": [], "issues": [], "diagnostics": [diagnostic]}
    result = RewriteValidator(desc.get()).validate(_analysis_options(rules, dedupe))
    issues = [issue._asdict() for issue in _issues(rules, result)]
    return {
        "file": POSTED_RULES,
        "rules": [_rule_record(r, s) for r, s in zip(result.rewrites, rules.sources)],
        "issues": issues,
        "diagnostics": [_diagnostic(issue, rules) for issue in issues],
    }
