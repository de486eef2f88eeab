// Copyright kestrune authors.
//
// The query submodule: query parsing, rewrite rules and their validation.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "fast_methods.h"
#include "kestrune/analyzer.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/query_parser.h"
#include "kestrune/query/rewrite_loader.h"
#include "kestrune/query/rewrite_validator.h"
#include "kestrune/query/types.h"

namespace py = pybind11;

namespace kestrune::python {
namespace {

using namespace kestrune::query;

// A record field read as a new Python value: str, int, bool and enumeration
// fields as copies, list fields as new lists of copies. For lists of records
// this is what keeps elements valid: a view into the stored vector would
// dangle once the field is assigned and the vector reallocated.
template <typename Record, typename T>
void def_copied_field(py::class_<Record>& cls, const char* name,
                      T Record::*member) {
  // The getter lambda has no declared return type, so it deduces T by value and Python gets the
  // copy. A trailing const T& would hand out a view into the record instead. The setter receives T
  // already converted from the Python value, so a list holding an element of the wrong type raises
  // TypeError before the field is touched.
  cls.def_property(
      name, [member](const Record& record) { return record.*member; },
      [member](Record& record, T value) { record.*member = std::move(value); });
}

// QueryAnalyzer.analyze(str) without pybind11's dispatch (fast_methods.h);
// a ParsedQuery, bytes or keywords go to the bound overloads.
PyObject* analyze_query(const QueryAnalyzer& analyzer, std::string_view text) {
  // FastTextMethod passes this pointer straight to the interpreter, so it must be a new reference.
  // release() gives up the reference py::cast made, which would otherwise be dropped on return.
  // Exceptions may leave here freely, since the calling wrapper turns them into Python errors.
  return py::cast(analyzer.analyze(text)).release().ptr();
}

// Binds one enumeration from a list of name and value pairs. E is given explicitly at each call,
// since the nested braces alone can't supply it.
template <typename E>
void def_enum(py::module_& m, const char* name,
              std::initializer_list<std::pair<const char*, E>> members) {
  py::enum_<E> e(m, name);
  for (const auto& [member, value] : members) e.value(member, value);
  // Copies each member onto the module as well, so SHOULD is reachable both as query.SHOULD and as
  // query.ClauseOccur.SHOULD. Member names must therefore differ across all enumerations bound
  // here, because a later one would silently replace an earlier one on the module.
  e.export_values();
}

}  // namespace

// Binds everything in the query submodule, in dependency order. pybind11 converts default
// arguments to Python objects while def runs, so an enumeration or record used as a default must
// already be bound, or the import fails. Analyzer comes from register_analyzers, which the module
// calls first.
void register_query(py::module_& m) {
  def_enum<ClauseOccur>(m, "ClauseOccur",
                        {{"SHOULD", ClauseOccur::SHOULD},
                         {"MUST", ClauseOccur::MUST},
                         {"MUST_NOT", ClauseOccur::MUST_NOT}});
  def_enum<RewriteKind>(m, "RewriteKind",
                        {{"CANONICAL", RewriteKind::CANONICAL},
                         {"EQUIVALENT", RewriteKind::EQUIVALENT},
                         {"EXPANSION", RewriteKind::EXPANSION}});
  def_enum<RewriteValidationSeverity>(
      m, "RewriteValidationSeverity",
      {{"WARNING", RewriteValidationSeverity::WARNING},
       {"ERROR", RewriteValidationSeverity::ERROR}});
  using Code = RewriteValidationCode;
  // Code only shortens the C++ side; Python sees the name given in the string.
  def_enum<Code>(
      m, "RewriteValidationCode",
      {{"EMPTY_MATCH_TERMS", Code::EMPTY_MATCH_TERMS},
       {"EMPTY_REWRITE_TERMS", Code::EMPTY_REWRITE_TERMS},
       {"NO_OP_CANONICAL_RULE", Code::NO_OP_CANONICAL_RULE},
       {"CONFLICTING_CANONICAL_TARGET", Code::CONFLICTING_CANONICAL_TARGET},
       {"CANONICAL_CYCLE", Code::CANONICAL_CYCLE},
       {"SHADOWED_CANONICAL_RULE", Code::SHADOWED_CANONICAL_RULE},
       {"DUPLICATE_ALTERNATIVE_RULE", Code::DUPLICATE_ALTERNATIVE_RULE},
       {"SHADOWED_ALTERNATIVE_RULE", Code::SHADOWED_ALTERNATIVE_RULE}});

  // Records: a parameterless constructor and one taking every field, by
  // keyword, with the record's own defaults. The default shown in
  // signatures is given as text where the object's repr would be an
  // address.
  py::class_<ParsedClause> parsed_clause_cls(m, "ParsedClause");
  // Overloads are tried in the order defined, so ParsedClause() takes the first and a call with
  // arguments falls through to the second. There occur is the first positional parameter, so text
  // alone has to be passed by keyword: ParsedClause(text="a").
  parsed_clause_cls.def(py::init<>())
      .def(py::init([](ClauseOccur occur, std::string text, bool quoted) {
             // The braces fill members by position, so this order must follow the struct's
             // declaration, here and in the other record factories.
             return ParsedClause{occur, std::move(text), quoted};
           }),
           py::arg_v("occur", ClauseOccur::SHOULD, "ClauseOccur.SHOULD"),
           py::arg("text") = "", py::arg("quoted") = false);
  def_copied_field(parsed_clause_cls, "occur", &ParsedClause::occur);
  def_copied_field(parsed_clause_cls, "text", &ParsedClause::text);
  def_copied_field(parsed_clause_cls, "quoted", &ParsedClause::quoted);

  py::class_<ParsedQuery> parsed_query_cls(m, "ParsedQuery");
  parsed_query_cls.def(py::init<>())
      .def(py::init([](std::string text, std::vector<ParsedClause> clauses) {
             // The default empty list is one Python object made at import, but each call converts
             // it into a fresh vector, so records never share clauses through it.
             return ParsedQuery{std::move(text), std::move(clauses)};
           }),
           py::arg("text") = "",
           py::arg("clauses") = std::vector<ParsedClause>{});
  // Assigning text changes this member alone: nothing is parsed again, and clauses stay as they
  // were.
  def_copied_field(parsed_query_cls, "text", &ParsedQuery::text);
  // Because reads copy, q.clauses[0].text = "a" edits a temporary and leaves q unchanged. To edit
  // a clause, read the list into a variable, change the element and assign the list back.
  def_copied_field(parsed_query_cls, "clauses", &ParsedQuery::clauses);

  py::class_<RewriteDefinition> definition_cls(m, "RewriteDefinition");
  definition_cls.def(py::init<>())
      .def(
          py::init(
              [](std::string match, std::string rewrite, RewriteKind kind) {
                // match and rewrite are both strings, so swapping them here would still compile
                // and would silently reverse the rule.
                return RewriteDefinition{std::move(match), std::move(rewrite),
                                         kind};
              }),
          py::arg("match") = "", py::arg("rewrite") = "",
          py::arg_v("kind", RewriteKind::EQUIVALENT, "RewriteKind.EQUIVALENT"));
  def_copied_field(definition_cls, "match", &RewriteDefinition::match);
  def_copied_field(definition_cls, "rewrite", &RewriteDefinition::rewrite);
  def_copied_field(definition_cls, "kind", &RewriteDefinition::kind);

  // Bound ahead of QueryAnalyzer, whose constructor uses a default-made instance as its options
  // argument.
  py::class_<QueryAnalysisOptions> options_cls(m, "QueryAnalysisOptions");
  options_cls.def(py::init<>())
      .def(py::init([](std::vector<RewriteDefinition> rewrites,
                       bool deduplicate_alternatives) {
             return QueryAnalysisOptions{std::move(rewrites),
                                         deduplicate_alternatives};
           }),
           py::arg("rewrites") = std::vector<RewriteDefinition>{},
           py::arg("deduplicate_alternatives") = true);
  // options.rewrites.append(rule) grows only the copy just read; options.rewrites =
  // options.rewrites + [rule] takes effect.
  def_copied_field(options_cls, "rewrites", &QueryAnalysisOptions::rewrites);
  def_copied_field(options_cls, "deduplicate_alternatives",
                   &QueryAnalysisOptions::deduplicate_alternatives);

  // Bound before AnalyzedClause, whose constructor takes a list of these. pybind11 writes
  // signatures when def runs and would show the C++ type name for a class not yet bound.
  py::class_<AnalyzedAlternative> alternative_cls(m, "AnalyzedAlternative");
  alternative_cls.def(py::init<>())
      .def(
          py::init([](std::vector<std::string> terms, RewriteKind kind) {
            return AnalyzedAlternative{std::move(terms), kind};
          }),
          py::arg("terms") = std::vector<std::string>{},
          py::arg_v("kind", RewriteKind::EQUIVALENT, "RewriteKind.EQUIVALENT"));
  def_copied_field(alternative_cls, "terms", &AnalyzedAlternative::terms);
  def_copied_field(alternative_cls, "kind", &AnalyzedAlternative::kind);

  py::class_<AnalyzedClause> clause_cls(m, "AnalyzedClause");
  clause_cls.def(py::init<>())
      .def(py::init([](ClauseOccur occur, std::string text, bool quoted,
                       std::vector<std::string> terms,
                       std::vector<AnalyzedAlternative> alternatives) {
             return AnalyzedClause{occur, std::move(text), quoted,
                                   std::move(terms), std::move(alternatives)};
           }),
           py::arg_v("occur", ClauseOccur::SHOULD, "ClauseOccur.SHOULD"),
           py::arg("text") = "", py::arg("quoted") = false,
           py::arg("terms") = std::vector<std::string>{},
           py::arg("alternatives") = std::vector<AnalyzedAlternative>{});
  def_copied_field(clause_cls, "occur", &AnalyzedClause::occur);
  def_copied_field(clause_cls, "text", &AnalyzedClause::text);
  def_copied_field(clause_cls, "quoted", &AnalyzedClause::quoted);
  def_copied_field(clause_cls, "terms", &AnalyzedClause::terms);
  def_copied_field(clause_cls, "alternatives", &AnalyzedClause::alternatives);

  py::class_<AnalyzedQuery> analyzed_query_cls(m, "AnalyzedQuery");
  analyzed_query_cls.def(py::init<>())
      .def(py::init([](std::string text, std::vector<AnalyzedClause> clauses) {
             return AnalyzedQuery{std::move(text), std::move(clauses)};
           }),
           py::arg("text") = "",
           py::arg("clauses") = std::vector<AnalyzedClause>{});
  def_copied_field(analyzed_query_cls, "text", &AnalyzedQuery::text);
  // A read copies each clause along with its terms and alternatives. Looping over three clauses
  // with q.clauses[i] makes nine clause copies, while reading the list once makes three.
  def_copied_field(analyzed_query_cls, "clauses", &AnalyzedQuery::clauses);

  py::class_<ValidatedRewrite> validated_cls(m, "ValidatedRewrite");
  validated_cls.def(py::init<>())
      .def(py::init([](std::uint64_t rule_index, RewriteDefinition definition,
                       std::vector<std::string> analyzed_match_terms,
                       std::vector<std::string> analyzed_rewrite_terms) {
             // The two term lists have the same type, so the compiler can't catch a swap. A
             // negative rule_index doesn't fit the unsigned parameter and raises TypeError.
             return ValidatedRewrite{rule_index, std::move(definition),
                                     std::move(analyzed_match_terms),
                                     std::move(analyzed_rewrite_terms)};
           }),
           py::arg("rule_index") = 0,
           py::arg_v("definition", RewriteDefinition(), "RewriteDefinition()"),
           py::arg("analyzed_match_terms") = std::vector<std::string>{},
           py::arg("analyzed_rewrite_terms") = std::vector<std::string>{});
  def_copied_field(validated_cls, "rule_index", &ValidatedRewrite::rule_index);
  // A view into the record that keeps it alive; assignment copies into the
  // member in place, so views already handed out stay valid.
  validated_cls.def_readwrite("definition", &ValidatedRewrite::definition);
  // Unlike definition, the term lists are copied on read: record.definition.match = "a" changes
  // the record, but appending to record.analyzed_match_terms does not.
  def_copied_field(validated_cls, "analyzed_match_terms",
                   &ValidatedRewrite::analyzed_match_terms);
  def_copied_field(validated_cls, "analyzed_rewrite_terms",
                   &ValidatedRewrite::analyzed_rewrite_terms);

  py::class_<RewriteValidationIssue> issue_cls(m, "RewriteValidationIssue");
  issue_cls.def(py::init<>())
      .def(py::init([](RewriteValidationSeverity severity, Code code,
                       std::vector<std::uint64_t> rule_indices,
                       std::string message) {
             return RewriteValidationIssue{
                 severity, code, std::move(rule_indices), std::move(message)};
           }),
           py::arg_v("severity", RewriteValidationSeverity::WARNING,
                     "RewriteValidationSeverity.WARNING"),
           py::arg_v("code", Code::DUPLICATE_ALTERNATIVE_RULE,
                     "RewriteValidationCode.DUPLICATE_ALTERNATIVE_RULE"),
           py::arg("rule_indices") = std::vector<std::uint64_t>{},
           py::arg("message") = "");
  def_copied_field(issue_cls, "severity", &RewriteValidationIssue::severity);
  def_copied_field(issue_cls, "code", &RewriteValidationIssue::code);
  def_copied_field(issue_cls, "rule_indices",
                   &RewriteValidationIssue::rule_indices);
  def_copied_field(issue_cls, "message", &RewriteValidationIssue::message);

  py::class_<RewriteValidationResult> result_cls(m, "RewriteValidationResult");
  // This record has no constructor taking fields, so Python code that builds one assigns rewrites
  // and issues afterwards.
  result_cls.def(py::init<>());
  // The elements are copies, so even the definition view of result.rewrites[0] points into a copy,
  // not into this result.
  def_copied_field(result_cls, "rewrites", &RewriteValidationResult::rewrites);
  def_copied_field(result_cls, "issues", &RewriteValidationResult::issues);
  // These run on the C++ record, so an issue appended to a list read from issues reaches them only
  // once that list is assigned back.
  result_cls.def("has_errors", &RewriteValidationResult::has_errors)
      .def("has_warnings", &RewriteValidationResult::has_warnings);

  // parse has no named arguments here or on RewriteLoader, so both accept their text by position
  // only.
  py::class_<QueryParser>(m, "QueryParser")
      .def(py::init<>())
      .def("parse", &QueryParser::parse);

  // load_file takes str or bytes, not os.PathLike: the text becomes a path
  // unchanged.
  py::class_<RewriteLoader>(m, "RewriteLoader")
      .def(py::init<>())
      .def("parse", &RewriteLoader::parse)
      .def("load_file",
           [](const RewriteLoader& loader, const std::string& path) {
             return loader.load_file(std::filesystem::path(path));
           });

  // The validator and the query analyzer only point at their analyzer, so
  // the Python object holds the analyzer object (taken before the core
  // constructor runs) for as long as it lives.
  py::class_<RewriteValidator>(m, "RewriteValidator")
      .def(py::init<const Analyzer&>(), py::arg("analyzer"),
           py::keep_alive<1, 2>())
      .def("validate", py::overload_cast<const QueryAnalysisOptions&>(
                           &RewriteValidator::validate, py::const_))
      .def("validate", py::overload_cast<const std::vector<RewriteDefinition>&>(
                           &RewriteValidator::validate, py::const_))
      // The analyzer's own Python object (kept alive above), of its actual
      // class.
      .def_property_readonly(
          "analyzer",
          [](const RewriteValidator& validator) -> const Analyzer& {
            // The explicit reference return type matters: a deduced one would be Analyzer by
            // value. Given the reference, pybind11 looks up the address among its live instances
            // and returns the existing Python object rather than making a new wrapper.
            return validator.analyzer();
          },
          py::return_value_policy::reference_internal);

  // The class object is kept in a variable because the fast method is installed on it below. The
  // constructor takes its options by value, so later changes to the Python options object don't
  // reach the analyzer.
  py::class_<QueryAnalyzer> query_analyzer(m, "QueryAnalyzer");
  query_analyzer
      .def(py::init<const Analyzer&, QueryAnalysisOptions>(),
           py::arg("analyzer"),
           py::arg_v("options", QueryAnalysisOptions(),
                     "QueryAnalysisOptions()"),
           py::keep_alive<1, 2>())
      .def("parse", &QueryAnalyzer::parse)
      .def("analyze", py::overload_cast<std::string_view>(
                          &QueryAnalyzer::analyze, py::const_))
      .def("analyze", py::overload_cast<const ParsedQuery&>(
                          &QueryAnalyzer::analyze, py::const_))
      // A new, independent copy on every read.
      .def_property_readonly("options", [](const QueryAnalyzer& analyzer) {
        // Assigning to analyzer.options.rewrites alters only the returned copy, and no setter is
        // bound; using other rules from Python means constructing another QueryAnalyzer.
        return analyzer.options();
      });
  // Must follow both analyze overloads: install captures the method it finds in the class
  // dictionary, overloads included, as its fallback and then puts a descriptor in its place. A
  // further overload belongs above this line. The name must be a literal or equally long-lived,
  // because the method definition keeps the pointer. An instance of a str subclass also takes the
  // fallback, as the fast path tests for exact str.
  FastTextMethod<QueryAnalyzer, &analyze_query>::install(query_analyzer,
                                                         "analyze");
}

}  // namespace kestrune::python
