"""Running a call over many texts on several processes.

Every call into the compiled module holds the interpreter lock, so threads
add no speed; processes do. `map_texts` sends chunks of texts to worker
processes and yields the results in input order:

    >>> from kestrune import AnalyzerSpec, map_texts
    >>> desc = AnalyzerSpec()
    >>> list(map_texts(desc.analyze_terms, ["Running dogs", "The cats"], jobs=2))
    [['run', 'dog'], ['cat']]
"""

from __future__ import annotations

import collections
import marshal
import multiprocessing
import os
import signal
import sys
import threading
from collections.abc import Callable, Iterable, Iterator
from concurrent.futures import Future, ProcessPoolExecutor
from typing import Any, TypeVar

__all__ = ["map_texts"]

_Item = TypeVar("_Item")
_Result = TypeVar("_Result")

# A chunk closes at this many texts or this many characters, whichever comes
# first: large enough that sending it costs little next to analysing it,
# small enough to keep every worker busy and the memory in flight small.
CHUNK_TEXTS = 2048
CHUNK_CHARACTERS = 1 << 17

# The call each worker process runs, set once when the worker starts, so
# that a large description travels once per worker rather than per chunk.
_worker_call: Callable[[Any], Any] | None = None

_Chunk = Future[tuple["bytes | list[Any]", "BaseException | None"]]


def _start_worker(call: Callable[[Any], Any]) -> None:
    global _worker_call
    _worker_call = call
    # Ctrl-C reaches the whole process group; the parent decides what
    # happens, and the workers finish their chunk quietly.
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def _run_chunk(chunk: list[Any]) -> tuple[bytes | list[Any], BaseException | None]:
    # The results before a failing text come back with the failure, so the
    # caller sees exactly what a plain loop would have produced.
    call = _worker_call
    assert call is not None
    results: list[Any] = []
    error = None
    try:
        for item in chunk:
            results.append(call(item))
    except Exception as e:
        error = e
    # Terms and strings travel as marshal data, which the parent (the one
    # process every result passes through) reads twice as fast as a pickle.
    try:
        return marshal.dumps(results), error
    except ValueError:
        return results, error


def _size(item: object) -> int:
    if isinstance(item, (str, bytes, bytearray)):
        return len(item)
    if isinstance(item, tuple):
        return sum(_size(part) for part in item)
    if isinstance(item, list) or hasattr(item, "__arrow_c_array__") or hasattr(item, "__arrow_c_stream__"):
        return _BATCH
    return 1


# A batch of texts (a list, an Arrow array) makes a chunk of its own.
_BATCH = sys.maxsize


def _chunks(items: Iterable[_Item], texts: int, characters: int) -> Iterator[list[_Item]]:
    # When reading the input fails, the texts read before the failure still
    # make a chunk, and the failure follows it.
    chunk: list[_Item] = []
    size = 0
    try:
        for item in items:
            chunk.append(item)
            size += len(item) if isinstance(item, str) else _size(item)
            if len(chunk) >= texts or size >= characters:
                yield chunk
                chunk = []
                size = 0
    except Exception:
        if chunk:
            yield chunk
        raise
    if chunk:
        yield chunk


def default_jobs() -> int:
    """The number of processors this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _context() -> Any:
    # multiprocessing's default way of starting processes, except that a
    # process running other threads (a client library's, a progress bar's)
    # is not forked, as a fork can copy a lock another thread holds: the
    # fork server forks from a clean process instead.
    context: Any = multiprocessing.get_context()
    if context.get_start_method() == "fork" and threading.active_count() > 1:
        context = multiprocessing.get_context("forkserver")
    return context


def map_texts(
    call: Callable[[_Item], _Result],
    texts: Iterable[_Item],
    *,
    jobs: int | None = None,
    chunk_texts: int = CHUNK_TEXTS,
    chunk_characters: int = CHUNK_CHARACTERS,
    mp_context: Any = None,
) -> Iterator[_Result]:
    """Yields call(text) for every text, in the order of texts.

    With jobs above 1 the texts are sent, in chunks of up to chunk_texts
    texts or chunk_characters characters, to jobs worker processes (by
    default one per processor). call must pickle: a bound method of an
    `AnalyzerSpec`, `TermExtractorSpec` or `QueryAnalyzerSpec`, or a
    module-level function. It travels to each worker once, and builds its
    analyzer there once.

    An item may be a batch of texts (a list, or an Arrow array) for a
    call that takes many, such as `AnalyzerSpec.analyze_terms_arrow`; each
    batch travels as a chunk of its own, and Arrow results come back as
    their buffers, with no Python object per term on either side.

    texts is read as the results are consumed, a few chunks per worker
    ahead, so an endless iterable works in bounded memory. Input that fits
    in one chunk, and jobs=1, run in this process without starting any.

    A failing call raises its exception here after the results of the texts
    before it have been yielded, as a plain loop would. Leaving the loop
    early stops the workers. mp_context (a multiprocessing context) chooses
    how workers start; by default as multiprocessing starts them, except
    that a process running several threads uses the fork server rather than
    fork. Where workers are not forked, they import the main module again,
    so a script must start its work under ``if __name__ == "__main__":``.
    """
    if jobs is None:
        jobs = default_jobs()
    if isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1:
        raise ValueError(f"jobs must be a whole number of at least 1, got {jobs!r}")
    if chunk_texts < 1 or chunk_characters < 1:
        raise ValueError("chunk sizes must be at least 1")
    if jobs == 1:
        return (call(text) for text in texts)
    return _map_on_processes(call, texts, jobs, chunk_texts, chunk_characters, mp_context)


def _map_on_processes(
    call: Callable[[_Item], _Result],
    texts: Iterable[_Item],
    jobs: int,
    chunk_texts: int,
    chunk_characters: int,
    mp_context: Any,
) -> Iterator[_Result]:
    chunks = _chunks(texts, chunk_texts, chunk_characters)
    # A failure to read the input is raised once the results of the texts
    # read before it are out, as in a plain loop.
    input_error: Exception | None = None

    def next_chunk() -> list[_Item] | None:
        nonlocal input_error
        if input_error is not None:
            return None
        try:
            return next(chunks, None)
        except Exception as e:
            input_error = e
            return None

    first = next_chunk()
    second = None if first is None else next_chunk()
    if second is None:
        for text in first or ():
            yield call(text)
        if input_error is not None:
            raise input_error
        return
    assert first is not None

    executor = ProcessPoolExecutor(
        max_workers=jobs,
        mp_context=mp_context if mp_context is not None else _context(),
        initializer=_start_worker,
        initargs=(call,),
    )
    # Two chunks a worker in flight: one running, one waiting, so no worker
    # idles while the results of another are written out.
    window = 2 * jobs
    pending: collections.deque[_Chunk] = collections.deque()
    try:
        pending.append(executor.submit(_run_chunk, first))
        pending.append(executor.submit(_run_chunk, second))
        while (chunk := next_chunk()) is not None:
            while len(pending) >= window:
                yield from _results(pending.popleft())
            pending.append(executor.submit(_run_chunk, chunk))
        while pending:
            yield from _results(pending.popleft())
    finally:
        executor.shutdown(wait=not pending, cancel_futures=True)
    if input_error is not None:
        raise input_error


def _results(future: _Chunk) -> Iterator[Any]:
    results, error = future.result()
    yield from marshal.loads(results) if isinstance(results, bytes) else results
    if error is not None:
        raise error
