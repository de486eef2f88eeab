// Copyright kestrune authors.
//
// Token, Analyzer, EnglishAnalyzerOptions and EnglishAnalyzer.

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "bindings.h"
#include "fast_methods.h"
#include "kestrune/analyzer.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/token.h"

namespace py = pybind11;

namespace kestrune::python {
namespace {

// Builds the Python list of terms straight from the analyzer's tokens: one
// str per term, with no intermediate vector of strings.
class TermListSink final : public TokenSink {
 public:
  // Runs in the middle of analyze_into and touches Python objects, so the interpreter lock must be
  // held for the whole analysis.
  void add(const TokenView& token) override {
    PyObject* str = new_str(token.text);
    const int appended = PyList_Append(list.ptr(), str);
    // PyList_Append takes a reference of its own, so the one from new_str is dropped here, before
    // the check, and a failed append does not leak the string.
    Py_DECREF(str);
    if (appended != 0) throw py::error_already_set();
  }

  py::typing::List<py::str> list;
};

// Builds the Python list of Token objects straight from the analyzer's
// tokens, without a vector of tokens in between.
class TokenListSink final : public TokenSink {
 public:
  void add(const TokenView& t) override {
    // Token is filled by position: its four integer fields share one type, so a swapped pair would
    // still compile. The text is copied out of the view because the Python object outlives this
    // call.
    py::object token =
        py::cast(Token{std::string(t.text), t.start_offset, t.end_offset,
                       t.position, t.position_increment, t.keyword},
                 py::return_value_policy::move);
    // Here the wrapper owns the token's reference and drops it on both paths, so no explicit
    // decrement is needed before the throw.
    if (PyList_Append(list.ptr(), token.ptr()) != 0) {
      throw py::error_already_set();
    }
  }

  py::typing::List<Token> list;
};

// Returns a new reference that the caller must own. If the analysis or an append throws, the
// sink's destructor frees the partly filled list.
PyObject* analyze_terms(const EnglishAnalyzer& analyzer,
                        std::string_view text) {
  TermListSink sink;
  analyzer.analyze_into(text, sink);
  // release() gives up ownership without lowering the count; returning ptr() alone would hand out
  // a list that the sink then destroys.
  return sink.list.release().ptr();
}

PyObject* analyze_tokens(const EnglishAnalyzer& analyzer,
                         std::string_view text) {
  TokenListSink sink;
  analyzer.analyze_into(text, sink);
  return sink.list.release().ptr();
}

// Keeps "no term" apart from a string result: nullopt becomes None.
PyObject* analyze_term(const EnglishAnalyzer& analyzer, std::string_view text) {
  const std::optional<std::string> term = analyzer.analyze_term(text);
  if (!term) Py_RETURN_NONE;
  return new_str(*term);
}

PyObject* normalize(const EnglishAnalyzer& analyzer, std::string_view text) {
  return new_str(analyzer.normalize(text));
}

// Has no separator parameter, so it fixes the single space that is also the default of the bound
// method; the two must change together.
PyObject* analyze_to_string(const EnglishAnalyzer& analyzer,
                            std::string_view text) {
  return new_str(analyzer.analyze_to_string(text, " "));
}

}  // namespace

// Must run before the first analyze() call, since casting a Token to Python fails while its class
// is unregistered.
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

// Analyzer is registered before EnglishAnalyzer because pybind11 rejects a class whose base it
// does not know yet.
void register_analyzers(py::module_& m) {
  // The abstract base, bound so that analyzer parameters accept any
  // analyzer. Nothing of it is callable from Python.
  py::class_<Analyzer>(m, "Analyzer");

  // Fields that are standard containers are converted by copy: adding to a set read from one
  // leaves the options unchanged, so assign a whole set instead.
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

  py::class_<EnglishAnalyzer, Analyzer> english(m, "EnglishAnalyzer");
  english.def(py::init<>())
      .def(py::init<EnglishAnalyzerOptions>())
      .def("analyze",
           [](const EnglishAnalyzer& analyzer, std::string_view text) {
             // Stealing takes over the new reference from analyze_tokens; borrowing would add a
             // second one and leak the list.
             return py::reinterpret_steal<py::typing::List<Token>>(
                 analyze_tokens(analyzer, text));
           })
      .def("analyze_terms",
           [](const EnglishAnalyzer& analyzer, std::string_view text) {
             return py::reinterpret_steal<py::typing::List<py::str>>(
                 analyze_terms(analyzer, text));
           })
      .def("analyze_term", &Analyzer::analyze_term)
      .def("analyze_to_string", &Analyzer::analyze_to_string, py::arg("text"),
           py::arg("separator") = " ")
      .def("normalize", &Analyzer::normalize)
      // A copy of the shared set: changing it changes nothing.
      .def_static("default_stop_words",
                  []() { return EnglishAnalyzer::default_stop_words(); });
  FastTextMethod<EnglishAnalyzer, &analyze_tokens>::install(english, "analyze");
  FastTextMethod<EnglishAnalyzer, &analyze_terms>::install(english,
                                                           "analyze_terms");
  // Unlike the two list methods, which share one function with their pybind11 definitions, this
  // name and the next two are bound above straight to Analyzer's members. A change to a result
  // must be made on both paths.
  FastTextMethod<EnglishAnalyzer, &analyze_term>::install(english,
                                                          "analyze_term");
  FastTextMethod<EnglishAnalyzer, &normalize>::install(english, "normalize");
  FastTextMethod<EnglishAnalyzer, &analyze_to_string>::install(
      english, "analyze_to_string");
}

}  // namespace kestrune::python
