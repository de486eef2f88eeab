// Copyright kestrune authors.
//
// kestrune._ext: operations for the people who write rules and tune
// analyzers, beyond the fixed surface of _kestrune. It shares _kestrune's
// types (Token, EnglishAnalyzerOptions, the query records and working
// classes), so it imports _kestrune first.
//
// - parse_with_sources / load_file_with_sources: rules with the file, line
//   and column of each statement; failures raise RewriteStatementError
//   (a ValueError) or RewriteFileError (a RuntimeError) with file, line and
//   column attributes and the loader's usual message.
// - trace: a QueryAnalyzer's result with how each clause got there.
// - explain_analysis: the tokens after each stage of an English analyzer.
// - SpanQueryAnalyzer: the span mode, with its records (spans.cpp).
// - analyze_batches: an analyzer's tokens handed to a Python callable a
//   batch at a time, so that a long text's tokens need not all be held.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bindings.h"
#include "kestrune/analyzer.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/normalization.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/query/rewrite_loader.h"
#include "kestrune/token.h"
#include "kestrune/token_filters.h"
#include "kestrune/tokenizer.h"

namespace py = pybind11;

namespace kestrune::python {
namespace {

using namespace kestrune::query;

// Collects tokens as (text, start_offset, end_offset, position,
// position_increment, keyword) tuples and hands each full batch to `emit`.
class BatchSink final : public TokenSink {
 public:
  BatchSink(py::function emit, std::size_t size)
      : emit_(std::move(emit)), size_(size) {}

  void add(const TokenView& token) override {
    batch_.append(py::make_tuple(
        py::str(token.text.data(), token.text.size()), token.start_offset,
        token.end_offset, token.position, token.position_increment,
        py::bool_(token.keyword)));
    if (batch_.size() >= size_) flush();
  }

  void flush() {
    if (batch_.empty()) return;
    py::list full = std::move(batch_);
    batch_ = py::list();
    emit_(full);
  }

 private:
  py::function emit_;
  std::size_t size_;
  py::list batch_;
};

// The tokens after one stage of the analyzer.
struct AnalysisStage {
  std::string name;
  std::vector<Token> tokens;
};

std::unordered_set<std::string> normalized_words(
    const std::unordered_set<std::string>& words,
    const EnglishAnalyzerOptions& options) {
  std::unordered_set<std::string> out;
  for (const std::string& word : words) {
    out.insert(kestrune::detail::normalize_english_token_utf8(
        word, options.unicode_normalization, options.english_possessive,
        options.lowercase));
  }
  return out;
}

// The English analyzer's stages one by one, from the public pieces it is
// made of, with the same options; the last stage's tokens are what
// EnglishAnalyzer(options).analyze(text) returns. Stages the options switch
// off are left out. Positions are recomputed after every stage, so gaps
// left by stop words show where they appear.
std::vector<AnalysisStage> explain_analysis(
    const EnglishAnalyzerOptions& options, std::string_view text) {
  std::vector<AnalysisStage> stages;
  std::vector<Token> tokens = StandardTokenizer().tokenize(text);
  const auto add = [&](const char* name) {
    Analyzer::recompute_positions(tokens);
    stages.push_back({name, tokens});
  };
  add("tokenizer");
  if (options.unicode_normalization || options.english_possessive ||
      options.lowercase) {
    for (Token& token : tokens) {
      token.text = kestrune::detail::normalize_english_token_utf8(
          token.text, options.unicode_normalization, options.english_possessive,
          options.lowercase);
    }
    add("normalization");
  }
  if (options.stop_filter) {
    const StopFilter stop(normalized_words(
        options.use_default_stop_words ? EnglishAnalyzer::default_stop_words()
                                       : options.stop_words,
        options));
    stop.apply(tokens);
    add("stop words");
  }
  if (!options.stem_exclusion_set.empty()) {
    const std::unordered_set<std::string> keywords =
        normalized_words(options.stem_exclusion_set, options);
    for (Token& token : tokens) {
      if (keywords.contains(token.text)) token.keyword = true;
    }
    add("keywords");
  }
  if (options.stemming) {
    PorterStemFilter().apply(tokens);
    add("stemming");
  }
  if (options.ascii_folding) {
    AsciiFoldingFilter().apply(tokens);
    add("ASCII folding");
  }
  return stages;
}

// Raises `type` (a subclass made below) with the message and the source as
// attributes.
void raise_located(const py::object& type, const char* message,
                   const RewriteSource& source) {
  py::object error = type(message);
  error.attr("file") = source.file;
  error.attr("line") = source.line;
  error.attr("column") = source.column;
  PyErr_SetObject(type.ptr(), error.ptr());
}

}  // namespace

void register_spans(py::module_& m);  // spans.cpp

}  // namespace kestrune::python

// As bindings.h does for the shared classes: an AnalysisStage made by
// __new__ alone is refused wherever it is used.
template <>
class pybind11::detail::type_caster<kestrune::python::AnalysisStage>
    : public kestrune::python::constructed_caster<
          kestrune::python::AnalysisStage> {};

PYBIND11_MODULE(_ext, m) {
  using namespace kestrune::query;
  using kestrune::python::AnalysisStage;
  m.doc() =
      "Rule sources, query traces and per-stage analysis for kestrune's "
      "command line and scripts";
  // Registers the shared types (and the guards of _kestrune).
  py::module_::import("_kestrune.query");

  py::class_<RewriteSource>(m, "RewriteSource")
      .def_readonly("file", &RewriteSource::file)
      .def_readonly("line", &RewriteSource::line)
      .def_readonly("column", &RewriteSource::column)
      .def("__repr__", [](const RewriteSource& source) {
        return "RewriteSource(" +
               py::repr(py::str(source.file)).cast<std::string>() + ", " +
               std::to_string(source.line) + ", " +
               std::to_string(source.column) + ")";
      });
  py::class_<SourcedRewrites>(m, "SourcedRewrites")
      .def_readonly("rewrites", &SourcedRewrites::rewrites)
      .def_readonly("sources", &SourcedRewrites::sources);

  static py::object statement_error =
      py::reinterpret_steal<py::object>(PyErr_NewException(
          "kestrune._ext.RewriteStatementError", PyExc_ValueError, nullptr));
  static py::object file_error =
      py::reinterpret_steal<py::object>(PyErr_NewException(
          "kestrune._ext.RewriteFileError", PyExc_RuntimeError, nullptr));
  m.attr("RewriteStatementError") = statement_error;
  m.attr("RewriteFileError") = file_error;
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const RewriteStatementError& e) {
      kestrune::python::raise_located(statement_error, e.what(), e.source());
    } catch (const RewriteFileError& e) {
      kestrune::python::raise_located(file_error, e.what(), e.source());
    }
  });

  m.def(
      "parse_with_sources",
      [](std::string_view text, std::string_view name) {
        return RewriteLoader().parse_with_sources(text, name);
      },
      py::arg("text"), py::arg("name") = "");
  m.def(
      "load_file_with_sources",
      [](const std::string& path) {
        return RewriteLoader().load_file_with_sources(
            std::filesystem::path(path));
      },
      py::arg("path"));

  py::enum_<CanonicalEnd>(m, "CanonicalEnd")
      .value("NO_RULE", CanonicalEnd::NO_RULE)
      .value("PASS_LIMIT", CanonicalEnd::PASS_LIMIT);
  py::class_<CanonicalStep>(m, "CanonicalStep")
      .def_readonly("rule_index", &CanonicalStep::rule_index)
      .def_readonly("before", &CanonicalStep::before)
      .def_readonly("after", &CanonicalStep::after);
  py::class_<ClauseTrace>(m, "ClauseTrace")
      .def_readonly("analyzed_terms", &ClauseTrace::analyzed_terms)
      .def_readonly("steps", &ClauseTrace::steps)
      .def_readonly("end", &ClauseTrace::end)
      .def_readonly("passes", &ClauseTrace::passes)
      .def_readonly("cycle_length", &ClauseTrace::cycle_length)
      .def_readonly("alternative_rules", &ClauseTrace::alternative_rules);
  py::class_<QueryTrace>(m, "QueryTrace")
      .def_readonly("query", &QueryTrace::query)
      .def_readonly("clauses", &QueryTrace::clauses);
  m.def(
      "trace",
      [](const QueryAnalyzer& analyzer, std::string_view text) {
        return analyzer.trace(text);
      },
      py::arg("analyzer"), py::arg("query"));
  m.def(
      "trace",
      [](const QueryAnalyzer& analyzer, const ParsedQuery& query) {
        return analyzer.trace(query);
      },
      py::arg("analyzer"), py::arg("query"));

  py::class_<AnalysisStage>(m, "AnalysisStage")
      .def_readonly("name", &AnalysisStage::name)
      .def_readonly("tokens", &AnalysisStage::tokens);
  m.def("explain_analysis", &kestrune::python::explain_analysis,
        py::arg("options"), py::arg("text"));

  kestrune::python::register_spans(m);
  m.def(
      "analyze_batches",
      [](const kestrune::Analyzer& analyzer, std::string_view text,
         py::function emit,
         std::size_t batch_size) {
        if (batch_size == 0) {
          throw std::invalid_argument("batch_size must be greater than zero");
        }
        kestrune::python::BatchSink sink(std::move(emit), batch_size);
        analyzer.analyze_into(text, sink);
        sink.flush();
      },
      py::arg("analyzer"), py::arg("text"), py::arg("emit"),
      py::arg("batch_size") = 4096);
}
