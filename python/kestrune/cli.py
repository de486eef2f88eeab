"""The kestrune command line.

    kestrune analyze "The quick brown fox's jumps"     # tokens as a table
    kestrune analyze --json < texts.txt                # one JSON object a token
    kestrune terms --no-stemming "Running dogs"        # running dog
    kestrune normalize "The Cat's ÉCOLE"               # the cat's école
    kestrune extract --min-term-length 3 --drop-numeric "Cats of 2024"

Texts are the positional arguments; without any, each line of --input FILE
(or of standard input) is one text, processed as soon as it is read.
Usage errors and unreadable files exit with status 2, failures of the
analysis with 1.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from collections.abc import Iterable, Iterator
from typing import BinaryIO, TextIO

from _kestrune import (
    EnglishAnalyzer,
    EnglishAnalyzerOptions,
    TermCharacterPolicy,
    TermExtractionOptions,
    TermExtractor,
)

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
    def error(self, message: str):  # type: ignore[override]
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


def _analyzer(args: argparse.Namespace) -> EnglishAnalyzer:
    options = EnglishAnalyzerOptions()
    options.unicode_normalization = not args.no_unicode_normalization
    options.lowercase = not args.no_lowercase
    options.english_possessive = not args.no_possessive
    options.stop_filter = not args.no_stop_filter
    options.stemming = not args.no_stemming
    options.ascii_folding = args.ascii_folding
    if args.stop_words is not None:
        options.use_default_stop_words = False
        options.stop_words = _read_words(args.stop_words)
    if args.keep is not None:
        options.stem_exclusion_set = _read_words(args.keep)
    return EnglishAnalyzer(options)


_ROW = "{:<16} {:>6} {:>6} {:>8} {:>9} {:>7}\n"


def _analyze(args: argparse.Namespace, texts: Iterable[str], out: TextIO) -> None:
    analyzer = _analyzer(args)
    if args.json:
        for number, text in enumerate(texts, 1):
            for token in analyzer.analyze(text):
                record = {
                    "input": number,
                    "text": token.text,
                    "start_offset": token.start_offset,
                    "end_offset": token.end_offset,
                    "position": token.position,
                    "position_increment": token.position_increment,
                    "keyword": token.keyword,
                }
                out.write(json.dumps(record, ensure_ascii=False) + "\n")
        return
    out.write(_ROW.format("text", "start", "end", "position", "increment", "keyword"))
    for number, text in enumerate(texts, 1):
        if number > 1:
            out.write("\n")
        for token in analyzer.analyze(text):
            out.write(
                _ROW.format(
                    token.text,
                    token.start_offset,
                    token.end_offset,
                    token.position,
                    token.position_increment,
                    "yes" if token.keyword else "no",
                )
            )


def _terms(args: argparse.Namespace, texts: Iterable[str], out: TextIO) -> None:
    analyzer = _analyzer(args)
    for text in texts:
        out.write(analyzer.analyze_to_string(text, args.separator) + "\n")


def _normalize(args: argparse.Namespace, texts: Iterable[str], out: TextIO) -> None:
    analyzer = _analyzer(args)
    for text in texts:
        out.write(analyzer.normalize(text) + "\n")


def _extract(args: argparse.Namespace, texts: Iterable[str], out: TextIO) -> None:
    options = TermExtractionOptions()
    options.min_term_length = args.min_term_length
    options.keep_numeric_terms = not args.drop_numeric
    options.character_policy = _POLICIES[args.character_policy]
    extractor = TermExtractor(_analyzer(args), options)
    for text in texts:
        out.write(extractor.extract_joined(text, args.separator) + "\n")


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


def _common_options() -> argparse.ArgumentParser:
    common = _Parser(add_help=False)
    source = common.add_argument_group("input")
    source.add_argument(
        "texts", nargs="*", metavar="TEXT",
        help="texts to process; without any, every line of --input or of "
        "standard input is one text")
    source.add_argument(
        "-i", "--input", metavar="FILE",
        help="read texts from FILE, one a line ('-' for standard input)")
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


def _separator_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("-s", "--separator", default=" ",
                        help="text between terms (default: one space)")


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog=PROG,
        description="English text analysis: tokens, terms, normalized text "
        "and extracted terms.")
    parser.add_argument("--version", action="version", version=f"%(prog)s {_version()}")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    common = [_common_options()]

    analyze = commands.add_parser(
        "analyze", parents=common, help="print the tokens of each text",
        description="Print the tokens of each text: text, UTF-16 offsets, "
        "position, position increment and keyword flag.")
    analyze.add_argument("--json", action="store_true",
                         help="one JSON object a token, with the 1-based "
                         "number of its text as 'input'")
    analyze.set_defaults(run=_analyze)

    terms = commands.add_parser(
        "terms", parents=common, help="print the terms of each text on one line")
    _separator_option(terms)
    terms.set_defaults(run=_terms)

    normalize = commands.add_parser(
        "normalize", parents=common,
        help="print each text normalized (no tokenizing, stop words or stemming)")
    normalize.set_defaults(run=_normalize)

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
    extract.set_defaults(run=_extract)
    return parser


def _error(message: str) -> None:
    print(f"{PROG}: error: {message}", file=sys.stderr)


def main(argv: list[str] | None = None) -> int:
    """Runs the command line; returns the exit status."""
    try:
        args = build_parser().parse_args(argv)
        args.run(args, _texts(args), sys.stdout)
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
    return 0
