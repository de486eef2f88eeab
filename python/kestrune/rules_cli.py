"""The command-line commands for rule files: query and check-rules.

    kestrune query --rules travel.rules '+nyc "big apple" -cheap hotels'
    kestrune query --rules travel.rules --json < queries.txt
    kestrune query --spans --rules travel.rules 'cheap new york hotels'
    kestrune check-rules travel.rules more.rules       # issues, then a summary

kestrune.cli registers them with add_commands; everything they share with
the analysis commands (input, analyzer options, errors) comes from there.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sys
from collections.abc import Callable, Iterable, Iterator
from typing import Any, NamedTuple, TextIO

from _kestrune import EnglishAnalyzer
from _kestrune.query import (
    AnalyzedClause,
    ClauseOccur,
    QueryAnalysisOptions,
    QueryAnalyzer,
    RewriteDefinition,
    RewriteKind,
    RewriteValidationResult,
    RewriteValidator,
    ValidatedRewrite,
)

from kestrune import _ext
from kestrune.descriptions import clause_record, query_record, span_record
from kestrune._ext import Pipeline
from kestrune.cli_common import (
    UsageError,
    printable,
    shortened,
    analyzer_of,
    error,
    from_argv,
    input_options,
    over_texts,
)


class RuleFileError(Exception):
    """A rule file (or a file it includes) that cannot be loaded: path is
    the file named on the command line; file, line and column the statement
    at fault (line 0: the file as a whole)."""

    def __init__(self, path: str, message: str, file: str = "", line: int = 0,
                 column: int = 0) -> None:
        self.path = path
        self.message = message
        self.file = _display_path(file) if file else path
        self.line = line
        self.column = column
        where = f"{self.file}:{line}:{column}" if line else path
        # The message may quote a whole statement of a file that is no rule
        # file at all: shown escaped and cut short.
        super().__init__(printable(f"{where}: {message}"))

    def record(self) -> dict[str, Any]:
        record: dict[str, Any] = {"file": self.path, "error": self.message}
        if self.line:
            record["source"] = {"file": self.file, "line": self.line, "column": self.column}
        return record


# Rules ---------------------------------------------------------------------

_OPERATORS = {
    RewriteKind.CANONICAL: "->",
    RewriteKind.EQUIVALENT: "=>",
    RewriteKind.EXPANSION: "~>",
}


class Rules:
    """Rules with the source of each, from one or more files."""

    def __init__(self) -> None:
        self.rewrites: list[RewriteDefinition] = []
        self.sources: list[_ext.RewriteSource] = []

    def where(self, index: int) -> str:
        return _where(self.sources[index])


# The files named on the command line, by the absolute normalised path the
# loader names them by, as they were typed.
_typed: dict[str, str] = {}


def _display_path(path: str) -> str:
    """A file as it was typed, or else relative to the working directory
    when it is below it (shorter, and what editors expect), or absolute."""
    if path in _typed:
        return _typed[path]
    try:
        relative = os.path.relpath(path)
    except ValueError:
        return path
    return path if relative.startswith("..") else relative


def _where(source: _ext.RewriteSource) -> str:
    """FILE:LINE:COLUMN, the form editors and CI annotations jump to."""
    path = _display_path(source.file)
    return f"{path}:{source.line}:{source.column}" if source.line else path


def _source_record(source: _ext.RewriteSource) -> dict[str, Any]:
    return {"file": _display_path(source.file), "line": source.line, "column": source.column}


def _load_rules(path: str, into: Rules) -> None:
    """Appends the rules of the file at path, its includes spliced in."""
    if from_argv(path) != path:
        raise RuleFileError(from_argv(path), "the file name is not UTF-8")
    _typed.setdefault(os.path.normpath(os.path.abspath(path)), path)
    try:
        loaded = _ext.load_file_with_sources(path)
    except (_ext.RewriteStatementError, _ext.RewriteFileError) as e:
        # The statement at fault may be in an included file: its place says
        # which, the path which argument led there.
        raise RuleFileError(path, str(e), e.file, e.line, e.column) from None
    except (ValueError, RuntimeError) as e:
        raise RuleFileError(path, str(e)) from None
    # The rules are shown and checked as text: a rule that is not UTF-8 (a
    # file that is no rule file, most likely) is reported at its place.
    for rule, source in zip(loaded.rewrites, loaded.sources):
        try:
            rule.match, rule.rewrite
        except UnicodeDecodeError:
            raise RuleFileError(path, "the rule is not UTF-8 text", source.file, source.line,
                                source.column) from None
    into.rewrites += loaded.rewrites
    into.sources += loaded.sources


def _query_options(args: argparse.Namespace, rules: list[RewriteDefinition]
                   ) -> QueryAnalysisOptions:
    options = QueryAnalysisOptions()
    options.rewrites = rules
    options.deduplicate_alternatives = not args.no_dedupe
    return options


def _bracketed(terms: Iterable[str]) -> str:
    return "[" + " ".join(terms) + "]"


def _source_form(rule: RewriteDefinition) -> str:
    # JSON string syntax quotes the rule unambiguously, line feeds of rules
    # that span lines included.
    text = f"{rule.match} {_OPERATORS.get(rule.kind, '?')} {rule.rewrite}"
    return json.dumps(shortened(text), ensure_ascii=False)


# query ---------------------------------------------------------------------

_PREFIXES = {ClauseOccur.MUST: "+", ClauseOccur.MUST_NOT: "-"}


def _clause_form(clause: AnalyzedClause) -> str:
    text = f'"{clause.text}"' if clause.quoted else clause.text
    return _PREFIXES.get(clause.occur, "") + text


def _column(cells: Iterable[str], limit: int) -> int:
    # Wide enough for every cell up to limit; longer cells push the rest of
    # their line to the right rather than widening every line.
    return min(max((len(cell) for cell in cells), default=0), limit)


def _query_rows(clauses: Iterable[AnalyzedClause], analyzer: EnglishAnalyzer | Pipeline
                ) -> Iterator[tuple[str, str, str]]:
    """Each clause as written, its terms and its alternatives."""
    for clause in clauses:
        # The query analyzer reports the terms after canonical rewriting;
        # analysing the clause text again shows what they were rewritten from.
        before = analyzer.analyze_terms(clause.text)
        terms = _bracketed(clause.terms)
        if before != clause.terms:
            terms = f"{_bracketed(before)} -> {terms}"
        alternatives = ", ".join(
            f"{alternative.kind.name.lower()} {_bracketed(alternative.terms)}"
            for alternative in clause.alternatives
        )
        yield (_clause_form(clause), terms, alternatives)


_FORM_WIDTH = 24
_TERMS_WIDTH = 40


def _write_query(text: str, clauses: Callable[[], Iterator[AnalyzedClause]],
                 analyzer: EnglishAnalyzer | Pipeline, out: TextIO, pieces: int) -> None:
    """The table of a query whose clauses clauses() gives. The columns are
    as wide as the widest cells up to a limit, so a query in several pieces
    is analysed twice: once for the widths, once for the rows."""
    out.write(f"query: {text}\n" if text else "query:\n")
    rows: Iterable[tuple[str, str, str]]
    if pieces == 1:
        rows = list(_query_rows(clauses(), analyzer))
        form_width = _column((row[0] for row in rows), _FORM_WIDTH)
        terms_width = _column((row[1] for row in rows), _TERMS_WIDTH)
    else:
        form_width = terms_width = 0
        for form, terms, _ in _query_rows(clauses(), analyzer):
            form_width = max(form_width, min(len(form), _FORM_WIDTH))
            terms_width = max(terms_width, min(len(terms), _TERMS_WIDTH))
        rows = _query_rows(clauses(), analyzer)
    written = False
    for form, terms, alternatives in rows:
        line = f"  {form:<{form_width}}  {terms:<{terms_width}}  {alternatives}"
        out.write(line.rstrip() + "\n")
        written = True
    if not written:
        out.write("  (no clauses)\n")


def _rule_text(rules: Rules, index: int) -> str:
    return f"{rules.where(index)}: rule {index} {_source_form(rules.rewrites[index])}"


_ENDS = {
    _ext.CanonicalEnd.NO_RULE: "NO_RULE",
    _ext.CanonicalEnd.PASS_LIMIT: "PASS_LIMIT",
}


def _write_explained(text: str, traces: Iterable[_ext.QueryTrace], rules: Rules,
                     out: TextIO) -> None:
    # Each clause: a line with its terms, then one line for each canonical
    # step and alternative with the rule's place and text, and how
    # rewriting ended.
    out.write(f"query: {text}\n" if text else "query:\n")
    written = False
    for trace in traces:
        for clause, explained in zip(trace.query.clauses, trace.clauses):
            _write_explained_clause(clause, explained, rules, out)
            written = True
    if not written:
        out.write("  (no clauses)\n")


def _write_explained_clause(clause: AnalyzedClause, explained: _ext.ClauseTrace, rules: Rules,
                            out: TextIO) -> None:
    out.write(f"  {_clause_form(clause)}  {_bracketed(explained.analyzed_terms)}\n")
    for step in explained.steps:
        out.write(f"    {_bracketed(step.before)} -> {_bracketed(step.after)}  "
                  f"{_rule_text(rules, step.rule_index)}\n")
    if explained.end == _ext.CanonicalEnd.PASS_LIMIT:
        out.write(f"    cycle of {_plural(explained.cycle_length, 'rule')}: stopped by the "
                  f"pass limit after {explained.passes} passes "
                  f"at {_bracketed(clause.terms)}\n")
    elif explained.steps:
        out.write(f"    terms {_bracketed(clause.terms)}: no canonical rule changes them\n")
    for alternative, rule in zip(clause.alternatives, explained.alternative_rules):
        out.write(f"    {alternative.kind.name.lower()} {_bracketed(alternative.terms)}  "
                  f"{_rule_text(rules, rule)}\n")


def _rule_reference(rules: Rules, index: int) -> dict[str, Any]:
    rule = rules.rewrites[index]
    return {
        "rule_index": index,
        "source": _source_record(rules.sources[index]),
        "match": rule.match,
        "rewrite": rule.rewrite,
        "kind": rule.kind.name,
    }


def _explained_clause_record(clause: AnalyzedClause, explained: _ext.ClauseTrace,
                            rules: Rules) -> dict[str, Any]:
    record = clause_record(clause)
    record["analyzed_terms"] = explained.analyzed_terms
    record["steps"] = [
        {"before": step.before, "after": step.after,
         "rule": _rule_reference(rules, step.rule_index)}
        for step in explained.steps
    ]
    record["end"] = _ENDS[explained.end]
    record["passes"] = explained.passes
    record["cycle_length"] = explained.cycle_length
    for alternative, rule in zip(record["alternatives"], explained.alternative_rules):
        alternative["rule"] = _rule_reference(rules, rule)
    return record


# The span mode (--spans) ---------------------------------------------------


def _span_terms(terms: list[str], increments: list[int]) -> str:
    # A term after a gap (a stop word left out) shows its increment: ^2.
    return _bracketed(term if increment == 1 else f"{term}^{increment}"
                      for term, increment in zip(terms, increments))


def _span_form(clause: _ext.SpanClause) -> str:
    text = f'"{clause.text}"' if clause.quoted else clause.text
    if clause.slop is not None:
        text += f"~{clause.slop}"
    return _PREFIXES.get(clause.occur, "") + text


def _words(first: int, last: int) -> str:
    return f"word {first}" if first == last else f"words {first}-{last}"


def _write_spans(trace: _ext.SpanQueryTrace, out: TextIO) -> None:
    query = trace.query
    out.write(f"query: {query.text}\n" if query.text else "query:\n")
    if not query.clauses:
        out.write("  (no clauses)\n")
        return
    rows = []
    for clause, explained in zip(query.clauses, trace.clauses):
        terms = _span_terms(clause.terms, clause.increments)
        if clause.prefix:
            terms = f"{terms} prefix"
        elif explained.analyzed_terms != clause.terms:
            terms = f"{_bracketed(explained.analyzed_terms)} -> {terms}"
        alternatives = ", ".join(
            f"{alternative.kind.name.lower()} {_bracketed(alternative.terms)}"
            for alternative in clause.alternatives
        )
        rows.append((_span_form(clause), _words(clause.first_word, clause.last_word),
                     terms, alternatives))
    form_width = _column((row[0] for row in rows), _FORM_WIDTH)
    words_width = _column((row[1] for row in rows), 12)
    terms_width = _column((row[2] for row in rows), _TERMS_WIDTH)
    for form, words, terms, alternatives in rows:
        line = (f"  {form:<{form_width}}  {words:<{words_width}}  "
                f"{terms:<{terms_width}}  {alternatives}")
        out.write(line.rstrip() + "\n")


def _write_spans_explained(trace: _ext.SpanQueryTrace, rules: Rules, out: TextIO) -> None:
    # Each clause: its words and analysed terms, the rule that made a span
    # of words, each canonical walk with the words it rewrote and its steps,
    # then the alternatives with their rules.
    query = trace.query
    out.write(f"query: {query.text}\n" if query.text else "query:\n")
    if not query.clauses:
        out.write("  (no clauses)\n")
        return
    for clause, explained in zip(query.clauses, trace.clauses):
        out.write(f"  {_span_form(clause)}  {_words(clause.first_word, clause.last_word)}  "
                  f"{_bracketed(explained.analyzed_terms)}"
                  f"{'  prefix' if clause.prefix else ''}\n")
        if explained.span_rule is not None:
            out.write(f"    {_words(clause.first_word, clause.last_word)} match  "
                      f"{_rule_text(rules, explained.span_rule)}\n")
        for rewrite in explained.rewrites:
            out.write(f"    {_words(rewrite.first_word, rewrite.last_word)} "
                      f"{_bracketed(rewrite.before)} -> {_bracketed(rewrite.after)}\n")
            for step in rewrite.steps:
                out.write(f"      {_bracketed(step.before)} -> {_bracketed(step.after)}  "
                          f"{_rule_text(rules, step.rule_index)}\n")
            if rewrite.end == _ext.CanonicalEnd.PASS_LIMIT:
                out.write(f"      cycle of {_plural(rewrite.cycle_length, 'rule')}: stopped "
                          f"by the pass limit after {rewrite.passes} passes\n")
        for alternative, rule in zip(clause.alternatives, explained.alternative_rules):
            out.write(f"    {alternative.kind.name.lower()} {_bracketed(alternative.terms)}  "
                      f"{_rule_text(rules, rule)}\n")


def _span_explained_record(trace: _ext.SpanQueryTrace, rules: Rules) -> dict[str, Any]:
    record = span_record(trace.query)
    for clause, explained in zip(record["clauses"], trace.clauses):
        clause["analyzed_terms"] = explained.analyzed_terms
        if explained.span_rule is not None:
            clause["span_rule"] = _rule_reference(rules, explained.span_rule)
        clause["rewrites"] = [
            {
                "words": [rewrite.first_word, rewrite.last_word],
                "before": rewrite.before,
                "after": rewrite.after,
                "steps": [
                    {"before": step.before, "after": step.after,
                     "rule": _rule_reference(rules, step.rule_index)}
                    for step in rewrite.steps
                ],
                "end": _ENDS[rewrite.end],
                "passes": rewrite.passes,
                "cycle_length": rewrite.cycle_length,
            }
            for rewrite in explained.rewrites
        ]
        for alternative, rule in zip(clause["alternatives"], explained.alternative_rules):
            alternative["rule"] = _rule_reference(rules, rule)
    return record


def _query_spans(analyzer: _ext.SpanQueryAnalyzer, rules: Rules, args: argparse.Namespace,
                 texts: Iterable[str], out: TextIO) -> None:
    for number, text in enumerate(texts, 1):
        if args.json and not args.explain:
            out.write(json.dumps(span_record(analyzer.analyze(text)), ensure_ascii=False) + "\n")
            continue
        trace = analyzer.trace(text)
        if args.json:
            out.write(json.dumps(_span_explained_record(trace, rules), ensure_ascii=False) + "\n")
            continue
        if number > 1:
            out.write("\n")
        if args.explain:
            _write_spans_explained(trace, rules, out)
        else:
            _write_spans(trace, out)


def _explained_record(trace: _ext.QueryTrace, rules: Rules) -> dict[str, Any]:
    return {
        "text": trace.query.text,
        "clauses": [_explained_clause_record(clause, explained, rules)
                    for clause, explained in zip(trace.query.clauses, trace.clauses)],
    }


def _write_json_query(text: str, clause_records: Iterable[dict[str, Any]], out: TextIO) -> None:
    """The record of a query, {"text": ..., "clauses": [...]}, written a
    clause at a time: the bytes json.dumps gives for the whole record."""
    out.write('{"text": ' + json.dumps(text, ensure_ascii=False) + ', "clauses": [')
    separator = ""
    for record in clause_records:
        out.write(separator + json.dumps(record, ensure_ascii=False))
        separator = ", "
    out.write("]}\n")


# A query longer than this, in characters, is analysed a piece at a time,
# each piece ending where a clause ends, so that its clauses never all exist
# at once; the output is the same.
_PIECE = 1 << 18

# One clause as the query parser reads it from the top of its loop: white
# space, an optional + or - (and white space), then a phrase to the next
# quote (or the end) or a word to the next white space.
_CLAUSE = re.compile(r'[ \t\n\v\f\r]*(?:[+-][ \t\n\v\f\r]*)?(?:"[^"]*"?|[^ \t\n\v\f\r]+)')


def _pieces(text: str, size: int = _PIECE) -> list[tuple[int, int]]:
    """(start, end) of consecutive pieces of text, each about size
    characters and ending where a clause ends, so that the parser finds in
    the pieces the clauses it finds in the whole."""
    pieces = []
    start, window = 0, size
    while len(text) - start > window:
        # The last match may be cut short by the window's end (or be a lone
        # prefix taken for a word): the piece ends at the one before.
        ends = [0, 0]
        for match in _CLAUSE.finditer(text, start, start + window):
            ends[0], ends[1] = ends[1], match.end()
        if ends[0] <= start:
            window *= 2  # a clause longer than the window
            continue
        pieces.append((start, ends[0]))
        start, window = ends[0], size
    pieces.append((start, len(text)))
    return pieces


def _query(args: argparse.Namespace, texts: Iterable[str], out: TextIO) -> None:
    analyzer = analyzer_of(args)
    rules = Rules()
    for path in args.rules:
        try:
            _load_rules(path, rules)
        except RuleFileError as e:
            raise UsageError(str(e)) from None
    if args.spans:
        spans = _ext.SpanQueryAnalyzer(analyzer, _query_options(args, rules.rewrites))
        _query_spans(spans, rules, args, texts, out)
        return
    query_analyzer = QueryAnalyzer(analyzer, _query_options(args, rules.rewrites))
    for number, text in enumerate(texts, 1):
        pieces = _pieces(text) if len(text) > _PIECE else [(0, len(text))]

        def traces() -> Iterator[_ext.QueryTrace]:
            for start, end in pieces:
                yield _ext.trace(query_analyzer, text[start:end])

        def clauses() -> Iterator[AnalyzedClause]:
            for start, end in pieces:
                yield from query_analyzer.analyze(text[start:end]).clauses

        if args.json:
            if args.explain:
                records = (_explained_clause_record(clause, explained, rules)
                           for trace in traces()
                           for clause, explained in zip(trace.query.clauses, trace.clauses))
            else:
                records = (clause_record(clause) for clause in clauses())
            _write_json_query(text, records, out)
            continue
        if number > 1:
            out.write("\n")
        if args.explain:
            _write_explained(text, traces(), rules, out)
        else:
            _write_query(text, clauses, analyzer, out, len(pieces))


# check-rules ---------------------------------------------------------------


def _plural(count: int, noun: str) -> str:
    return f"{count} {noun}" if count == 1 else f"{count} {noun}s"


class _Issue(NamedTuple):
    """A problem of a rule set: the validator's, or one of the command
    line's own checks for rule text that a missing ';' tends to make."""

    severity: str  # ERROR or WARNING
    code: str
    rule_indices: list[int]
    message: str


def _text_checks(rewrites: Iterable[RewriteDefinition]) -> Iterator[_Issue]:
    # A statement ends at ';', not at a line's end: a ';' left out makes the
    # next line part of this rule's text (and often puts an operator in it).
    for index, rule in enumerate(rewrites):
        for side, text in (("match", rule.match), ("rewrite", rule.rewrite)):
            lines = len(text.splitlines())
            if lines > 1:
                yield _Issue("WARNING", "RULE_TEXT_SPANS_LINES", [index],
                             f"the {side} text of rule {index} spans {lines} lines: "
                             "is a ';' missing at the end of a line?")
            operators = [op for op in _OPERATORS.values() if op in text]
            if operators:
                yield _Issue("WARNING", "OPERATOR_IN_RULE_TEXT", [index],
                             f"the {side} text of rule {index} contains the operator "
                             f"'{operators[0]}': is a ';' missing?")


def _issues(rules: Rules, result: RewriteValidationResult) -> list[_Issue]:
    """Every issue, in the order of the rules they are at (the files' order,
    includes where they are included), the validator's before the command
    line's at the same rule."""
    issues = [
        _Issue(issue.severity.name, issue.code.name, list(issue.rule_indices), issue.message)
        for issue in result.issues
    ]
    issues += _text_checks(rules.rewrites)
    return sorted(issues, key=lambda issue: issue.rule_indices[0] if issue.rule_indices else -1)


def _write_issues(path: str, rules: Rules, result: RewriteValidationResult,
                  issues: list[_Issue], out: TextIO) -> None:
    # Each issue at its first rule, FILE:LINE:COLUMN: error|warning CODE:
    # message, then a note at each of its other rules with the rule's text
    # and analysed terms.
    rewrites = result.rewrites
    for issue in issues:
        first, *others = issue.rule_indices or [0]
        where = rules.where(first) if rules.sources else path
        out.write(f"{where}: {issue.severity.lower()} {issue.code}: "
                  f"{printable(issue.message)}\n")
        for index in others:
            rewrite = rewrites[index]
            out.write(
                f"{rules.where(index)}: note: rule {index} {_source_form(rewrite.definition)} "
                f"analyzes to {_bracketed(rewrite.analyzed_match_terms)} -> "
                f"{_bracketed(rewrite.analyzed_rewrite_terms)}\n"
            )
    errors = sum(issue.severity == "ERROR" for issue in issues)
    out.write(
        f"{path}: {_plural(len(rewrites), 'rule')}, {_plural(errors, 'error')}, "
        f"{_plural(len(issues) - errors, 'warning')}\n"
    )


def _rule_record(rewrite: ValidatedRewrite, source: _ext.RewriteSource) -> dict[str, Any]:
    return {
        "rule_index": rewrite.rule_index,
        "source": _source_record(source),
        "match": rewrite.definition.match,
        "rewrite": rewrite.definition.rewrite,
        "kind": rewrite.definition.kind.name,
        "analyzed_match_terms": rewrite.analyzed_match_terms,
        "analyzed_rewrite_terms": rewrite.analyzed_rewrite_terms,
    }


class _Discard:
    """Stands in for standard output once its reader has gone."""

    def write(self, text: str) -> int:
        return len(text)

    def flush(self) -> None:
        pass


def _check_rules(args: argparse.Namespace, out: TextIO) -> int:
    validator = RewriteValidator(analyzer_of(args))
    load_failed = failed = False
    sink: Any = out
    for path in args.files:
        rules = Rules()
        result = None
        issues: list[_Issue] = []
        failure = None
        try:
            _load_rules(path, rules)
            result = validator.validate(_query_options(args, rules.rewrites))
            issues = _issues(rules, result)
            if any(issue.severity == "ERROR" or args.strict for issue in issues):
                failed = True
        except RuleFileError as e:
            load_failed = True
            failure = e
        try:
            if failure is not None:
                if args.json:
                    sink.write(json.dumps(failure.record(), ensure_ascii=False) + "\n")
                sink.flush()  # keeps the report in order on a terminal
                error(str(failure))
            elif args.json:
                assert result is not None
                record = {
                    "file": path,
                    "rules": [_rule_record(rewrite, source)
                              for rewrite, source in zip(result.rewrites, rules.sources)],
                    "issues": [issue._asdict() for issue in issues],
                }
                sink.write(json.dumps(record, ensure_ascii=False) + "\n")
            else:
                assert result is not None
                _write_issues(path, rules, result, issues, sink)
        except BrokenPipeError:
            # The reader went away (`check-rules big.rules | head -1`): the
            # remaining files are still checked, so that the exit status
            # tells whether any has errors.
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, sys.stdout.fileno())
            os.close(devnull)
            sink = _Discard()
    return 2 if load_failed else 1 if failed else 0


def _rule_options(parser: argparse.ArgumentParser, dedupe_help: str, json_help: str) -> None:
    parser.add_argument("--no-dedupe", action="store_true", help=dedupe_help)
    parser.add_argument("--json", action="store_true", help=json_help)


_QUERY_DESCRIPTION = """\
Analyse each query as a search application would: split it into clauses
(words, "quoted phrases", +required and -excluded), analyse each clause,
apply the canonical (->) rules of the rule files and list the equivalent
(=>) and expansion (~>) alternatives.

Each query prints a block with one line a clause: the clause as written,
its terms in brackets (as [before] -> [after] when canonical rules rewrote
them) and its alternatives with their kinds.

With --explain each clause shows its analysed terms, then a line for every
canonical step and every alternative with the rule that made it, as
FILE:LINE:COLUMN: rule N "text", and how rewriting ended: no rule changes
the terms, or a cycle of rules stopped by the pass limit (one pass a rule).

With --spans, queries are read as people type them: rules match runs of
plain words (not quoted, no + or -), leftmost-longest, so that "cheap new
york hotels" meets the rule "new york -> nyc"; canonical rules rewrite parts
of a phrase; "a b"~N is a phrase with slop N and word* a prefix. Each clause
shows the words it covers (counted from 0) and its terms, with ^N after a
term that follows a gap of N positions; --explain names the rule each span
of words matched."""

_QUERY_EPILOG = """\
A query that begins with '-' must follow '--': kestrune query -- -cheap
A rule file that cannot be loaded ends the command with status 2."""

_CHECK_RULES_DESCRIPTION = """\
Load each rule file (with its includes), analyse every rule as the query
command would and report the rules that can never fire, do nothing, conflict,
form cycles, shadow or duplicate one another. Rules are numbered from 0 in
the loaded order, includes spliced in.

Each issue prints one line at its first rule,
  FILE:LINE:COLUMN: error|warning CODE: message
then a line for each of its other rules,
  FILE:LINE:COLUMN: note: rule N "text" analyzes to [terms] -> [terms]
the form compilers use, which editors and CI annotations jump to. A rule's
place is where its statement starts, in the file that holds it (an included
one, perhaps). A summary line per file follows its issues."""

_CHECK_RULES_EPILOG = """\
exit status:
  0  no file has an error (with --strict: no error and no warning)
  1  some file has an error (with --strict: an error or a warning)
  2  a bad flag, or a rule file that cannot be loaded; its message goes to
     standard error (FILE:LINE:COLUMN of the statement at fault) and the
     other files are still checked
The status holds even when the output is cut short (check-rules x | head)."""


def add_commands(commands: Any, analyzer: argparse.ArgumentParser) -> None:
    """Adds query and check-rules to the subcommands of the kestrune parser;
    analyzer is the parent parser of the analyzer options."""
    query = commands.add_parser(
        "query", parents=[input_options("QUERY", "query", "queries"), analyzer],
        help="print the clauses, terms and rewrite alternatives of each query",
        description=_QUERY_DESCRIPTION, epilog=_QUERY_EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    query.add_argument("-r", "--rules", action="append", default=[], metavar="FILE",
                       help="rewrite rules to apply, with the files they include; "
                       "may be repeated (the rules are used in flag order)")
    _rule_options(
        query,
        dedupe_help="keep alternatives that repeat the clause's terms or an "
        "earlier alternative",
        json_help="one JSON object a query: text, and clauses with occur, "
        "quoted, text, terms and alternatives (terms, kind); with --explain "
        "also analyzed_terms, steps (before, after, rule), end, passes, "
        "cycle_length and each alternative's rule (rule_index, source, match, "
        "rewrite, kind)")
    query.add_argument("--spans", action="store_true",
                       help="the span mode: rules match runs of words and parts "
                       "of phrases; positions, slop (\"a b\"~N) and prefixes "
                       "(word*); with --json each clause also has increments, "
                       "words ([first, last]), bytes ([start, end) in the "
                       "query's UTF-8), slop and prefix where they apply, and "
                       "with --explain span_rule and rewrites (words, before, "
                       "after, steps, end, passes, cycle_length)")
    query.add_argument("--explain", action="store_true",
                       help="show why each clause came out as it did: every "
                       "canonical step and alternative with its rule's place "
                       "and text")
    query.set_defaults(run=over_texts(_query))

    check_rules = commands.add_parser(
        "check-rules", parents=[analyzer],
        help="report the problems of rule files (exit status 1 on errors)",
        description=_CHECK_RULES_DESCRIPTION, epilog=_CHECK_RULES_EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    check_rules.add_argument("files", nargs="+", metavar="FILE",
                             help="rule files, each checked on its own")
    check_rules.add_argument("--strict", action="store_true",
                             help="warnings fail the check too (exit status 1)")
    _rule_options(
        check_rules,
        dedupe_help="check for a query analyzer that keeps repeated "
        "alternatives (as query --no-dedupe)",
        json_help="one JSON object a file: file, rules (rule_index, source "
        "(file, line, column), match, rewrite, kind, analyzed_match_terms, "
        "analyzed_rewrite_terms) and issues (severity, code, rule_indices, "
        "message); file, error and, when a statement is at fault, its source "
        "for a file that cannot be loaded")
    check_rules.set_defaults(run=_check_rules)
