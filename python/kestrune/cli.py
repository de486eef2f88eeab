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
import json
import os
import stat
import sys
from collections.abc import Callable, Iterable, Iterator
from typing import Any, BinaryIO, NoReturn, TextIO

from _kestrune import EnglishAnalyzer, TermCharacterPolicy

from kestrune import explain
from kestrune.batch import CHUNK_TEXTS, default_jobs, map_texts
from kestrune.descriptions import AnalyzerSpec, TermExtractorSpec

PROG = "kestrune"

_POLICIES = {
    "any": TermCharacterPolicy.ANY,
    "alphabetic": TermCharacterPolicy.ALPHABETIC,
    "ascii-alphabetic": TermCharacterPolicy.ASCII_ALPHABETIC,
}


class UsageError(Exception):
    """A bad flag, a bad combination of flags or an unreadable file."""


class _Parser(argparse.ArgumentParser):
    # argparse would print the whole usage text and exit; a one-line message
    # from main() is enough.
    def error(self, message: str) -> NoReturn:
        raise UsageError(f"{message} (see '{self.prog} --help')")


# Input ---------------------------------------------------------------------


def _from_argv(text: str) -> str:
    # Arguments that were not valid UTF-8 carry lone surrogates, which cannot
    # be encoded; the bad bytes become U+FFFD, as the analyzer would make them.
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        text = text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return text


def _lines(stream: BinaryIO, name: str, flush: TextIO | None = None) -> Iterator[str]:
    lines = iter(stream)
    while True:
        if flush is not None:
            # Whatever the last line produced goes out before waiting for the
            # next one, so a program at the other end of a pipe can talk to
            # this one line by line.
            flush.flush()
        try:
            raw = next(lines)
        except StopIteration:
            return
        except OSError as e:
            raise UsageError(f"cannot read {name}: {e.strerror or e}") from None
        if raw.endswith(b"\n"):
            raw = raw[:-1]
            if raw.endswith(b"\r"):
                raw = raw[:-1]
        yield raw.decode("utf-8", "replace")


def _texts(args: argparse.Namespace) -> Iterator[str]:
    # Opens the input at once, so that an unreadable file is reported before
    # anything is written; the lines are read only as they are consumed.
    if args.texts:
        if args.input is not None:
            raise UsageError("give texts as arguments or with --input, not both")
        return (_from_argv(text) for text in args.texts)
    if args.input is None or args.input == "-":
        if sys.stdin is None:
            return iter(())
        return _lines(sys.stdin.buffer, "standard input", flush=sys.stdout)
    try:
        stream = open(args.input, "rb")
    except OSError as e:
        raise UsageError(f"cannot read {args.input}: {e.strerror or e}") from None
    return _closing_lines(stream, args.input)


def _closing_lines(stream: BinaryIO, name: str) -> Iterator[str]:
    with stream:
        yield from _lines(stream, name)


def _read_words(path: str) -> set[str]:
    try:
        with open(path, encoding="utf-8") as f:
            return {word for word in (line.strip() for line in f) if word}
    except OSError as e:
        raise UsageError(f"cannot read {path}: {e.strerror or e}") from None
    except UnicodeDecodeError:
        raise UsageError(f"cannot read {path}: not UTF-8 text") from None


# Commands ------------------------------------------------------------------


def _analyzer_spec(args: argparse.Namespace) -> AnalyzerSpec:
    return AnalyzerSpec(
        unicode_normalization=not args.no_unicode_normalization,
        lowercase=not args.no_lowercase,
        english_possessive=not args.no_possessive,
        stop_filter=not args.no_stop_filter,
        stemming=not args.no_stemming,
        ascii_folding=args.ascii_folding,
        use_default_stop_words=args.stop_words is None,
        stop_words=() if args.stop_words is None else _read_words(args.stop_words),
        stem_exclusion_set=() if args.keep is None else _read_words(args.keep),
    )


def _analyzer(args: argparse.Namespace) -> EnglishAnalyzer:
    return _analyzer_spec(args).create()


# The analysis commands format each text's output in one call of a picklable
# object, so that --jobs can run the whole of it in worker processes; the
# parent only writes the strings out, in input order.

_ROW = "{:<16} {:>6} {:>6} {:>8} {:>9} {:>7}\n"


class _TokenTable:
    def __init__(self, analyzer: AnalyzerSpec) -> None:
        self.analyzer = analyzer

    def __call__(self, numbered: tuple[int, str]) -> str:
        number, text = numbered
        rows = ["\n"] if number > 1 else []
        for token in self.analyzer.analyze(text):
            rows.append(explain.token_row(_ROW, token))
        return "".join(rows)


class _TokenRecords:
    def __init__(self, analyzer: AnalyzerSpec) -> None:
        self.analyzer = analyzer

    def __call__(self, numbered: tuple[int, str]) -> str:
        number, text = numbered
        return "".join(
            json.dumps({"input": number, **record}, ensure_ascii=False) + "\n"
            for record in self.analyzer.analyze_records(text)
        )


class _TermsLine:
    def __init__(self, analyzer: AnalyzerSpec, separator: str) -> None:
        self.analyzer = analyzer
        self.separator = separator

    def __call__(self, text: str) -> str:
        return self.analyzer.analyze_to_string(text, self.separator) + "\n"


class _ExtractedLine:
    def __init__(self, extractor: TermExtractorSpec, separator: str) -> None:
        self.extractor = extractor
        self.separator = separator

    def __call__(self, text: str) -> str:
        return self.extractor.extract_joined(text, self.separator) + "\n"


class _LinesOfBlock:
    """Runs a per-text call over a block of input lines in a worker process:
    the lines are split and decoded there exactly as _lines does it in one
    process, and their output comes back as one string."""

    def __init__(self, call: Callable[[Any], str], numbered: bool) -> None:
        self.call = call
        self.numbered = numbered

    def __call__(self, block: tuple[int, bytes]) -> str:
        number, data = block
        lines = data.split(b"\n")
        # A block ends with a line feed, except the input's last one, whose
        # last line keeps any carriage return, as it does in _lines.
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
            texts = _with_progress(args, _texts(args), _text_size)
            items = enumerate(texts, 1) if numbered else texts
        try:
            if header is not None:
                out.write(header(args))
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
    analyzer = _analyzer_spec(args)
    if args.explain:
        return explain.StageRecords(analyzer) if args.json else explain.StageTables(analyzer)
    return _TokenRecords(analyzer) if args.json else _TokenTable(analyzer)


def _analyze_header(args: argparse.Namespace) -> str:
    if args.json:
        return ""
    if args.explain:
        return explain.header()
    return _ROW.format("text", "start", "end", "position", "increment", "keyword")


def _terms(args: argparse.Namespace) -> Callable[[str], str]:
    return _TermsLine(_analyzer_spec(args), args.separator)


def _normalize(args: argparse.Namespace, texts: Iterable[str], out: TextIO) -> None:
    analyzer = _analyzer(args)
    for text in texts:
        out.write(analyzer.normalize(text) + "\n")


def _extract(args: argparse.Namespace) -> Callable[[str], str]:
    extractor = TermExtractorSpec(
        _analyzer_spec(args),
        min_term_length=args.min_term_length,
        keep_numeric_terms=not args.drop_numeric,
        character_policy=_POLICIES[args.character_policy],
    )
    return _ExtractedLine(extractor, args.separator)


# Parser --------------------------------------------------------------------


def _positive_int(value: str) -> int:
    try:
        number = int(value)
    except ValueError:
        number = 0
    if number < 1:
        raise argparse.ArgumentTypeError(f"expected a whole number of at least 1, got {value!r}")
    return number


def _version() -> str:
    try:
        from importlib.metadata import version

        return version("kestrune")
    except Exception:  # not installed as a distribution
        return "unknown"


def _input_options(metavar: str = "TEXT", what: str = "text", whats: str = "texts") -> _Parser:
    common = _Parser(add_help=False)
    source = common.add_argument_group("input")
    source.add_argument(
        "texts", nargs="*", metavar=metavar,
        help=f"{whats} to process; without any, every line of --input or of "
        f"standard input is one {what}")
    source.add_argument(
        "-i", "--input", metavar="FILE",
        help=f"read {whats} from FILE, one a line ('-' for standard input)")
    return common


def _analyzer_options() -> _Parser:
    common = _Parser(add_help=False)
    analysis = common.add_argument_group("analyzer")
    analysis.add_argument("--no-unicode-normalization", action="store_true",
                          help="do not NFKC-normalize token texts")
    analysis.add_argument("--no-lowercase", action="store_true",
                          help="keep the case of token texts")
    analysis.add_argument("--no-possessive", action="store_true",
                          help="keep a trailing possessive 's")
    analysis.add_argument("--no-stop-filter", action="store_true",
                          help="keep stop words")
    analysis.add_argument("--no-stemming", action="store_true",
                          help="do not stem")
    analysis.add_argument("--ascii-folding", action="store_true",
                          help="fold token texts to ASCII (café -> cafe)")
    analysis.add_argument("--stop-words", metavar="FILE",
                          help="stop words, one a line, in place of the default list")
    analysis.add_argument("--keep", metavar="FILE",
                          help="words, one a line, that are never stemmed")
    return common


def _non_negative_int(value: str) -> int:
    try:
        number = int(value)
    except ValueError:
        number = -1
    if number < 0:
        raise argparse.ArgumentTypeError(f"expected a whole number, got {value!r}")
    return number


def _jobs_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "-j", "--jobs", type=_non_negative_int, default=1, metavar="N",
        help="analyse on N processes (0: one per processor); the output is "
        "the same, in the same order, but comes a chunk of lines at a time "
        "(default: 1)")


def _separator_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("-s", "--separator", default=" ",
                        help="text between terms (default: one space)")


def _over_texts(command: Callable[[argparse.Namespace, Iterable[str], TextIO], None]
                ) -> Callable[[argparse.Namespace, TextIO], int]:
    # Opens the input before the command starts, so that an unreadable file
    # is reported before anything is written.
    def run(args: argparse.Namespace, out: TextIO) -> int:
        command(args, _texts(args), out)
        return 0

    return run


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog=PROG,
        description="English text analysis: tokens, terms, normalized text "
        "and extracted terms; query analysis and rule checking.")
    parser.add_argument("--version", action="version", version=f"%(prog)s {_version()}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    analyzer = _analyzer_options()
    common = [_input_options(), analyzer]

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
    normalize.set_defaults(run=_over_texts(_normalize))

    extract = commands.add_parser(
        "extract", parents=common,
        help="print the extracted terms of each text on one line")
    extract.add_argument("--min-term-length", type=_positive_int, default=1,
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


def _error(message: str) -> None:
    print(f"{PROG}: error: {message}", file=sys.stderr)


def main(argv: list[str] | None = None) -> int:
    """Runs the command line; returns the exit status."""
    try:
        args = build_parser().parse_args(argv)
        status: int = args.run(args, sys.stdout)
        sys.stdout.flush()
    except UsageError as e:
        _error(str(e))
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
        _error(str(e))
        return 1
    return status
