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
// - explain_analysis: the tokens after each stage of an English analyzer or
//   a pipeline.
// - SpanQueryAnalyzer: the span mode, with its records (spans.cpp).
// - analyze_batches: an analyzer's tokens handed to a Python callable a
//   batch at a time, so that a long text's tokens need not all be held.
// - Pipeline and its filters: analyzers composed of the standard tokenizer
//   and a chain of filters (kestrune.pipeline describes them).

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bindings.h"
#include "kestrune/analyzer.h"
#include "kestrune/english_analyzer.h"
#include "kestrune/normalization.h"
#include "kestrune/pipeline.h"
#include "kestrune/pipeline_filters.h"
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

// Records the tokens after each stage of a pipeline: the tokenizer, then
// every filter. A stage's increments carry the gaps of the tokens dropped
// up to it, and positions are recomputed per stage, so gaps show where
// they appear.
class StageRecorder final : public PipelineObserver {
 public:
  explicit StageRecorder(const Pipeline& pipeline)
      : pending_(pipeline.filters().size() + 1, 0) {
    stages.push_back({"tokenizer", {}});
    for (const auto& filter : pipeline.filters()) {
      stages.push_back({filter->name(), {}});
    }
  }

  void passed(std::size_t stage, const TokenBuffer& t) override {
    stages[stage].tokens.push_back(Token{
        std::string(t.text()), t.start_offset, t.end_offset, 0,
        t.position_increment + pending_[stage], t.keyword});
    pending_[stage] = 0;
  }
  void dropped(std::size_t stage, const TokenBuffer& t) override {
    for (std::size_t i = stage; i < pending_.size(); ++i) {
      pending_[i] += t.position_increment;
    }
  }

  std::vector<AnalysisStage> stages;

 private:
  std::vector<std::uint64_t> pending_;
};

// The tokens after each stage of `pipeline`; the last stage's tokens are
// what pipeline.analyze(text) returns.
std::vector<AnalysisStage> explain_pipeline(const Pipeline& pipeline,
                                            std::string_view text) {
  StageRecorder recorder(pipeline);
  pipeline.analyze_observed(text, recorder);
  for (AnalysisStage& stage : recorder.stages) {
    Analyzer::recompute_positions(stage.tokens);
  }
  return std::move(recorder.stages);
}

// The English analyzer's stages, run by its own filters; stages the options
// switch off are left out.
std::vector<AnalysisStage> explain_analysis(
    const EnglishAnalyzerOptions& options, std::string_view text) {
  return explain_pipeline(Pipeline({}, EnglishAnalyzer(options).filters()),
                          text);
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

void register_pipeline(py::module_& m);
void register_spans(py::module_& m);  // spans.cpp

}  // namespace kestrune::python

// As bindings.h does for the shared classes: an AnalysisStage made by
// __new__ alone is refused wherever it is used.
template <>
class pybind11::detail::type_caster<kestrune::python::AnalysisStage>
    : public kestrune::python::constructed_caster<
          kestrune::python::AnalysisStage> {};
#define KESTRUNE_EXT_CASTER(T) \
  template <>                  \
  class pybind11::detail::type_caster<T>                                    \
      : public kestrune::python::constructed_caster<T> {}
KESTRUNE_EXT_CASTER(kestrune::Pipeline);
KESTRUNE_EXT_CASTER(kestrune::PipelineFilter);
KESTRUNE_EXT_CASTER(kestrune::NormalizeFilter);
KESTRUNE_EXT_CASTER(kestrune::StopFilter);
KESTRUNE_EXT_CASTER(kestrune::KeywordMarkerFilter);
KESTRUNE_EXT_CASTER(kestrune::StemFilter);
KESTRUNE_EXT_CASTER(kestrune::AsciiFoldingFilter);
KESTRUNE_EXT_CASTER(kestrune::LengthFilter);
KESTRUNE_EXT_CASTER(kestrune::EdgeNGramFilter);
#undef KESTRUNE_EXT_CASTER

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
  kestrune::python::register_pipeline(m);
}

namespace kestrune::python {
namespace {

// Token classes by name, in this order.
constexpr const char* kTokenClassNames[] = {"url", "email", "mention",
                                            "hashtag", "emoji"};

bool* token_class_flag(TokenClasses& classes, std::size_t i) {
  bool* flags[] = {&classes.url, &classes.email, &classes.mention,
                   &classes.hashtag, &classes.emoji};
  return flags[i];
}

// Throws ValueError "unknown token class: NAME (known: url, email, mention,
// hashtag, emoji)".
TokenClasses parse_token_classes(const std::vector<std::string>& names) {
  TokenClasses classes;
  for (const std::string& name : names) {
    std::size_t i = 0;
    while (i < std::size(kTokenClassNames) && name != kTokenClassNames[i]) ++i;
    if (i == std::size(kTokenClassNames)) {
      throw py::value_error("unknown token class: " + name +
                            " (known: url, email, mention, hashtag, emoji)");
    }
    *token_class_flag(classes, i) = true;
  }
  return classes;
}

std::vector<std::string> token_class_names(TokenClasses classes) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::size(kTokenClassNames); ++i) {
    if (*token_class_flag(classes, i)) names.emplace_back(kTokenClassNames[i]);
  }
  return names;
}

}  // namespace

// The pipeline and its filters. Filters are shared, immutable objects; a
// Pipeline is an Analyzer, so term extractors and query analyzers take it.
void register_pipeline(py::module_& m) {
  using Filter = std::shared_ptr<PipelineFilter>;
  py::class_<PipelineFilter, Filter>(m, "PipelineFilter")
      .def_property_readonly("name", &PipelineFilter::name);
  py::class_<NormalizeFilter, PipelineFilter, std::shared_ptr<NormalizeFilter>>(
      m, "NormalizeFilter")
      .def(py::init<bool, bool, bool>(),
           py::arg("unicode_normalization") = true,
           py::arg("english_possessive") = true, py::arg("lowercase") = true)
      // One word as the filter leaves a token's text (for word lists).
      .def("normalize_word", [](const NormalizeFilter& f, std::string_view word) {
        return kestrune::detail::normalize_english_token_utf8(
            word, f.unicode_normalization(), f.english_possessive(),
            f.lowercase());
      }, py::arg("word"));
  // StopFilter and AsciiFoldingFilter are also (unbound) TokenFilters: the
  // PipelineFilter part is not at their start.
  py::class_<StopFilter, PipelineFilter, std::shared_ptr<StopFilter>>(
      m, "StopFilter", py::multiple_inheritance())
      .def(py::init<std::unordered_set<std::string>>(), py::arg("words"));
  py::class_<KeywordMarkerFilter, PipelineFilter,
             std::shared_ptr<KeywordMarkerFilter>>(m, "KeywordMarkerFilter")
      .def(py::init<std::unordered_set<std::string>>(), py::arg("words"));
  py::class_<StemFilter, PipelineFilter, std::shared_ptr<StemFilter>>(
      m, "StemFilter")
      .def(py::init([](std::string stemmer,
                       std::unordered_map<std::string, std::string> overrides,
                       bool keep_original) {
             return std::make_shared<StemFilter>(StemFilterOptions{
                 std::move(stemmer), std::move(overrides), keep_original});
           }),
           py::arg("stemmer") = "porter",
           py::arg("overrides") = std::unordered_map<std::string, std::string>{},
           py::arg("keep_original") = false)
      .def("stem", &StemFilter::stem, py::arg("word"))
      .def_static("snowball_languages", &StemFilter::snowball_languages);
  py::class_<AsciiFoldingFilter, PipelineFilter,
             std::shared_ptr<AsciiFoldingFilter>>(m, "AsciiFoldingFilter",
                                                  py::multiple_inheritance())
      .def(py::init<>());
  py::class_<LengthFilter, PipelineFilter, std::shared_ptr<LengthFilter>>(
      m, "LengthFilter")
      .def(py::init<std::uint64_t, std::uint64_t>(), py::arg("min"),
           py::arg("max"));
  py::class_<EdgeNGramFilter, PipelineFilter,
             std::shared_ptr<EdgeNGramFilter>>(m, "EdgeNGramFilter")
      .def(py::init<std::uint64_t, std::uint64_t>(), py::arg("min"),
           py::arg("max"));

  py::class_<Pipeline, Analyzer>(m, "Pipeline")
      .def(py::init([](const std::vector<py::object>& filters,
                       std::uint64_t max_token_length,
                       const std::vector<std::string>& token_classes) {
             // Holders are loaded without the guard of the casters above.
             Pipeline::Filters chain;
             for (const py::object& filter : filters) {
               require_constructed(filter);
               chain.push_back(filter.cast<Filter>());
             }
             return std::make_unique<Pipeline>(
                 PipelineTokenizerOptions{max_token_length,
                                          parse_token_classes(token_classes)},
                 std::move(chain));
           }),
           py::arg("filters"), py::arg("max_token_length") = 255,
           py::arg("token_classes") = std::vector<std::string>{})
      .def_property_readonly(
          "token_classes",
          [](const Pipeline& p) {
            return token_class_names(p.tokenizer_options().token_classes);
          })
      .def("analyze", &Analyzer::analyze, py::arg("text"))
      .def("analyze_terms", &Analyzer::analyze_terms, py::arg("text"))
      .def("analyze_term", &Analyzer::analyze_term, py::arg("text"))
      .def("analyze_to_string", &Analyzer::analyze_to_string, py::arg("text"),
           py::arg("separator") = " ")
      .def("normalize", &Analyzer::normalize, py::arg("text"))
      .def("explain", &explain_pipeline, py::arg("text"));
}

}  // namespace kestrune::python
