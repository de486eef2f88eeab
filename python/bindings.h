// Copyright kestrune authors.
//
// Registration functions of the _kestrune module, one group per subsystem.
// module.cpp calls them in the order the module's names are registered:
// later registrations name earlier types in signatures and default values.

#ifndef KESTRUNE_PYTHON_BINDINGS_H_
#define KESTRUNE_PYTHON_BINDINGS_H_

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "kestrune/analyzer.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/query_parser.h"
#include "kestrune/query/rewrite_loader.h"
#include "kestrune/query/rewrite_validator.h"
#include "kestrune/query/types.h"
#include "kestrune/term_extractor.h"
#include "kestrune/token.h"

namespace kestrune::python {

// Raises TypeError when `src` is an instance of a bound class whose
// constructor never ran (made by T.__new__(T) alone). pybind11 would hand
// such an object to C++ as freshly allocated, uninitialised storage.
void require_constructed(pybind11::handle src);
// The test behind require_constructed: false for such an instance.
bool is_constructed(pybind11::handle src);

// The caster of every bound class except the enumerations: the default one,
// after require_constructed. It runs wherever an instance crosses into C++,
// as `self` of a method or field and as an argument (alone or in a list).
template <typename T>
class constructed_caster : public pybind11::detail::type_caster_base<T> {
 public:
  bool load(pybind11::handle src, bool convert) {
    require_constructed(src);
    return pybind11::detail::type_caster_base<T>::load(src, convert);
  }
};

// analysis.cpp
void register_token(pybind11::module_& m);
void register_analyzers(pybind11::module_& m);  // Analyzer, options, English

// term_extraction.cpp
void register_term_character_policy(pybind11::module_& m);
void register_term_extraction(pybind11::module_& m);  // options, extractor

// query.cpp: fills the already created query submodule.
void register_query(pybind11::module_& query);

}  // namespace kestrune::python

// Every translation unit that binds or converts these classes includes this
// header, so all of them see the same caster.
#define KESTRUNE_CONSTRUCTED_CASTER(T)   \
  template <>                            \
  class pybind11::detail::type_caster<T> \
      : public kestrune::python::constructed_caster<T> {}

KESTRUNE_CONSTRUCTED_CASTER(kestrune::Token);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::Analyzer);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::EnglishAnalyzerOptions);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::EnglishAnalyzer);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::TermExtractionOptions);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::TermExtractor);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::ParsedClause);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::ParsedQuery);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::RewriteDefinition);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::QueryAnalysisOptions);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::AnalyzedAlternative);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::AnalyzedClause);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::AnalyzedQuery);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::ValidatedRewrite);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::RewriteValidationIssue);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::RewriteValidationResult);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::QueryParser);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::RewriteLoader);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::RewriteValidator);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::QueryAnalyzer);
// kestrune._ext
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::RewriteSource);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::SourcedRewrites);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::CanonicalStep);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::ClauseTrace);
KESTRUNE_CONSTRUCTED_CASTER(kestrune::query::QueryTrace);

#undef KESTRUNE_CONSTRUCTED_CASTER

#endif  // KESTRUNE_PYTHON_BINDINGS_H_
