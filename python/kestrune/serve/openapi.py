"""The OpenAPI document of the JSON API, served at /v1/openapi.json."""

from __future__ import annotations

from typing import Any

from kestrune.descriptions import AnalyzerSpec


def _ref(name: str) -> dict[str, str]:
    return {"$ref": f"#/components/schemas/{name}"}


def _object(properties: dict[str, Any], required: tuple[str, ...] = ()) -> dict[str, Any]:
    schema: dict[str, Any] = {"type": "object", "properties": properties}
    if required:
        schema["required"] = list(required)
    return schema


_STRING = {"type": "string"}
_STRINGS = {"type": "array", "items": _STRING}
_BOOL = {"type": "boolean"}
_INT = {"type": "integer"}


def _options() -> dict[str, Any]:
    defaults = AnalyzerSpec().fields()
    return {
        "type": "object",
        "description": "EnglishAnalyzerOptions fields; unnamed ones keep the server's values",
        "additionalProperties": False,
        "properties": {
            name: _STRINGS if isinstance(default, frozenset) else _BOOL
            for name, default in defaults.items()
        },
    }


def _one_or_many(one: str, many: str, more: dict[str, Any]) -> dict[str, Any]:
    return {
        "type": "object",
        "description": f"either {one} or {many}",
        "properties": {one: _STRING, many: _STRINGS, "options": _ref("Options"), **more},
    }


_TOKEN = _object({
    "text": _STRING, "start": _INT, "end": _INT, "position": _INT,
    "increment": _INT, "keyword": _BOOL,
})
_SOURCE = _object({"file": _STRING, "line": _INT, "column": _INT})
_RULE = _object({"rule_index": _INT, "source": _SOURCE, "match": _STRING, "rewrite": _STRING,
                 "kind": {"enum": ["CANONICAL", "EQUIVALENT", "EXPANSION"]}})
_CLAUSE = _object({
    "occur": {"enum": ["SHOULD", "MUST", "MUST_NOT"]}, "quoted": _BOOL, "text": _STRING,
    "terms": _STRINGS,
    "alternatives": {"type": "array", "items": _object(
        {"terms": _STRINGS, "kind": _STRING, "rule": _RULE})},
    "analyzed_terms": _STRINGS,
    "steps": {"type": "array", "items": _object(
        {"before": _STRINGS, "after": _STRINGS, "rule": _RULE})},
    "end": {"enum": ["NO_RULE", "PASS_LIMIT"]}, "passes": _INT, "cycle_length": _INT,
    # The span mode's fields.
    "increments": {"type": "array", "items": _INT},
    "words": {"type": "array", "items": _INT, "description": "first and last word index"},
    "bytes": {"type": "array", "items": _INT, "description": "[start, end) in the UTF-8 query"},
    "slop": _INT, "prefix": _BOOL, "span_rule": _RULE,
    "rewrites": {"type": "array", "items": _object({
        "words": {"type": "array", "items": _INT}, "before": _STRINGS, "after": _STRINGS,
        "steps": {"type": "array"}, "end": _STRING, "passes": _INT, "cycle_length": _INT})},
})
_DIAGNOSTIC = _object({
    "line": _INT, "column": _INT, "severity": {"enum": ["WARNING", "ERROR"]},
    "code": _STRING, "message": _STRING, "rule_indices": {"type": "array", "items": _INT},
})

_SCHEMAS = {
    "Options": _options(),
    "Token": _TOKEN,
    "AnalyzeRequest": _one_or_many("text", "texts", {"explain": _BOOL}),
    "AnalyzeResponse": _object({
        "tokens": {"description": "a list of tokens, or one list a text",
                   "type": "array"},
        "stages": {"description": "with explain: the tokens after each stage "
                   "({name, tokens}), or one list of stages a text", "type": "array"},
    }),
    "TermsRequest": _one_or_many("text", "texts", {}),
    "TermsResponse": _object({"terms": {"type": "array",
                                        "description": "terms, or one list of terms a text"}}),
    "QueryRequest": _one_or_many("query", "queries", {
        "explain": _BOOL, "dedupe": _BOOL,
        "spans": {"type": "boolean", "description": "the span mode, as query --spans"},
        "rules": {"type": "string", "description": "rule text used in place of the server's "
                  "rules (no include statements)"},
    }),
    "QueryResponse": _object({
        "text": _STRING, "clauses": {"type": "array", "items": _CLAUSE},
        "queries": {"type": "array", "description": "for queries: one record a query"},
    }),
    "CheckRulesRequest": _object({"rules": _STRING, "options": _ref("Options"),
                                  "dedupe": _BOOL}, ("rules",)),
    "CheckRulesResponse": _object({
        "file": _STRING, "rules": {"type": "array"}, "issues": {"type": "array"},
        "error": _STRING, "source": _SOURCE,
        "diagnostics": {"type": "array", "items": _DIAGNOSTIC},
    }),
    "Error": _object({"error": _STRING}, ("error",)),
}


def _json(schema: str) -> dict[str, Any]:
    return {"content": {"application/json": {"schema": _ref(schema)}}}


def _post(summary: str, request: str, response: str) -> dict[str, Any]:
    return {"post": {
        "summary": summary,
        "requestBody": {"required": True, **_json(request)},
        "responses": {
            "200": {"description": "the answer", **_json(response)},
            "400": {"description": "bad JSON or fields", **_json("Error")},
            "408": {"description": "the body did not arrive in time", **_json("Error")},
            "413": {"description": "body or list of texts over the limit", **_json("Error")},
        },
    }}


def document() -> dict[str, Any]:
    from kestrune.cli import _version

    return {
        "openapi": "3.1.0",
        "info": {"title": "kestrune", "version": _version()},
        "paths": {
            "/v1/analyze": _post("tokens of a text or texts, optionally after every stage",
                                 "AnalyzeRequest", "AnalyzeResponse"),
            "/v1/terms": _post("terms of a text or texts", "TermsRequest", "TermsResponse"),
            "/v1/query": _post("analysed clauses with alternatives, optionally explained",
                               "QueryRequest", "QueryResponse"),
            "/v1/check-rules": _post("diagnostics of rule text", "CheckRulesRequest",
                                     "CheckRulesResponse"),
            "/v1/reload": {"post": {
                "summary": "load the rule files again and swap them in",
                "responses": {"200": {"description": "reloaded"},
                              "422": {"description": "a rule file failed to load; the "
                                      "previous rules still serve", **_json("Error")}},
            }},
            "/v1/health": {"get": {"summary": "status and the rules being served",
                                   "responses": {"200": {"description": "ok"}}}},
        },
        "components": {"schemas": _SCHEMAS},
    }
