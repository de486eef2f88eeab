"""map_texts: the results of a plain loop, in input order, from worker
processes, reading its input only a few chunks ahead."""

import itertools
import multiprocessing
import random

import pytest

from kestrune import AnalyzerSpec, TermExtractorSpec, map_texts

WORDS = ["The", "running", "dogs", "café", "CRÈME", "of", "2024", "x86", "fox's", "ﬁne", "std:vector", "Ωmega"]


def _texts(count, seed=7):
    rng = random.Random(seed)
    return [" ".join(rng.choice(WORDS) for _ in range(rng.randrange(0, 12))) for _ in range(count)]


def _fail_on_boom(text):
    if text == "boom":
        raise ValueError("cannot analyse boom")
    return text.upper()


@pytest.mark.parametrize("method", ["fork", "forkserver", "spawn"])
def test_results_come_in_input_order_from_every_start_method(method):
    desc = AnalyzerSpec(ascii_folding=True)
    texts = _texts(700)
    got = list(
        map_texts(desc.analyze_terms, texts, jobs=2, chunk_texts=9,
                  mp_context=multiprocessing.get_context(method))
    )
    assert got == [desc.analyze_terms(text) for text in texts]


def test_chunks_close_at_a_character_count_too():
    desc = TermExtractorSpec(AnalyzerSpec(), min_term_length=3)
    texts = _texts(300, seed=3) + ["a very long text " * 1000] + _texts(300, seed=4)
    got = list(map_texts(desc.extract_joined, texts, jobs=3, chunk_characters=500))
    assert got == [desc.extract_joined(text) for text in texts]


def test_results_that_do_not_marshal_still_arrive():
    desc = AnalyzerSpec()
    texts = _texts(100)
    got = list(map_texts(_Wrapped(desc), texts, jobs=2, chunk_texts=10))
    assert [w.terms for w in got] == [desc.analyze_terms(text) for text in texts]


class _Wrapped:
    def __init__(self, desc):
        self.desc = desc

    def __call__(self, text):
        return _Terms(self.desc.analyze_terms(text))


class _Terms:
    def __init__(self, terms):
        self.terms = terms


def test_an_endless_input_is_read_only_a_few_chunks_ahead():
    read = itertools.count()

    def endless():
        for number in read:
            yield f"text number {number}"

    results = map_texts(str.upper, endless(), jobs=2, chunk_texts=50)
    assert list(itertools.islice(results, 1000)) == [f"TEXT NUMBER {n}" for n in range(1000)]
    # Four chunks in flight for two workers, and the one being filled.
    assert next(read) <= 1000 + 5 * 50
    results.close()


def test_a_failure_comes_after_the_results_before_it():
    texts = [f"t{i}" for i in range(25)] + ["boom"] + [f"u{i}" for i in range(100)]
    results = map_texts(_fail_on_boom, texts, jobs=2, chunk_texts=10)
    got = []
    with pytest.raises(ValueError, match="cannot analyse boom"):
        for result in results:
            got.append(result)
    assert got == [f"T{i}" for i in range(25)]


def test_small_inputs_and_one_job_run_here():
    # A lambda does not pickle, so these prove no worker was involved.
    assert list(map_texts(lambda t: t * 2, ["a", "b"], jobs=4)) == ["aa", "bb"]
    assert list(map_texts(lambda t: t * 2, [f"{i}" for i in range(5000)], jobs=1))[-1] == "49994999"
    assert list(map_texts(str.upper, [], jobs=2)) == []


@pytest.mark.parametrize("jobs", [0, -1, 1.5, True])
def test_jobs_must_be_a_positive_whole_number(jobs):
    with pytest.raises(ValueError, match="jobs"):
        map_texts(str.upper, ["a"], jobs=jobs)


@pytest.mark.parametrize("count", [5, 300])
def test_a_failing_input_comes_after_the_results_of_what_was_read(count):
    def failing():
        yield from (f"t{i}" for i in range(count))
        raise OSError("the disk went away")

    got = []
    with pytest.raises(OSError, match="the disk went away"):
        for result in map_texts(str.upper, failing(), jobs=2, chunk_texts=10):
            got.append(result)
    assert got == [f"T{i}" for i in range(count)]
