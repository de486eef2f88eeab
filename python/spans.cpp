// Copyright kestrune authors.
//
// The span mode in kestrune._ext: SpanQueryAnalyzer and its records
// (kestrune/query/span_query.h). Byte offsets are into the query's UTF-8
// bytes.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <string_view>

#include "bindings.h"
#include "kestrune/analyzer.h"
#include "kestrune/query/span_query.h"

namespace py = pybind11;

// Objects made by __new__ alone are refused wherever they are used, as for
// the shared classes (bindings.h).
#define KESTRUNE_SPAN_CASTER(T)                   \
  template <>                                     \
  class pybind11::detail::type_caster<T>          \
      : public kestrune::python::constructed_caster<T> {}
// These specializations must come before any code that makes pybind11 instantiate its default
// caster for the same type, which is why they precede the bindings and stand at global scope. A
// class added to register_spans needs its own line here to get the same check.
KESTRUNE_SPAN_CASTER(kestrune::query::SpanClause);
KESTRUNE_SPAN_CASTER(kestrune::query::SpanQuery);
KESTRUNE_SPAN_CASTER(kestrune::query::SpanRewrite);
KESTRUNE_SPAN_CASTER(kestrune::query::SpanClauseTrace);
KESTRUNE_SPAN_CASTER(kestrune::query::SpanQueryTrace);
KESTRUNE_SPAN_CASTER(kestrune::query::SpanQueryAnalyzer);
#undef KESTRUNE_SPAN_CASTER

namespace kestrune::python {

// Registers the four records, their trace types and the analyzer that hands them out.
// QueryAnalysisOptions must already be registered when this runs, because its default value below
// becomes a Python object during the def call itself.
void register_spans(py::module_& m) {
  using namespace kestrune::query;
  // The records have no py::init, so Python code can read them but not build them. Standard
  // containers among the fields are converted by pybind11/stl.h to new Python objects on every
  // read, so appending to a list that was read leaves the record unchanged.
  py::class_<SpanClause>(m, "SpanClause")
      .def_readonly("occur", &SpanClause::occur)
      .def_readonly("text", &SpanClause::text)
      .def_readonly("quoted", &SpanClause::quoted)
      .def_readonly("terms", &SpanClause::terms)
      .def_readonly("increments", &SpanClause::increments)
      .def_readonly("alternatives", &SpanClause::alternatives)
      .def_readonly("first_word", &SpanClause::first_word)
      .def_readonly("last_word", &SpanClause::last_word)
      .def_readonly("start", &SpanClause::start)
      .def_readonly("end", &SpanClause::end)
      .def_readonly("slop", &SpanClause::slop)
      .def_readonly("prefix", &SpanClause::prefix);
  py::class_<SpanQuery>(m, "SpanQuery")
      .def_readonly("text", &SpanQuery::text)
      .def_readonly("clauses", &SpanQuery::clauses);
  py::class_<SpanRewrite>(m, "SpanRewrite")
      .def_readonly("first_word", &SpanRewrite::first_word)
      .def_readonly("last_word", &SpanRewrite::last_word)
      .def_readonly("before", &SpanRewrite::before)
      .def_readonly("after", &SpanRewrite::after)
      .def_readonly("steps", &SpanRewrite::steps)
      .def_readonly("end", &SpanRewrite::end)
      .def_readonly("passes", &SpanRewrite::passes)
      .def_readonly("cycle_length", &SpanRewrite::cycle_length);
  py::class_<SpanClauseTrace>(m, "SpanClauseTrace")
      .def_readonly("analyzed_terms", &SpanClauseTrace::analyzed_terms)
      .def_readonly("span_rule", &SpanClauseTrace::span_rule)
      .def_readonly("rewrites", &SpanClauseTrace::rewrites)
      .def_readonly("alternative_rules", &SpanClauseTrace::alternative_rules);
  py::class_<SpanQueryTrace>(m, "SpanQueryTrace")
      .def_readonly("query", &SpanQueryTrace::query)
      .def_readonly("clauses", &SpanQueryTrace::clauses);
  // The analyzer is bound by reference, so keep_alive ties the Python analyzer (argument 2) to the
  // new object (1); a temporary passed in then lives as long as its user. The default options
  // object is made once and shared by calls, but the constructor argument is taken by value, so
  // each call gets its own copy. Its third argument is only the text shown in the signature.
  py::class_<SpanQueryAnalyzer>(m, "SpanQueryAnalyzer")
      .def(py::init<const Analyzer&, QueryAnalysisOptions>(),
           py::arg("analyzer"),
           py::arg_v("options", QueryAnalysisOptions(),
                     "QueryAnalysisOptions()"),
           py::keep_alive<1, 2>())
      .def("analyze", &SpanQueryAnalyzer::analyze, py::arg("query"))
      .def("trace", &SpanQueryAnalyzer::trace, py::arg("query"))
      // A new, independent copy on every read.
      .def_property_readonly("options", [](const SpanQueryAnalyzer& analyzer) {
        // The lambda's deduced return type drops any reference, which is what forces the copy;
        // assigning to a field of the result therefore does not reach the analyzer.
        return analyzer.options();
      });
}

}  // namespace kestrune::python
