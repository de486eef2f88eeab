// Copyright kestrune authors.
//
// Token, Analyzer, EnglishAnalyzerOptions and EnglishAnalyzer.

#include "bindings.h"
#include "kestrune/analyzer.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/token.h"

namespace py = pybind11;

namespace kestrune::python {

void register_token(py::module_& m) {
  // Tokens come only from analyze(): no constructor, read-only fields.
  py::class_<Token>(m, "Token")
      .def_readonly("text", &Token::text)
      .def_readonly("start_offset", &Token::start_offset)
      .def_readonly("end_offset", &Token::end_offset)
      .def_readonly("position", &Token::position)
      .def_readonly("position_increment", &Token::position_increment)
      .def_readonly("keyword", &Token::keyword);
}

void register_analyzers(py::module_& m) {
  // The abstract base, bound so that analyzer parameters accept any
  // analyzer. Nothing of it is callable from Python.
  py::class_<Analyzer>(m, "Analyzer");

  py::class_<EnglishAnalyzerOptions>(m, "EnglishAnalyzerOptions")
      .def(py::init<>())
      .def_readwrite("unicode_normalization",
                     &EnglishAnalyzerOptions::unicode_normalization)
      .def_readwrite("lowercase", &EnglishAnalyzerOptions::lowercase)
      .def_readwrite("english_possessive",
                     &EnglishAnalyzerOptions::english_possessive)
      .def_readwrite("stop_filter", &EnglishAnalyzerOptions::stop_filter)
      .def_readwrite("stemming", &EnglishAnalyzerOptions::stemming)
      .def_readwrite("ascii_folding", &EnglishAnalyzerOptions::ascii_folding)
      .def_readwrite("use_default_stop_words",
                     &EnglishAnalyzerOptions::use_default_stop_words)
      .def_readwrite("stop_words", &EnglishAnalyzerOptions::stop_words)
      .def_readwrite("stem_exclusion_set",
                     &EnglishAnalyzerOptions::stem_exclusion_set);

  py::class_<EnglishAnalyzer, Analyzer>(m, "EnglishAnalyzer")
      .def(py::init<>())
      .def(py::init<EnglishAnalyzerOptions>())
      .def("analyze", &Analyzer::analyze)
      .def("analyze_terms", &Analyzer::analyze_terms)
      .def("analyze_term", &Analyzer::analyze_term)
      .def("analyze_to_string", &Analyzer::analyze_to_string, py::arg("text"),
           py::arg("separator") = " ")
      .def("normalize", &Analyzer::normalize)
      // A copy of the shared set: changing it changes nothing.
      .def_static("default_stop_words",
                  []() { return EnglishAnalyzer::default_stop_words(); });
}

}  // namespace kestrune::python
