"""The query submodule's names, enumerations and value records."""

import copy
import gc
import operator
import pickle
import weakref

import pytest

from _kestrune import query
from _kestrune.query import (
    AnalyzedAlternative,
    AnalyzedClause,
    AnalyzedQuery,
    ClauseOccur,
    ParsedClause,
    ParsedQuery,
    QueryAnalysisOptions,
    RewriteDefinition,
    RewriteKind,
    RewriteValidationCode,
    RewriteValidationIssue,
    RewriteValidationResult,
    RewriteValidationSeverity,
    ValidatedRewrite,
)

ENUMS = {
    ClauseOccur: [("SHOULD", 0), ("MUST", 1), ("MUST_NOT", 2)],
    RewriteKind: [("CANONICAL", 0), ("EQUIVALENT", 1), ("EXPANSION", 2)],
    RewriteValidationSeverity: [("WARNING", 0), ("ERROR", 1)],
    RewriteValidationCode: [
        ("EMPTY_MATCH_TERMS", 0),
        ("EMPTY_REWRITE_TERMS", 1),
        ("NO_OP_CANONICAL_RULE", 2),
        ("CONFLICTING_CANONICAL_TARGET", 3),
        ("CANONICAL_CYCLE", 4),
        ("SHADOWED_CANONICAL_RULE", 5),
        ("DUPLICATE_ALTERNATIVE_RULE", 6),
        ("SHADOWED_ALTERNATIVE_RULE", 7),
    ],
}
ENUM_MEMBERS = [(enum, name, value) for enum, members in ENUMS.items() for name, value in members]


def test_names_in_registration_order():
    # Enumerations first (each followed by its exported members), then the
    # records, then the classes that take records in signatures and defaults.
    names = [n for n in vars(query) if not n.startswith("__")]
    expected = []
    for enum, members in ENUMS.items():
        expected += [enum.__name__] + [name for name, _ in members]
    expected += [
        "ParsedClause",
        "ParsedQuery",
        "RewriteDefinition",
        "QueryAnalysisOptions",
        "AnalyzedAlternative",
        "AnalyzedClause",
        "AnalyzedQuery",
        "ValidatedRewrite",
        "RewriteValidationIssue",
        "RewriteValidationResult",
        "QueryParser",
        "RewriteLoader",
        "RewriteValidator",
        "QueryAnalyzer",
    ]
    assert names == expected


# Enumerations -----------------------------------------------------------------


@pytest.mark.parametrize(
    "enum, name, value", ENUM_MEMBERS, ids=[f"{e.__name__}.{n}" for e, n, _ in ENUM_MEMBERS]
)
def test_enumeration_member(enum, name, value):
    member = getattr(enum, name)
    exported = getattr(query, name)
    assert type(exported) is enum and exported == member
    assert enum(value) == member and enum(value=value) == member
    assert (member.name, member.value, int(member), operator.index(member)) == (name, value, value, value)
    assert str(member) == f"{enum.__name__}.{name}"
    assert repr(member) == f"<{enum.__name__}.{name}: {value}>"
    assert hash(member) == hash(value)
    for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1):
        restored = pickle.loads(pickle.dumps(member, protocol))
        assert type(restored) is enum and restored == member


@pytest.mark.parametrize("enum", list(ENUMS), ids=lambda e: e.__name__)
def test_enumeration_members_mapping_doc_and_unknown_values(enum):
    names = [name for name, _ in ENUMS[enum]]
    members = enum.__members__
    assert list(members) == names
    assert all(members[n] == getattr(enum, n) for n in names)
    members.clear()  # a new dictionary on every read
    assert list(enum.__members__) == names
    assert enum.__doc__ == "Members:" + "".join(f"\n\n  {n}" for n in names)
    unknown = enum(len(names) + 5)
    assert (unknown.name, unknown.value) == ("???", len(names) + 5)
    assert all(unknown != getattr(enum, n) for n in names)


CROSS_PAIRS = [
    (a, b, value)
    for a in ENUMS
    for b in ENUMS
    if a is not b
    for value in {v for _, v in ENUMS[a]} & {v for _, v in ENUMS[b]}
]


@pytest.mark.parametrize(
    "left, right, value", CROSS_PAIRS, ids=[f"{a.__name__}-{b.__name__}-{v}" for a, b, v in CROSS_PAIRS]
)
def test_enumerations_compare_only_within_themselves(left, right, value):
    member = left(value)
    assert member == left(value)
    assert not member == right(value)
    assert member != right(value)
    assert not member == value
    assert member != value


def test_error_is_the_severity_not_the_code():
    assert type(query.ERROR) is RewriteValidationSeverity
    assert query.ERROR != 1
    assert query.ERROR != RewriteValidationCode.EMPTY_REWRITE_TERMS
    assert all(query.ERROR != code for code in RewriteValidationCode.__members__.values())


@pytest.mark.parametrize("operation", [operator.lt, operator.le, operator.add, operator.or_])
def test_enumerations_have_no_ordering_or_arithmetic(operation):
    with pytest.raises(TypeError):
        operation(query.SHOULD, query.MUST)


# Records ----------------------------------------------------------------------

CLAUSE = ParsedClause(ClauseOccur.MUST, "cats", True)
RULE = RewriteDefinition("car", "automobile", RewriteKind.CANONICAL)
ALTERNATIVE = AnalyzedAlternative(["auto"], RewriteKind.EXPANSION)
ANALYZED_CLAUSE = AnalyzedClause(ClauseOccur.MUST_NOT, "Cars", False, ["car"], [ALTERNATIVE])
VALIDATED = ValidatedRewrite(3, RULE, ["car"], ["automobil"])
ISSUE = RewriteValidationIssue(
    RewriteValidationSeverity.ERROR, RewriteValidationCode.CANONICAL_CYCLE, [1, 4], "canonical rewrites 1, 4 form a cycle"
)

# For every record with a full constructor: (field, default, another value).
RECORDS = {
    ParsedClause: [
        ("occur", ClauseOccur.SHOULD, ClauseOccur.MUST_NOT),
        ("text", "", "naïve text"),
        ("quoted", False, True),
    ],
    ParsedQuery: [("text", "", '+cats "big dogs"'), ("clauses", [], [CLAUSE, ParsedClause()])],
    RewriteDefinition: [
        ("match", "", "nyc"),
        ("rewrite", "", "new york"),
        # Not the first enumerator.
        ("kind", RewriteKind.EQUIVALENT, RewriteKind.CANONICAL),
    ],
    QueryAnalysisOptions: [("rewrites", [], [RULE, RewriteDefinition()]), ("deduplicate_alternatives", True, False)],
    AnalyzedAlternative: [("terms", [], ["big", "appl"]), ("kind", RewriteKind.EQUIVALENT, RewriteKind.EXPANSION)],
    AnalyzedClause: [
        ("occur", ClauseOccur.SHOULD, ClauseOccur.MUST),
        ("text", "", "Cars"),
        ("quoted", False, True),
        ("terms", [], ["car", ""]),
        ("alternatives", [], [ALTERNATIVE, AnalyzedAlternative()]),
    ],
    AnalyzedQuery: [("text", "", "-Cars"), ("clauses", [], [ANALYZED_CLAUSE])],
    ValidatedRewrite: [
        ("rule_index", 0, 2**64 - 1),
        ("definition", RewriteDefinition(), RULE),
        ("analyzed_match_terms", [], ["car"]),
        ("analyzed_rewrite_terms", [], ["automobil"]),
    ],
    RewriteValidationIssue: [
        ("severity", RewriteValidationSeverity.WARNING, RewriteValidationSeverity.ERROR),
        ("code", RewriteValidationCode.DUPLICATE_ALTERNATIVE_RULE, RewriteValidationCode.EMPTY_MATCH_TERMS),
        ("rule_indices", [], [0, 2**64 - 1]),
        ("message", "", "rule 0 analyzes to no match terms and can never trigger"),
    ],
}
RECORD_IDS = [cls.__name__ for cls in RECORDS]


@pytest.mark.parametrize("cls", list(RECORDS), ids=RECORD_IDS)
def test_record_constructors(cls, plain):
    fields = RECORDS[cls]
    defaults = [plain(default) for _, default, _ in fields]
    others = [plain(other) for _, _, other in fields]
    empty = cls()
    assert [plain(getattr(empty, f)) for f, _, _ in fields] == defaults
    # The full constructor has the same defaults, whichever field is named.
    for i, (name, _, other) in enumerate(fields):
        record = cls(**{name: other})
        assert [plain(getattr(record, f)) for f, _, _ in fields] == defaults[:i] + [others[i]] + defaults[i + 1 :]
    positional = cls(*[other for _, _, other in fields])
    assert [plain(getattr(positional, f)) for f, _, _ in fields] == others
    keywords = cls(**{f: other for f, _, other in fields})
    assert plain(keywords) == plain(positional)
    with pytest.raises(TypeError):
        cls(*[other for _, _, other in fields], None)
    with pytest.raises(TypeError):
        cls(no_such_field=1)


def test_result_has_only_the_empty_constructor(plain):
    result = RewriteValidationResult()
    assert plain(result) == ("RewriteValidationResult", [], [])
    with pytest.raises(TypeError):
        RewriteValidationResult([], [])
    with pytest.raises(TypeError):
        RewriteValidationResult(issues=[])


def test_parsed_clause_constructor_forms():
    clause = ParsedClause(query.MUST, "New York", True)
    assert (clause.occur, clause.text, clause.quoted) == (ClauseOccur.MUST, "New York", True)
    only_text = ParsedClause(text="cats")
    assert (only_text.occur, only_text.text, only_text.quoted) == (ClauseOccur.SHOULD, "cats", False)


def test_list_defaults_are_fresh_per_object():
    first, second = ParsedQuery(text="a"), ParsedQuery(text="b")
    first.clauses = [CLAUSE]
    assert second.clauses == [] and ParsedQuery(text="c").clauses == []
    one, two = RewriteValidationIssue(message="x"), RewriteValidationIssue(message="y")
    one.rule_indices = [5]
    assert two.rule_indices == []


# Every list field, with a value to append and one to assign.
LIST_FIELDS = [
    (ParsedQuery, "clauses", CLAUSE),
    (QueryAnalysisOptions, "rewrites", RULE),
    (AnalyzedAlternative, "terms", "auto"),
    (AnalyzedClause, "terms", "car"),
    (AnalyzedClause, "alternatives", ALTERNATIVE),
    (AnalyzedQuery, "clauses", ANALYZED_CLAUSE),
    (ValidatedRewrite, "analyzed_match_terms", "car"),
    (ValidatedRewrite, "analyzed_rewrite_terms", "automobil"),
    (RewriteValidationIssue, "rule_indices", 7),
    (RewriteValidationResult, "rewrites", VALIDATED),
    (RewriteValidationResult, "issues", ISSUE),
]
LIST_IDS = [f"{cls.__name__}.{name}" for cls, name, _ in LIST_FIELDS]


@pytest.mark.parametrize("cls, name, element", LIST_FIELDS, ids=LIST_IDS)
def test_list_fields_read_as_new_lists(plain, cls, name, element):
    record = cls()
    read = getattr(record, name)
    assert type(read) is list and read is not getattr(record, name)
    read.append(element)
    assert getattr(record, name) == []
    setattr(record, name, [element, element])
    assert plain(getattr(record, name)) == plain([element, element])
    # Any sequence or generator converts; the stored list is a copy.
    source = [element]
    setattr(record, name, (e for e in source))
    source.append(element)
    assert plain(getattr(record, name)) == plain([element])
    setattr(record, name, ())
    assert getattr(record, name) == []


# How to change an element read from a class-typed list field.
MUTATE = {
    ParsedClause: lambda e: setattr(e, "text", "changed"),
    RewriteDefinition: lambda e: setattr(e, "match", "changed"),
    AnalyzedAlternative: lambda e: setattr(e, "terms", ["changed"]),
    AnalyzedClause: lambda e: setattr(e, "text", "changed"),
    ValidatedRewrite: lambda e: setattr(e, "rule_index", 99),
    RewriteValidationIssue: lambda e: setattr(e, "message", "changed"),
}
RECORD_LIST_FIELDS = [(cls, name, element) for cls, name, element in LIST_FIELDS if type(element) in MUTATE]


@pytest.mark.parametrize(
    "cls, name, element", RECORD_LIST_FIELDS, ids=[f"{c.__name__}.{n}" for c, n, _ in RECORD_LIST_FIELDS]
)
def test_record_list_elements_are_independent_copies(plain, cls, name, element):
    record = cls()
    setattr(record, name, [element])
    before = plain(getattr(record, name))
    read = getattr(record, name)[0]
    MUTATE[type(read)](read)
    assert plain(getattr(record, name)) == before
    snapshot = plain(read)
    # The element stays valid after the list it came from is replaced and
    # the record is gone.
    setattr(record, name, [])
    del record
    gc.collect()
    for _ in range(200):
        ParsedQuery("x" * 64, [CLAUSE] * 8)
    assert plain(read) == snapshot


ENUM_FIELDS = [
    (ParsedClause, "occur", ClauseOccur.MUST_NOT),
    (RewriteDefinition, "kind", RewriteKind.EXPANSION),
    (AnalyzedAlternative, "kind", RewriteKind.CANONICAL),
    (AnalyzedClause, "occur", ClauseOccur.MUST),
    (RewriteValidationIssue, "severity", RewriteValidationSeverity.ERROR),
    (RewriteValidationIssue, "code", RewriteValidationCode.CANONICAL_CYCLE),
]


@pytest.mark.parametrize(
    "cls, name, other", ENUM_FIELDS, ids=[f"{c.__name__}.{n}" for c, n, _ in ENUM_FIELDS]
)
def test_enumeration_fields_read_as_new_instances(cls, name, other):
    record = cls()
    earlier = getattr(record, name)
    default = type(other)(earlier.value)
    assert getattr(record, name) is not earlier
    setattr(record, name, other)
    assert earlier == default and earlier != other
    assert getattr(record, name) == other


def test_definition_is_a_view_into_the_record():
    record = ValidatedRewrite(1, RewriteDefinition("car", "auto"))
    view = record.definition
    view.match = "cars"
    view.kind = RewriteKind.CANONICAL
    assert (record.definition.match, record.definition.kind) == ("cars", RewriteKind.CANONICAL)
    # Assignment copies into the member in place: the earlier view sees it,
    # and the assigned object stays separate.
    replacement = RewriteDefinition("nyc", "new york", RewriteKind.EXPANSION)
    record.definition = replacement
    assert (view.match, view.rewrite, view.kind) == ("nyc", "new york", RewriteKind.EXPANSION)
    replacement.match = "la"
    assert record.definition.match == "nyc"


def test_definition_view_keeps_the_record_alive(plain):
    record = ValidatedRewrite(2, RewriteDefinition("sofa", "couch"), ["sofa"], ["couch"])
    ref = weakref.ref(record)
    view = record.definition
    del record
    gc.collect()
    assert ref() is not None
    for _ in range(200):  # heap churn, so that a dangling view would show
        ValidatedRewrite(0, RewriteDefinition("x" * 64, "y" * 64))
    assert plain(view) == ("RewriteDefinition", "sofa", "couch", ("RewriteKind", "EQUIVALENT", 1))
    del view
    gc.collect()
    assert ref() is None


class Index:
    def __index__(self):
        return 7


def test_unsigned_fields_accept_integers():
    record = ValidatedRewrite(rule_index=Index())
    assert record.rule_index == 7
    record.rule_index = 2**64 - 1
    assert record.rule_index == 2**64 - 1
    issue = RewriteValidationIssue(rule_indices=[0, Index(), 2**64 - 1])
    assert issue.rule_indices == [0, 7, 2**64 - 1]


def test_bool_fields_take_none_as_false():
    assert ParsedClause(quoted=None).quoted is False
    options = QueryAnalysisOptions()
    options.deduplicate_alternatives = 0
    assert options.deduplicate_alternatives is False


# (record class, field, a rejected value)
REJECTED = [
    (ParsedClause, "occur", 1),
    (ParsedClause, "occur", RewriteKind.EQUIVALENT),
    (ParsedClause, "occur", None),
    (ParsedClause, "text", None),
    (ParsedClause, "text", 5),
    (ParsedClause, "quoted", "yes"),
    (ParsedQuery, "text", None),
    (ParsedQuery, "clauses", None),
    (ParsedQuery, "clauses", "ab"),
    (ParsedQuery, "clauses", [CLAUSE, "x"]),
    (ParsedQuery, "clauses", [RULE]),
    (RewriteDefinition, "kind", 0),
    (RewriteDefinition, "match", None),
    (QueryAnalysisOptions, "rewrites", [RULE, None]),
    (QueryAnalysisOptions, "rewrites", RULE),
    (AnalyzedAlternative, "terms", [1]),
    (AnalyzedAlternative, "terms", "abc"),
    (AnalyzedAlternative, "terms", None),
    (AnalyzedClause, "alternatives", [ANALYZED_CLAUSE]),
    (AnalyzedQuery, "clauses", [CLAUSE]),
    (ValidatedRewrite, "rule_index", -1),
    (ValidatedRewrite, "rule_index", 2**64),
    (ValidatedRewrite, "rule_index", 1.0),
    (ValidatedRewrite, "rule_index", None),
    (ValidatedRewrite, "definition", None),
    (ValidatedRewrite, "definition", CLAUSE),
    (ValidatedRewrite, "analyzed_match_terms", [None]),
    (RewriteValidationIssue, "severity", 1),
    (RewriteValidationIssue, "severity", RewriteValidationCode.EMPTY_REWRITE_TERMS),
    (RewriteValidationIssue, "code", RewriteValidationSeverity.ERROR),
    (RewriteValidationIssue, "rule_indices", [1, -1]),
    (RewriteValidationIssue, "rule_indices", [2**64]),
    (RewriteValidationIssue, "rule_indices", [1.0]),
    (RewriteValidationIssue, "message", None),
    (RewriteValidationResult, "rewrites", None),
    (RewriteValidationResult, "issues", [VALIDATED]),
]


SAMPLES = {(cls, name): other for cls, fields in RECORDS.items() for name, _, other in fields}
SAMPLES[RewriteValidationResult, "rewrites"] = [VALIDATED]
SAMPLES[RewriteValidationResult, "issues"] = [ISSUE]


@pytest.mark.parametrize(
    "cls, name, bad", REJECTED, ids=[f"{c.__name__}.{n}={b!r}" for c, n, b in REJECTED]
)
def test_rejected_values_leave_the_record_unchanged(plain, cls, name, bad):
    if cls is not RewriteValidationResult:
        with pytest.raises(TypeError):
            cls(**{name: bad})
    # Give the field a value other than its default, then fail to replace it.
    record = cls()
    setattr(record, name, SAMPLES[cls, name])
    before = plain(record)
    with pytest.raises(TypeError):
        setattr(record, name, bad)
    assert plain(record) == before


@pytest.mark.parametrize("cls", [*RECORDS, RewriteValidationResult], ids=[*RECORD_IDS, "RewriteValidationResult"])
def test_records_have_no_instance_dict_and_no_pickling(cls):
    record = cls()
    with pytest.raises(AttributeError):
        record.no_such_field = 1
    assert not hasattr(record, "__dict__")
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        with pytest.raises(TypeError):
            pickle.dumps(record, protocol)
    with pytest.raises(TypeError):
        copy.copy(record)
    with pytest.raises(TypeError):
        copy.deepcopy(record)


def test_records_compare_by_identity():
    assert ParsedClause() != ParsedClause()
    clause = ParsedClause()
    assert clause == clause and hash(clause) == hash(clause)


def test_has_errors_and_has_warnings_are_methods():
    result = RewriteValidationResult()
    assert result.has_errors() is False and result.has_warnings() is False
    assert callable(result.has_errors) and not isinstance(result.has_errors, bool)
    warning = RewriteValidationIssue()
    error = RewriteValidationIssue(severity=RewriteValidationSeverity.ERROR)
    for issues, expected in [
        ([warning], (False, True)),
        ([error], (True, False)),
        ([warning, error], (True, True)),
        ([], (False, False)),
    ]:
        result.issues = issues
        assert (result.has_errors(), result.has_warnings()) == expected
