"""The kestrune command line.

    kestrune analyze "The quick brown fox's jumps"     # tokens as a table
    kestrune analyze --json < texts.txt                # one JSON object a token
    kestrune terms --no-stemming "Running dogs"        # running dog
    kestrune normalize "The Cat's ÉCOLE"               # the cat's école
    kestrune extract --min-term-length 3 --drop-numeric "Cats of 2024"
    kestrune terms --jobs 2 --input big.txt > terms.txt  # on two processes
    kestrune query --rules travel.rules '+nyc "big apple" -cheap hotels'
    kestrune query --rules travel.rules --json < queries.txt
    kestrune query --rules travel.rules --explain 'nyc'  # which rule did what
    kestrune analyze --explain "The dogs"              # tokens after each stage
    kestrune check-rules travel.rules more.rules       # issues, then a summary
    kestrune serve --rules travel.rules                # HTTP API and studio page

Texts (and queries) are the positional arguments; without any, each line of
--input FILE (or of standard input) is one text, processed as soon as it is
read. With --jobs N (analyze, terms, extract) N processes share the work
and the output is the same, written a chunk of texts at a time. Usage errors
and unreadable files exit with status 2, failures of the analysis with 1.

check-rules reads no texts: its arguments are rule files. It exits with 1
when a file has an error (with --strict, also a warning), else with 0. A rule
file that cannot be loaded is reported on standard error and the remaining
files are still checked; the exit status is then 2. The query command stops
at once, with status 2, when one of its rule files cannot be loaded.
"""

from __future__ import annotations

import argparse
import importlib
import io
import json
import os
import re
import stat
import sys
from collections.abc import Callable, Iterable, Iterator
from typing import Any, BinaryIO, NoReturn, TextIO

from _kestrune import EnglishAnalyzer, TermCharacterPolicy

from kestrune import _ext, explain
from kestrune.batch import CHUNK_TEXTS, default_jobs, map_texts
from kestrune.cli_common import (
    PROG,
    Parser,
    UsageError,
    analyzer_of,
    analyzer_options,
    analysis_spec,
    error,
    input_options,
    non_negative_int,
    over_texts,
    positive_int,
    texts_of,
)
from kestrune.descriptions import AnalyzerSpec, TermExtractorSpec
from kestrune.pipeline import PipelineSpec

_POLICIES = {
    "any": TermCharacterPolicy.ANY,
    "alphabetic": TermCharacterPolicy.ALPHABETIC,
    "ascii-alphabetic": TermCharacterPolicy.ASCII_ALPHABETIC,
}


# Commands ------------------------------------------------------------------


# The analysis commands format each text's output in one call of a picklable
# object, so that --jobs can run the whole of it in worker processes; the
# parent only writes the strings out, in input order.

_ROW = "{:<16} {:>6} {:>6} {:>8} {:>9} {:>7}\n"


# A text longer than this, in characters, is analysed a piece at a time
# where that gives what the whole gives, so that its terms or normalized
# text never exist whole.
_PIECE = 1 << 20

# Where a text may be cut: after a space followed by a printable ASCII
# character. ICU's word rules always break there (only Extend, Format and
# ZWJ characters, none of them ASCII, attach to a space), and no step of
# normalization looks across it: NFKC composes nothing with a space, and
# the context of a final sigma or of a transliteration rule never reaches
# past one.
_CUT = re.compile(r" (?=[!-~])")


def text_pieces(text: str, size: int = _PIECE) -> Iterator[str]:
    """text in consecutive pieces of at least size characters (but the
    last), each ending where the analyzer and normalize may cut it."""
    start = 0
    while len(text) - start > size:
        cut = _CUT.search(text, start + size)
        if cut is None:
            break
        yield text[start:cut.end()]
        start = cut.end()
    yield text[start:]


class _Streamed:
    """A formatter of one text's output. In this process it writes the
    output a piece at a time (write), so that a long text's tokens and
    output never exist whole; called, as in worker processes, it returns the
    same output as one string."""

    def write(self, item: Any, out: TextIO) -> None:
        raise NotImplementedError

    def __call__(self, item: Any) -> str:
        buffer = io.StringIO()
        self.write(item, buffer)
        return buffer.getvalue()


class _Tokens(_Streamed):
    def __init__(self, analyzer: AnalyzerSpec | PipelineSpec, offsets: str = "utf16") -> None:
        self.analyzer = analyzer
        self.offsets = offsets

    def tokens(self, text: str, emit: Callable[[list[Any]], None]) -> None:
        """Hands emit the tokens of text as tuples: text, start, end,
        position, increment, keyword."""
        if self.offsets == "utf16":
            _ext.analyze_batches(self.analyzer.get(), text, emit)
        else:
            # Offsets in other units come from the whole text's records.
            emit([tuple(r.values()) for r in self.analyzer.analyze_records(text, offsets=self.offsets)])


class _TokenTable(_Tokens):

    def write(self, numbered: tuple[int, str], out: TextIO) -> None:
        number, text = numbered
        if number > 1:
            out.write("\n")

        def emit(batch: list[tuple[str, int, int, int, int, bool]]) -> None:
            out.write("".join(_ROW.format(*token[:5], "yes" if token[5] else "no")
                              for token in batch))

        self.tokens(text, emit)


class _TokenRecords(_Tokens):

    def write(self, numbered: tuple[int, str], out: TextIO) -> None:
        number, text = numbered

        # The keys of token_record, in its order.
        def emit(batch: list[tuple[str, int, int, int, int, bool]]) -> None:
            out.write("".join(
                json.dumps({"input": number, "text": term, "start_offset": start,
                            "end_offset": end, "position": position,
                            "position_increment": increment, "keyword": keyword},
                           ensure_ascii=False) + "\n"
                for term, start, end, position, increment, keyword in batch))

        self.tokens(text, emit)


def _write_joined(lists: Iterable[list[str]], separator: str, out: TextIO) -> None:
    # The lists' items joined by separator as one list's would be (an empty
    # term still gets its separators), then a line feed.
    first = True
    for items in lists:
        if items:
            if not first:
                out.write(separator)
            out.write(separator.join(items))
            first = False
    out.write("\n")


class _JoinedLine(_Streamed):
    """A text's terms, or extracted terms, joined on one line: joined(text,
    separator) gives the line of a text, listed(text) the list of a piece
    of a long one. Both are methods of a description, so this pickles."""

    def __init__(self, joined: Callable[[str, str], str], listed: Callable[[str], list[str]],
                 separator: str) -> None:
        self.joined = joined
        self.listed = listed
        self.separator = separator

    def write(self, text: str, out: TextIO) -> None:
        if len(text) <= _PIECE:
            out.write(self.joined(text, self.separator) + "\n")
        else:
            _write_joined(map(self.listed, text_pieces(text)), self.separator, out)


class _LinesOfBlock:
    """Runs a per-text call over a block of input lines in a worker process:
    the lines are split and decoded there exactly as lines does it in one
    process, and their output comes back as one string."""

    def __init__(self, call: Callable[[Any], str], numbered: bool) -> None:
        self.call = call
        self.numbered = numbered

    def __call__(self, block: tuple[int, bytes]) -> str:
        number, data = block
        lines = data.split(b"\n")
        # A block ends with a line feed, except the input's last one, whose
        # last line keeps any carriage return, as it does in lines.
        ended = len(lines) - 1
        if not lines[-1]:
            lines.pop()
        pieces = []
        for i, raw in enumerate(lines):
            if i < ended and raw.endswith(b"\r"):
                raw = raw[:-1]
            text = raw.decode("utf-8", "replace")
            pieces.append(self.call((number + i, text) if self.numbered else text))
        return "".join(pieces)


# Bytes a block of lines aims at: many lines, so the parent handles little
# more than bytes, and a small part of the input, so the workers share it.
_BLOCK = 1 << 17


def _blocks(stream: BinaryIO, name: str) -> Iterator[tuple[int, bytes]]:
    """Whole lines of the stream, a block at a time, each with the 1-based
    number of its first line."""
    number = 1
    parts: list[bytes] = []
    # read1 returns what one read gives, so a pipe is not waited on to fill
    # a whole block.
    read = getattr(stream, "read1", stream.read)
    while True:
        try:
            data = read(_BLOCK)
        except OSError as e:
            raise UsageError(f"cannot read {name}: {e.strerror or e}") from None
        if not data:
            if parts:
                yield number, b"".join(parts)
            return
        end = data.rfind(b"\n") + 1
        if end == 0:
            parts.append(data)  # a long line: wait for its end
            continue
        parts.append(data[:end])
        block = b"".join(parts)
        parts = [data[end:]] if end < len(data) else []
        yield number, block
        number += block.count(b"\n")


def _input_stream(args: argparse.Namespace) -> tuple[BinaryIO | None, str]:
    if args.input is None or args.input == "-":
        return (None if sys.stdin is None else sys.stdin.buffer), "standard input"
    try:
        return open(args.input, "rb"), args.input
    except OSError as e:
        raise UsageError(f"cannot read {args.input}: {e.strerror or e}") from None


def _input_size(args: argparse.Namespace) -> int | None:
    """The size of the input when it is a regular file, else None."""
    if args.texts:
        return None
    try:
        if args.input is None or args.input == "-":
            if sys.stdin is None:
                return None
            info = os.fstat(sys.stdin.fileno())
        else:
            info = os.stat(args.input)
    except (OSError, ValueError):
        return None
    return info.st_size if stat.S_ISREG(info.st_mode) else None


def _with_progress(args: argparse.Namespace, items: Iterable[Any], size_of: Callable[[Any], int]
                   ) -> Iterable[Any]:
    # A bar on standard error while a file is read, when someone watches it.
    size = _input_size(args)
    if size is None or sys.stderr is None or not sys.stderr.isatty():
        return items
    try:
        tqdm = importlib.import_module("tqdm")
    except ImportError:
        return items
    return _counted(args, items, size_of, tqdm.tqdm, size)


def _counted(args: argparse.Namespace, items: Iterable[Any], size_of: Callable[[Any], int],
             bar_class: Any, size: int) -> Iterator[Any]:
    # Counts the bytes of the input as it is read.
    # No monitor thread: worker processes are then forked from a process
    # that runs one thread.
    bar_class.monitor_interval = 0
    name = "standard input" if args.input in (None, "-") else os.path.basename(args.input)
    with bar_class(total=size, desc=name, unit="B", unit_scale=True, unit_divisor=1024,
                   file=sys.stderr, leave=False, dynamic_ncols=True) as bar:
        for item in items:
            bar.update(size_of(item))
            yield item


def _text_size(text: str) -> int:
    # The bytes of a line of well-formed input, with its line feed.
    return len(text.encode()) + 1


def _over_lines(make_call: Callable[[argparse.Namespace], Callable[[Any], str]],
                numbered: bool = False, header: Callable[[argparse.Namespace], str] | None = None
                ) -> Callable[[argparse.Namespace, TextIO], int]:
    """Runs an analysis command: call(text), or call((number, text)) when
    numbered, gives each text's output. With --jobs above 1 and input from a
    file or standard input, worker processes take blocks of lines, so this
    process only moves bytes; the output is the same either way."""

    def run(args: argparse.Namespace, out: TextIO) -> int:
        jobs = args.jobs or default_jobs()
        # The input opens first, so that an unreadable file is reported
        # before anything is written.
        items: Iterable[Any]
        if jobs > 1 and not args.texts:
            stream, name = _input_stream(args)
            call: Callable[[Any], str] = _LinesOfBlock(make_call(args), numbered)
            blocks = () if stream is None else _blocks(stream, name)
            items = _with_progress(args, blocks, lambda block: len(block[1]))
        else:
            stream = None
            call = make_call(args)
            texts = _with_progress(args, texts_of(args), _text_size)
            items = enumerate(texts, 1) if numbered else texts
        try:
            if header is not None:
                out.write(header(args))
            if jobs == 1 and isinstance(call, _Streamed):
                for item in items:
                    call.write(item, out)
                return 0
            pieces = map_texts(call, items, jobs=jobs, chunk_texts=1 if stream else CHUNK_TEXTS)
            try:
                for piece in pieces:
                    out.write(piece)
            finally:
                # Stops the workers, and the bar, before anything is reported.
                close = getattr(pieces, "close", None)
                if close is not None:
                    close()
        finally:
            if stream is not None and stream is not getattr(sys.stdin, "buffer", None):
                stream.close()
        return 0

    return run


def _analyze(args: argparse.Namespace) -> Callable[[tuple[int, str]], str]:
    analyzer = analysis_spec(args)
    if args.explain:
        if args.offsets != "utf16":
            raise UsageError("--offsets counts only the final tokens' offsets, not --explain's")
        return explain.StageRecords(analyzer) if args.json else explain.StageTables(analyzer)
    return (_TokenRecords if args.json else _TokenTable)(analyzer, args.offsets)


def _analyze_header(args: argparse.Namespace) -> str:
    if args.json:
        return ""
    if args.explain:
        return explain.header()
    return _ROW.format("text", "start", "end", "position", "increment", "keyword")


def _terms(args: argparse.Namespace) -> Callable[[str], str]:
    analyzer = analysis_spec(args)
    return _JoinedLine(analyzer.analyze_to_string, analyzer.analyze_terms, args.separator)


def _normalize(args: argparse.Namespace, texts: Iterable[str], out: TextIO) -> None:
    analyzer = analyzer_of(args)
    for text in texts:
        for piece in text_pieces(text):
            out.write(analyzer.normalize(piece))
        out.write("\n")


def _extract(args: argparse.Namespace) -> Callable[[str], str]:
    extractor = TermExtractorSpec(
        analysis_spec(args),
        min_term_length=args.min_term_length,
        keep_numeric_terms=not args.drop_numeric,
        character_policy=_POLICIES[args.character_policy],
    )
    return _JoinedLine(extractor.extract_joined, extractor.extract, args.separator)


# Parser --------------------------------------------------------------------


def _version() -> str:
    try:
        from importlib.metadata import version

        return version("kestrune")
    except Exception:  # not installed as a distribution
        return "unknown"


def _jobs_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "-j", "--jobs", type=non_negative_int, default=1, metavar="N",
        help="analyse on N processes (0: one per processor); the output is "
        "the same, in the same order, but comes a chunk of lines at a time "
        "(default: 1)")


def _separator_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("-s", "--separator", default=" ",
                        help="text between terms (default: one space)")


def build_parser() -> argparse.ArgumentParser:
    parser = Parser(
        prog=PROG,
        description="English text analysis: tokens, terms, normalized text "
        "and extracted terms; query analysis and rule checking.")
    parser.add_argument("--version", action="version", version=f"%(prog)s {_version()}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    analyzer = analyzer_options()
    common = [input_options(), analyzer]

    analyze = commands.add_parser(
        "analyze", parents=common, help="print the tokens of each text",
        description="Print the tokens of each text: text, UTF-16 offsets, "
        "position, position increment and keyword flag.")
    analyze.add_argument("--json", action="store_true",
                         help="one JSON object a token, with the 1-based "
                         "number of its text as 'input'")
    analyze.add_argument("--explain", action="store_true",
                         help="show the tokens after each stage of the analyzer "
                         "(tokenizer, normalization, stop words, keywords, "
                         "stemming, ASCII folding), with 'stage' in JSON")
    analyze.add_argument("--offsets", choices=("utf16", "code_point", "utf8"), default="utf16",
                         help="count offsets in UTF-16 code units (the default), code "
                         "points (indexes into a Python str) or bytes of the UTF-8 text")
    _jobs_option(analyze)
    analyze.set_defaults(run=_over_lines(_analyze, numbered=True, header=_analyze_header))

    terms = commands.add_parser(
        "terms", parents=common, help="print the terms of each text on one line")
    _separator_option(terms)
    _jobs_option(terms)
    terms.set_defaults(run=_over_lines(_terms))

    normalize = commands.add_parser(
        "normalize", parents=common,
        help="print each text normalized (no tokenizing, stop words or stemming)")
    normalize.set_defaults(run=over_texts(_normalize))

    extract = commands.add_parser(
        "extract", parents=common,
        help="print the extracted terms of each text on one line")
    extract.add_argument("--min-term-length", type=positive_int, default=1,
                         metavar="N", help="drop terms of fewer than N characters")
    extract.add_argument("--drop-numeric", action="store_true",
                         help="drop terms made only of digits")
    extract.add_argument("--character-policy", choices=list(_POLICIES), default="any",
                         help="characters a kept term may consist of (default: any)")
    _separator_option(extract)
    _jobs_option(extract)
    extract.set_defaults(run=_over_lines(_extract))

    # The commands for rule files live in a module of their own.
    from kestrune import rules_cli

    rules_cli.add_commands(commands, analyzer)
    from kestrune.serve import command as serve_command

    serve_command.add_command(commands, analyzer)
    return parser


def main(argv: list[str] | None = None) -> int:
    """Runs the command line; returns the exit status."""
    try:
        args = build_parser().parse_args(argv)
        status: int = args.run(args, sys.stdout)
        sys.stdout.flush()
    except UsageError as e:
        error(str(e))
        return 2
    except BrokenPipeError:
        # The reader went away (for example `| head`). Point standard output
        # at /dev/null so the flush at exit does not complain again.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 0
    except KeyboardInterrupt:
        return 130
    except (ValueError, RuntimeError, MemoryError) as e:
        error(str(e))
        return 1
    return status
