"""The command-line commands for rule files: query and check-rules.

    kestrune query --rules travel.rules '+nyc "big apple" -cheap hotels'
    kestrune query --rules travel.rules --json < queries.txt
    kestrune check-rules travel.rules more.rules       # issues, then a summary

kestrune.cli registers them with add_commands; everything they share with
the analysis commands (input, analyzer options, errors) comes from there.
"""

from __future__ import annotations

import argparse
import json
from collections.abc import Iterable
from typing import Any, TextIO

from _kestrune import EnglishAnalyzer
from _kestrune.query import (
    AnalyzedClause,
    AnalyzedQuery,
    ClauseOccur,
    QueryAnalysisOptions,
    QueryAnalyzer,
    RewriteDefinition,
    RewriteKind,
    RewriteLoader,
    RewriteValidationIssue,
    RewriteValidationResult,
    RewriteValidationSeverity,
    RewriteValidator,
    ValidatedRewrite,
)

from kestrune.cli import (
    UsageError,
    _analyzer,
    _error,
    _from_argv,
    _input_options,
    _over_texts,
)


class RuleFileError(Exception):
    """A rule file (or a file it includes) that cannot be loaded."""

    def __init__(self, path: str, message: str) -> None:
        super().__init__(f"{path}: {message}")
        self.path = path
        self.message = message


# Rules ---------------------------------------------------------------------

_OPERATORS = {
    RewriteKind.CANONICAL: "->",
    RewriteKind.EQUIVALENT: "=>",
    RewriteKind.EXPANSION: "~>",
}


def _load_rules(path: str) -> list[RewriteDefinition]:
    """The rules of the file at path, its includes spliced in."""
    if _from_argv(path) != path:
        raise RuleFileError(_from_argv(path), "the file name is not UTF-8")
    try:
        return RewriteLoader().load_file(path)
    except (ValueError, RuntimeError) as e:
        # The loader's messages name no file for bad statements, and the file
        # at fault may be an included one: say which argument led there.
        raise RuleFileError(path, str(e)) from None


def _query_options(args: argparse.Namespace, rules: list[RewriteDefinition]) -> QueryAnalysisOptions:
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
    return json.dumps(text, ensure_ascii=False)


# query ---------------------------------------------------------------------

_PREFIXES = {ClauseOccur.MUST: "+", ClauseOccur.MUST_NOT: "-"}


def _clause_form(clause: AnalyzedClause) -> str:
    text = f'"{clause.text}"' if clause.quoted else clause.text
    return _PREFIXES.get(clause.occur, "") + text


def _column(cells: Iterable[str], limit: int) -> int:
    # Wide enough for every cell up to limit; longer cells push the rest of
    # their line to the right rather than widening every line.
    return min(max((len(cell) for cell in cells), default=0), limit)


def _write_query(analyzed: AnalyzedQuery, analyzer: EnglishAnalyzer, out: TextIO) -> None:
    out.write(f"query: {analyzed.text}\n" if analyzed.text else "query:\n")
    if not analyzed.clauses:
        out.write("  (no clauses)\n")
        return
    rows = []
    for clause in analyzed.clauses:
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
        rows.append((_clause_form(clause), terms, alternatives))
    form_width = _column((row[0] for row in rows), 24)
    terms_width = _column((row[1] for row in rows), 40)
    for form, terms, alternatives in rows:
        line = f"  {form:<{form_width}}  {terms:<{terms_width}}  {alternatives}"
        out.write(line.rstrip() + "\n")


def _query_record(analyzed: AnalyzedQuery) -> dict[str, Any]:
    return {
        "text": analyzed.text,
        "clauses": [
            {
                "occur": clause.occur.name,
                "quoted": clause.quoted,
                "text": clause.text,
                "terms": clause.terms,
                "alternatives": [
                    {"terms": alternative.terms, "kind": alternative.kind.name}
                    for alternative in clause.alternatives
                ],
            }
            for clause in analyzed.clauses
        ],
    }


def _query(args: argparse.Namespace, texts: Iterable[str], out: TextIO) -> None:
    analyzer = _analyzer(args)
    rules: list[RewriteDefinition] = []
    for path in args.rules:
        try:
            rules += _load_rules(path)
        except RuleFileError as e:
            raise UsageError(str(e)) from None
    query_analyzer = QueryAnalyzer(analyzer, _query_options(args, rules))
    for number, text in enumerate(texts, 1):
        analyzed = query_analyzer.analyze(text)
        if args.json:
            out.write(json.dumps(_query_record(analyzed), ensure_ascii=False) + "\n")
        else:
            if number > 1:
                out.write("\n")
            _write_query(analyzed, analyzer, out)


# check-rules ---------------------------------------------------------------


def _plural(count: int, noun: str) -> str:
    return f"{count} {noun}" if count == 1 else f"{count} {noun}s"


def _write_issues(path: str, result: RewriteValidationResult, out: TextIO) -> None:
    rewrites = result.rewrites
    errors = warnings = 0
    for issue in result.issues:
        severity = issue.severity.name.lower()
        if issue.severity == RewriteValidationSeverity.ERROR:
            errors += 1
        else:
            warnings += 1
        first = issue.rule_indices[0] if issue.rule_indices else 0
        out.write(f"{path}: rule {first}: {severity} {issue.code.name}: {issue.message}\n")
        for index in issue.rule_indices:
            rewrite = rewrites[index]
            out.write(
                f"    rule {index}: {_source_form(rewrite.definition)} analyzes to "
                f"{_bracketed(rewrite.analyzed_match_terms)} -> "
                f"{_bracketed(rewrite.analyzed_rewrite_terms)}\n"
            )
    out.write(
        f"{path}: {_plural(len(rewrites), 'rule')}, {_plural(errors, 'error')}, "
        f"{_plural(warnings, 'warning')}\n"
    )


def _rule_record(rewrite: ValidatedRewrite) -> dict[str, Any]:
    return {
        "rule_index": rewrite.rule_index,
        "match": rewrite.definition.match,
        "rewrite": rewrite.definition.rewrite,
        "kind": rewrite.definition.kind.name,
        "analyzed_match_terms": rewrite.analyzed_match_terms,
        "analyzed_rewrite_terms": rewrite.analyzed_rewrite_terms,
    }


def _issue_record(issue: RewriteValidationIssue) -> dict[str, Any]:
    return {
        "severity": issue.severity.name,
        "code": issue.code.name,
        "rule_indices": issue.rule_indices,
        "message": issue.message,
    }


def _check_rules(args: argparse.Namespace, out: TextIO) -> int:
    validator = RewriteValidator(_analyzer(args))
    load_failed = failed = False
    for path in args.files:
        try:
            rules = _load_rules(path)
        except RuleFileError as e:
            load_failed = True
            if args.json:
                record: dict[str, Any] = {"file": e.path, "error": e.message}
                out.write(json.dumps(record, ensure_ascii=False) + "\n")
            out.flush()  # keeps the report in order on a terminal
            _error(str(e))
            continue
        result = validator.validate(_query_options(args, rules))
        if result.has_errors() or (args.strict and result.has_warnings()):
            failed = True
        if args.json:
            record = {
                "file": path,
                "rules": [_rule_record(rewrite) for rewrite in result.rewrites],
                "issues": [_issue_record(issue) for issue in result.issues],
            }
            out.write(json.dumps(record, ensure_ascii=False) + "\n")
        else:
            _write_issues(path, result, out)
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
them) and its alternatives with their kinds."""

_QUERY_EPILOG = """\
A query that begins with '-' must follow '--': kestrune query -- -cheap
A rule file that cannot be loaded ends the command with status 2."""

_CHECK_RULES_DESCRIPTION = """\
Load each rule file (with its includes), analyse every rule as the query
command would and report the rules that can never fire, do nothing, conflict,
form cycles, shadow or duplicate one another. Rules are numbered from 0 in
the loaded order, includes spliced in.

Each issue prints one line, FILE: rule N: error|warning CODE: message, then
one indented line for every rule concerned, with its text and analysed terms.
A summary line per file follows its issues."""

_CHECK_RULES_EPILOG = """\
exit status:
  0  no file has an error (with --strict: no error and no warning)
  1  some file has an error (with --strict: an error or a warning)
  2  a bad flag, or a rule file that cannot be loaded; its message goes to
     standard error and the other files are still checked"""


def add_commands(commands: Any, analyzer: argparse.ArgumentParser) -> None:
    """Adds query and check-rules to the subcommands of the kestrune parser;
    analyzer is the parent parser of the analyzer options."""
    query = commands.add_parser(
        "query", parents=[_input_options("QUERY", "query", "queries"), analyzer],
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
        "quoted, text, terms and alternatives (terms, kind)")
    query.set_defaults(run=_over_texts(_query))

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
        json_help="one JSON object a file: file, rules (rule_index, match, "
        "rewrite, kind, analyzed_match_terms, analyzed_rewrite_terms) and "
        "issues (severity, code, rule_indices, message); file and error for "
        "a file that cannot be loaded")
    check_rules.set_defaults(run=_check_rules)
