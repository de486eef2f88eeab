"""What the command line's commands share: errors, reading texts and word
lists, the input and analyzer options and the analyzer they describe."""

from __future__ import annotations

import argparse
import dataclasses
import sys
import unicodedata
from collections.abc import Callable, Iterable, Iterator
from typing import BinaryIO, NoReturn, TextIO

from _kestrune import EnglishAnalyzer

from kestrune._ext import Pipeline

from kestrune.descriptions import AnalyzerSpec
from kestrune.pipeline import PipelineSpec, read_stem_overrides

PROG = "kestrune"


class UsageError(Exception):
    """A bad flag, a bad combination of flags or an unreadable file."""


class Parser(argparse.ArgumentParser):
    # argparse would print the whole usage text and exit; a one-line message
    # from main() is enough.
    def error(self, message: str) -> NoReturn:
        unknown = message.removeprefix("unrecognized arguments: ")
        if unknown != message and any(arg.startswith("-") for arg in unknown.split()):
            message += ("; a query or text that starts with '-' goes after '--', "
                        f"as in: {PROG} query -- -cheap hotels")
        raise UsageError(f"{message} (see '{self.prog} --help')")


# Input ---------------------------------------------------------------------


def from_argv(text: str) -> str:
    # Arguments that were not valid UTF-8 carry lone surrogates, which cannot
    # be encoded; the bad bytes become U+FFFD, as the analyzer would make them.
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        text = text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return text


def read_lines(stream: BinaryIO, name: str, flush: TextIO | None = None) -> Iterator[str]:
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
        end = len(raw)
        if raw.endswith(b"\n"):
            end -= 2 if raw.endswith(b"\r\n") else 1
        # Decoded in place (a long line's bytes are not copied) and let go of
        # before the text is handed on.
        text = str(memoryview(raw)[:end], "utf-8", "replace")
        del raw
        yield text


def texts_of(args: argparse.Namespace) -> Iterator[str]:
    # Opens the input at once, so that an unreadable file is reported before
    # anything is written; the lines are read only as they are consumed.
    if args.texts:
        if args.input is not None:
            raise UsageError("give texts as arguments or with --input, not both")
        return (from_argv(text) for text in args.texts)
    if args.input is None or args.input == "-":
        if sys.stdin is None:
            return iter(())
        return read_lines(sys.stdin.buffer, "standard input", flush=sys.stdout)
    try:
        stream = open(args.input, "rb")
    except OSError as e:
        raise UsageError(f"cannot read {args.input}: {e.strerror or e}") from None
    return closing_lines(stream, args.input)


def closing_lines(stream: BinaryIO, name: str) -> Iterator[str]:
    with stream:
        yield from read_lines(stream, name)


def read_words(path: str) -> set[str]:
    try:
        with open(path, encoding="utf-8") as f:
            return {word for word in (line.strip() for line in f) if word}
    except OSError as e:
        raise UsageError(f"cannot read {path}: {e.strerror or e}") from None
    except UnicodeDecodeError:
        raise UsageError(f"cannot read {path}: not UTF-8 text") from None


# Options -------------------------------------------------------------------


def _pipeline_flags(args: argparse.Namespace) -> bool:
    return bool(args.pipeline or args.stemmer or args.keep_original or args.stem_overrides
                or args.min_length is not None or args.max_length is not None
                or args.edge_ngrams or args.token_classes is not None)


def analysis_spec(args: argparse.Namespace) -> AnalyzerSpec | PipelineSpec:
    """The English analyzer the flags describe, or the pipeline when any
    pipeline flag is given."""
    english = english_spec(args)
    if not _pipeline_flags(args):
        return english
    try:
        if args.pipeline:
            if english != AnalyzerSpec():
                raise UsageError("give --pipeline or the English analyzer's flags, not both")
            desc = PipelineSpec.load(args.pipeline)
        else:
            desc = PipelineSpec.english(english)
        stem: dict[str, object] = {}
        if args.stemmer:
            stem["stemmer"] = args.stemmer
        if args.keep_original:
            stem["keep_original"] = True
        if args.stem_overrides:
            stem["overrides"] = read_stem_overrides(args.stem_overrides)
        if stem:
            desc = desc.replace_filter("stem", **stem)
        if args.min_length is not None or args.max_length is not None:
            desc = desc.with_filter("length", min=args.min_length or 0,
                                    max=2**64 - 1 if args.max_length is None else args.max_length)
        if args.token_classes is not None:
            desc = dataclasses.replace(desc, token_classes=args.token_classes)
        if args.edge_ngrams:
            low, _, high = args.edge_ngrams.partition(":")
            try:
                grams = (int(low), int(high or low))
            except ValueError:
                raise UsageError(f"--edge-ngrams takes MIN:MAX, got {args.edge_ngrams!r}") from None
            desc = desc.with_filter("edge_ngrams", min=grams[0], max=grams[1])
        desc.get()  # reports an unknown stemmer now
    except OSError as e:
        raise UsageError(f"cannot read {e.filename}: {e.strerror or e}") from None
    except (ValueError, TypeError) as e:
        raise UsageError(str(e)) from None
    return desc


def english_spec(args: argparse.Namespace) -> AnalyzerSpec:
    return AnalyzerSpec(
        unicode_normalization=not args.no_unicode_normalization,
        lowercase=not args.no_lowercase,
        english_possessive=not args.no_possessive,
        stop_filter=not args.no_stop_filter,
        stemming=not args.no_stemming,
        ascii_folding=args.ascii_folding,
        use_default_stop_words=args.stop_words is None,
        stop_words=() if args.stop_words is None else read_words(args.stop_words),
        stem_exclusion_set=() if args.keep is None else read_words(args.keep),
    )


def analyzer_of(args: argparse.Namespace) -> EnglishAnalyzer | Pipeline:
    return analysis_spec(args).create()


def positive_int(value: str) -> int:
    try:
        number = int(value)
    except ValueError:
        number = 0
    if number < 1:
        raise argparse.ArgumentTypeError(f"expected a whole number of at least 1, got {value!r}")
    return number


def non_negative_int(value: str) -> int:
    try:
        number = int(value)
    except ValueError:
        number = -1
    if number < 0:
        raise argparse.ArgumentTypeError(f"expected a whole number, got {value!r}")
    return number


def input_options(metavar: str = "TEXT", what: str = "text", whats: str = "texts") -> Parser:
    common = Parser(add_help=False)
    source = common.add_argument_group("input")
    source.add_argument(
        "texts", nargs="*", metavar=metavar,
        help=f"{whats} to process; without any, every line of --input or of "
        f"standard input is one {what}")
    source.add_argument(
        "-i", "--input", metavar="FILE",
        help=f"read {whats} from FILE, one a line ('-' for standard input)")
    return common


def analyzer_options() -> Parser:
    common = Parser(add_help=False)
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
    pipeline = common.add_argument_group(
        "pipeline", "any of these runs a pipeline: the English analyzer's steps (or "
        "--pipeline's) with these changes")
    pipeline.add_argument("--pipeline", metavar="FILE",
                          help="the pipeline described in FILE (.toml or .json)")
    pipeline.add_argument("--stemmer", metavar="NAME",
                          help="porter (the default), porter2, snowball:LANG or none")
    pipeline.add_argument("--keep-original", action="store_true",
                          help="also keep each stemmed word unstemmed, at the same position")
    pipeline.add_argument("--stem-overrides", metavar="FILE",
                          help="'word => stem' lines applied before the stemmer")
    pipeline.add_argument("--min-length", metavar="N", type=non_negative_int,
                          help="drop terms of fewer than N characters")
    pipeline.add_argument("--max-length", metavar="N", type=non_negative_int,
                          help="drop terms of more than N characters")
    pipeline.add_argument("--edge-ngrams", metavar="MIN:MAX",
                          help="replace each term by its prefixes of MIN to MAX characters")
    pipeline.add_argument("--token-classes", metavar="LIST",
                          help="keep these whole, one token each: a comma-separated list "
                          "of url, email, mention, hashtag, emoji")
    return common


def over_texts(command: Callable[[argparse.Namespace, Iterable[str], TextIO], None]
                ) -> Callable[[argparse.Namespace, TextIO], int]:
    # Opens the input before the command starts, so that an unreadable file
    # is reported before anything is written.
    def run(args: argparse.Namespace, out: TextIO) -> int:
        command(args, texts_of(args), out)
        return 0

    return run


# What a line of output may show of a text from a file, in characters.
SHOWN = 160


def shortened(text: str, limit: int = SHOWN) -> str:
    """text, cut to limit characters with an ellipsis when longer."""
    return text if len(text) <= limit else text[: limit - 1] + "\u2026"


def printable(text: str, limit: int = SHOWN) -> str:
    """text for a terminal: control characters escaped (a binary file
    given by mistake must not drive the terminal), cut to limit characters
    with an ellipsis."""
    if any(unicodedata.category(c) == "Cc" for c in text):
        text = "".join(
            c.encode("unicode_escape").decode("ascii") if unicodedata.category(c) == "Cc" else c
            for c in text
        )
    return shortened(text, limit)


def error(message: str) -> None:
    print(f"{PROG}: error: {message}", file=sys.stderr)


