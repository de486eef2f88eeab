"""Objects whose constructor never ran (made by cls.__new__(cls) alone), for
every bound class of _kestrune, _kestrune.query, kestrune._ext and
kestrune._columns.

Such an object either cannot be made (TypeError from __new__) or raises
TypeError from every method call and field access, and wherever it is passed
as an argument, instead of crashing the interpreter or reading garbage.
"""

import pytest

import _kestrune as k
from _kestrune import query as q
from kestrune import _columns, _ext

UNINITIALIZED = "object is not initialized"


def _working(cls):
    """A properly constructed instance of each bound class."""
    analyzer = k.EnglishAnalyzer()
    makers = {
        k.Token: lambda: analyzer.analyze("word")[0],
        k.Analyzer: lambda: analyzer,
        k.EnglishAnalyzerOptions: k.EnglishAnalyzerOptions,
        k.EnglishAnalyzer: k.EnglishAnalyzer,
        k.TermExtractionOptions: k.TermExtractionOptions,
        k.TermExtractor: lambda: k.TermExtractor(analyzer),
        q.QueryParser: q.QueryParser,
        q.RewriteLoader: q.RewriteLoader,
        q.RewriteValidator: lambda: q.RewriteValidator(analyzer),
        q.QueryAnalyzer: lambda: q.QueryAnalyzer(analyzer),
        _ext.RewriteSource: lambda: _ext.parse_with_sources("a => b").sources[0],
        _ext.SourcedRewrites: lambda: _ext.parse_with_sources("a => b"),
        _ext.QueryTrace: lambda: _trace(analyzer),
        _ext.ClauseTrace: lambda: _trace(analyzer).clauses[0],
        _ext.CanonicalStep: lambda: _trace(analyzer).clauses[0].steps[0],
        _ext.AnalysisStage: lambda: _ext.explain_analysis(k.EnglishAnalyzerOptions(), "word")[0],
        _ext.SpanQueryAnalyzer: lambda: _spans(analyzer),
        _ext.SpanQuery: lambda: _spans(analyzer).analyze("car"),
        _ext.SpanClause: lambda: _spans(analyzer).analyze("car").clauses[0],
        _ext.SpanQueryTrace: lambda: _spans(analyzer).trace("car"),
        _ext.SpanClauseTrace: lambda: _spans(analyzer).trace("car").clauses[0],
        _ext.SpanRewrite: lambda: _spans(analyzer).trace("car").clauses[0].rewrites[0],
        _columns.Column: lambda: _columns.analyze_terms(analyzer, ["word"], 1),
        _ext.PipelineFilter: _ext.NormalizeFilter,
        _ext.StopFilter: lambda: _ext.StopFilter({"the"}),
        _ext.KeywordMarkerFilter: lambda: _ext.KeywordMarkerFilter({"the"}),
        _ext.LengthFilter: lambda: _ext.LengthFilter(1, 2),
        _ext.EdgeNGramFilter: lambda: _ext.EdgeNGramFilter(1, 2),
        _ext.Pipeline: lambda: _ext.Pipeline([_ext.NormalizeFilter()]),
    }
    return makers.get(cls, cls)()


def _trace(analyzer):
    rule = q.RewriteDefinition("car", "auto", q.CANONICAL)
    return _ext.trace(q.QueryAnalyzer(analyzer, q.QueryAnalysisOptions([rule])), "car")


def _spans(analyzer):
    rule = q.RewriteDefinition("car", "auto", q.CANONICAL)
    return _ext.SpanQueryAnalyzer(analyzer, q.QueryAnalysisOptions([rule]))


def _bound_classes():
    classes = []
    for module in (k, q, _ext, _columns):
        for value in vars(module).values():
            if (
                isinstance(value, type)
                and not hasattr(value, "__members__")
                and not issubclass(value, BaseException)
            ):
                classes.append(value)
    return classes


BOUND_CLASSES = _bound_classes()

# Arguments that every method of the bound classes accepts, in some
# combination; each method is called with the first that a working
# instance accepts.
_ARGUMENT_CHOICES = [
    (),
    ("two words",),
    ("two words", "|"),
    (q.ParsedQuery(),),
    ([q.RewriteDefinition("a", "b")],),
    ("/nonexistent/kestrune.rules",),
]


def _accepted_arguments(method, instance):
    for args in _ARGUMENT_CHOICES:
        try:
            method(instance, *args)
        except TypeError:
            continue
        except (ValueError, RuntimeError):
            pass  # converted, then failed in the core: still accepted
        return args
    raise AssertionError(f"no sample arguments fit {method!r}")


def _members(cls):
    for name, attr in vars(cls).items():
        if name.startswith("__") or name == "_pybind11_conduit_v1_":
            continue
        if isinstance(attr, staticmethod):
            continue  # no instance involved
        yield name, attr


def test_the_list_covers_every_bound_class():
    names = sorted(f"{c.__module__}.{c.__name__}" for c in BOUND_CLASSES)
    assert len(names) == 42, names


@pytest.mark.parametrize("cls", BOUND_CLASSES, ids=lambda c: c.__name__)
def test_every_method_and_field_raises_type_error(cls):
    try:
        blank = cls.__new__(cls)
    except TypeError:
        return
    working = _working(cls)
    checked = 0
    for name, attr in _members(cls):
        if isinstance(attr, property):
            with pytest.raises(TypeError, match=UNINITIALIZED):
                attr.fget(blank)
            if attr.fset is not None:
                with pytest.raises(TypeError, match=UNINITIALIZED):
                    attr.fset(blank, attr.fget(working))
        else:
            args = _accepted_arguments(attr, working)
            with pytest.raises(TypeError, match=UNINITIALIZED):
                attr(blank, *args)
        checked += 1
    # Analyzer and most pipeline filters have nothing of their own; their use
    # as an argument is tested below.
    assert checked > 0 or cls is k.Analyzer or issubclass(cls, _ext.PipelineFilter)
    # Nothing was allocated behind its back: it still refuses.
    for name, attr in _members(cls):
        if isinstance(attr, property):
            with pytest.raises(TypeError, match=UNINITIALIZED):
                attr.fget(blank)


def _blank(cls):
    return cls.__new__(cls)


# Every parameter of a bound class type, given a working instance or one
# made by __new__ alone (`make(cls)` gives one or the other).
_ARGUMENT_USES = {
    "EnglishAnalyzer(options)": lambda make: k.EnglishAnalyzer(make(k.EnglishAnalyzerOptions)),
    "TermExtractor(analyzer)": lambda make: k.TermExtractor(make(k.EnglishAnalyzer)),
    "TermExtractor(Analyzer)": lambda make: k.TermExtractor(make(k.Analyzer)),
    "TermExtractor(options)": lambda make: k.TermExtractor(k.EnglishAnalyzer(), make(k.TermExtractionOptions)),
    "RewriteValidator(analyzer)": lambda make: q.RewriteValidator(make(k.EnglishAnalyzer)),
    "QueryAnalyzer(analyzer)": lambda make: q.QueryAnalyzer(make(k.EnglishAnalyzer)),
    "QueryAnalyzer(options)": lambda make: q.QueryAnalyzer(k.EnglishAnalyzer(), make(q.QueryAnalysisOptions)),
    "QueryAnalyzer.analyze(query)": lambda make: q.QueryAnalyzer(k.EnglishAnalyzer()).analyze(make(q.ParsedQuery)),
    "validate(options)": lambda make: q.RewriteValidator(k.EnglishAnalyzer()).validate(make(q.QueryAnalysisOptions)),
    "validate([rule])": lambda make: q.RewriteValidator(k.EnglishAnalyzer()).validate([make(q.RewriteDefinition)]),
    "ParsedQuery(clauses)": lambda make: q.ParsedQuery(clauses=[make(q.ParsedClause)]),
    "QueryAnalysisOptions(rewrites)": lambda make: q.QueryAnalysisOptions(rewrites=[make(q.RewriteDefinition)]),
    "AnalyzedClause(alternatives)": lambda make: q.AnalyzedClause(alternatives=[make(q.AnalyzedAlternative)]),
    "AnalyzedQuery(clauses)": lambda make: q.AnalyzedQuery(clauses=[make(q.AnalyzedClause)]),
    "ValidatedRewrite(definition)": lambda make: q.ValidatedRewrite(definition=make(q.RewriteDefinition)),
    "ValidatedRewrite.definition =": lambda make: setattr(q.ValidatedRewrite(), "definition", make(q.RewriteDefinition)),
    "RewriteValidationResult.rewrites =": lambda make: setattr(
        q.RewriteValidationResult(), "rewrites", [make(q.ValidatedRewrite)]
    ),
    "RewriteValidationResult.issues =": lambda make: setattr(
        q.RewriteValidationResult(), "issues", [make(q.RewriteValidationIssue)]
    ),
    "_ext.trace(analyzer)": lambda make: _ext.trace(make(q.QueryAnalyzer), "car"),
    "_ext.trace(query)": lambda make: _ext.trace(q.QueryAnalyzer(k.EnglishAnalyzer()), make(q.ParsedQuery)),
    "_ext.explain_analysis(options)": lambda make: _ext.explain_analysis(make(k.EnglishAnalyzerOptions), "x"),
    "_ext.Pipeline(filters)": lambda make: _ext.Pipeline([make(_ext.NormalizeFilter)]),
    "_ext.Pipeline(stop filter)": lambda make: _ext.Pipeline([make(_ext.StopFilter)]),
    "_ext.Pipeline(length filter)": lambda make: _ext.Pipeline([make(_ext.LengthFilter)]),
    "TermExtractor(Pipeline)": lambda make: k.TermExtractor(make(_ext.Pipeline)),
    "SpanQueryAnalyzer(analyzer)": lambda make: _ext.SpanQueryAnalyzer(make(k.EnglishAnalyzer)),
    "SpanQueryAnalyzer(options)": lambda make: _ext.SpanQueryAnalyzer(
        k.EnglishAnalyzer(), make(q.QueryAnalysisOptions)
    ),
}


@pytest.mark.parametrize("use", _ARGUMENT_USES.values(), ids=_ARGUMENT_USES.keys())
def test_passing_one_as_an_argument_raises_type_error(use):
    use(_working)
    with pytest.raises(TypeError, match=UNINITIALIZED):
        use(_blank)


def test_init_after_new_gives_a_working_object():
    analyzer = k.EnglishAnalyzer.__new__(k.EnglishAnalyzer)
    analyzer.__init__()
    assert analyzer.analyze_terms("Jumping foxes") == ["jump", "fox"]
    options = q.QueryAnalysisOptions.__new__(q.QueryAnalysisOptions)
    options.__init__()
    assert options.rewrites == [] and options.deduplicate_alternatives is True


def test_python_subclass_instance_made_by_new_alone():
    class Sub(k.EnglishAnalyzer):
        pass

    with pytest.raises(TypeError, match=UNINITIALIZED):
        Sub.__new__(Sub).analyze("x")
    with pytest.raises(TypeError, match=UNINITIALIZED):
        k.TermExtractor(Sub.__new__(Sub))
