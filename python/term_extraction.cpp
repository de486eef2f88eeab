// Copyright kestrune authors.
//
// TermCharacterPolicy, TermExtractionOptions and TermExtractor.

#include <optional>
#include <string>
#include <string_view>

#include "bindings.h"
#include "fast_methods.h"
#include "kestrune/analyzer.h"
#include "kestrune/term_extractor.h"

namespace py = pybind11;

namespace kestrune::python {
namespace {

// This and the next two functions are template arguments of FastTextMethod below, so they share
// one shape: extractor and text in, a PyObject pointer out.
PyObject* extract(const TermExtractor& extractor, std::string_view text) {
  return new_str_list(extractor.extract(text));
}

// No term gives None rather than an empty string, so callers can tell the two apart.
PyObject* extract_one(const TermExtractor& extractor, std::string_view text) {
  const std::optional<std::string> term = extractor.extract_one(text);
  if (!term) Py_RETURN_NONE;
  return new_str(*term);
}

// Takes no separator, so the single space here must stay equal to the default of the bound
// extract_joined below.
PyObject* extract_joined(const TermExtractor& extractor,
                         std::string_view text) {
  return new_str(extractor.extract_joined(text, " "));
}

}  // namespace

// export_values also puts ANY and the other values directly on the module, so those names must not
// clash with its other attributes.
void register_term_character_policy(py::module_& m) {
  py::enum_<TermCharacterPolicy>(m, "TermCharacterPolicy")
      .value("ANY", TermCharacterPolicy::ANY)
      .value("ALPHABETIC", TermCharacterPolicy::ALPHABETIC)
      .value("ASCII_ALPHABETIC", TermCharacterPolicy::ASCII_ALPHABETIC)
      .export_values();
}

void register_term_extraction(py::module_& m) {
  // Comes before the extractor because the default options there are converted to a Python object
  // while its constructor is being defined. The extractor's constructor receives a copy, so
  // setting a field afterwards does not change an extractor already built.
  py::class_<TermExtractionOptions>(m, "TermExtractionOptions")
      .def(py::init<>())
      .def_readwrite("min_term_length", &TermExtractionOptions::min_term_length)
      .def_readwrite("keep_numeric_terms",
                     &TermExtractionOptions::keep_numeric_terms)
      .def_readwrite("character_policy",
                     &TermExtractionOptions::character_policy);

  // The core extractor only points at its analyzer, so the Python extractor
  // holds a reference to the analyzer object (taken before the core
  // constructor runs) for as long as it lives.
  py::class_<TermExtractor> extractor(m, "TermExtractor");
  // The casts pick the const overload that takes only the text. Without py::arg, pybind11 accepts
  // that text by position only, while extract_joined also takes its arguments by keyword.
  extractor
      .def(py::init<const Analyzer&, TermExtractionOptions>(),
           py::arg("analyzer"),
           py::arg_v("options", TermExtractionOptions(),
                     "TermExtractionOptions()"),
           py::keep_alive<1, 2>())
      .def("extract", py::overload_cast<std::string_view>(
                          &TermExtractor::extract, py::const_))
      .def("extract_one", py::overload_cast<std::string_view>(
                              &TermExtractor::extract_one, py::const_))
      .def("extract_joined", &TermExtractor::extract_joined, py::arg("text"),
           py::arg("separator") = " ");
  // The installs stay after the defs: a later def of the same name would set the class attribute
  // again and displace what was installed.
  FastTextMethod<TermExtractor, &extract>::install(extractor, "extract");
  FastTextMethod<TermExtractor, &extract_one>::install(extractor,
                                                       "extract_one");
  FastTextMethod<TermExtractor, &extract_joined>::install(extractor,
                                                          "extract_joined");
}

}  // namespace kestrune::python
