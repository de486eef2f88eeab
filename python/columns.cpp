// Copyright kestrune authors.
//
// kestrune._columns: one call over many texts, on C++ threads with the
// interpreter lock released, with Arrow columns in and out. The objects
// come from _kestrune (an analyzer, a term extractor, a query analyzer);
// kestrune.descriptions offers these calls on its descriptions.
//
// Texts are cut into blocks of consecutive texts; each thread takes the
// next block, analyses its texts into flat buffers of its own, and the
// blocks are then joined into one Arrow array (list<utf8> of terms, or
// list<struct> of tokens). A failing text stops the work past it, and its
// exception is raised after all threads end, the one of the lowest index,
// as a loop over the texts would raise it.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bindings.h"
#include "columns_arrow.h"
#include "fast_methods.h"
#include "worker_pool.h"
#include "kestrune/analyzer.h"
#include "kestrune/query/query_analyzer.h"
#include "kestrune/term_extractor.h"

namespace py = pybind11;

namespace kestrune::python::columns {
namespace {

// Inputs smaller than this run on the calling thread alone: handing
// blocks to other threads would cost more than it saves.
constexpr std::size_t kSerialBytes = 32 * 1024;
// A thread takes this many blocks on average, so that threads finishing
// early find more work.
constexpr std::size_t kBlocksPerThread = 8;
constexpr std::size_t kMaxBlockTexts = 1024;

enum class OffsetUnit { kUtf16, kCodePoint, kUtf8 };

OffsetUnit offset_unit(std::string_view name) {
  if (name == "utf16") return OffsetUnit::kUtf16;
  if (name == "code_point") return OffsetUnit::kCodePoint;
  if (name == "utf8") return OffsetUnit::kUtf8;
  throw py::value_error("offsets must be 'utf16', 'code_point' or 'utf8', not '" +
                        std::string(name) + "'");
}

// Turns UTF-16 offsets into the text (the analyzer's unit) into code
// points or bytes, decoding the UTF-8 as the tokenizer does: one U+FFFD for
// each maximal ill-formed subsequence. Offsets come in ascending order, as
// a text's tokens give them, so one walk serves them all; a smaller one
// walks again from the start.
class OffsetMap {
 public:
  OffsetMap(std::string_view text, OffsetUnit unit)
      : text_(text), unit_(unit) {}

  std::uint64_t operator()(std::uint64_t utf16) {
    if (unit_ == OffsetUnit::kUtf16) return utf16;
    if (utf16 < utf16_) utf16_ = code_points_ = byte_ = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text_.data());
    const auto length = static_cast<std::int64_t>(text_.size());
    while (utf16_ < utf16 && byte_ < length) {
      if (s[byte_] < 0x80) {
        ++byte_;
        ++utf16_;
      } else {
        UChar32 c;
        U8_NEXT_OR_FFFD(s, byte_, length, c);
        utf16_ += static_cast<std::uint64_t>(U16_LENGTH(c));
      }
      ++code_points_;
    }
    return unit_ == OffsetUnit::kUtf8 ? static_cast<std::uint64_t>(byte_)
                                      : code_points_;
  }

 private:
  std::string_view text_;
  OffsetUnit unit_;
  std::uint64_t utf16_ = 0;
  std::uint64_t code_points_ = 0;
  std::int64_t byte_ = 0;
};

// The results of a run of consecutive texts: per text the number of items
// (terms or tokens) and whether it is null (1); per item its text, and for
// tokens its other fields.
struct Block {
  std::vector<std::uint32_t> lengths;
  std::vector<std::uint8_t> nulls;
  std::vector<std::uint32_t> sizes;
  std::string bytes;
  std::vector<std::int64_t> starts;
  std::vector<std::int64_t> ends;
  std::vector<std::int64_t> positions;
  std::vector<std::int64_t> increments;
  std::vector<std::uint8_t> keywords;

  void add_text(std::string_view text) {
    sizes.push_back(static_cast<std::uint32_t>(text.size()));
    bytes.append(text);
  }
};

class TermSink final : public TokenSink {
 public:
  explicit TermSink(Block& block) : block_(block) {}
  void add(const TokenView& token) override { block_.add_text(token.text); }

 private:
  Block& block_;
};

class RecordSink final : public TokenSink {
 public:
  RecordSink(Block& block, std::string_view text, OffsetUnit unit)
      : block_(block), map_(text, unit) {}
  void add(const TokenView& token) override {
    block_.add_text(token.text);
    block_.starts.push_back(static_cast<std::int64_t>(map_(token.start_offset)));
    block_.ends.push_back(static_cast<std::int64_t>(map_(token.end_offset)));
    block_.positions.push_back(static_cast<std::int64_t>(token.position));
    block_.increments.push_back(
        static_cast<std::int64_t>(token.position_increment));
    block_.keywords.push_back(token.keyword ? 1 : 0);
  }

 private:
  Block& block_;
  OffsetMap map_;
};

// Runs fill(text index, block) for every text, in blocks of consecutive
// texts on up to `threads` threads, the interpreter lock released. The
// exception of the lowest failing text is raised once every thread ended.
template <typename BlockT, typename Fill>
std::vector<BlockT> run(std::size_t n, std::size_t total_bytes,
                        std::size_t threads, std::size_t& block_size,
                        Fill fill) {
  if (threads == 0) throw py::value_error("threads must be at least 1");
  if (total_bytes < kSerialBytes) threads = 1;
  threads = std::min(threads, std::max<std::size_t>(n, 1));  // no idle threads
  block_size = std::clamp<std::size_t>(
      (n + threads * kBlocksPerThread - 1) / (threads * kBlocksPerThread), 1,
      kMaxBlockTexts);
  const std::size_t count = (n + block_size - 1) / block_size;
  threads = std::min(threads, count);
  std::vector<BlockT> blocks(count);
  std::vector<std::exception_ptr> errors(count);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> failed{std::numeric_limits<std::size_t>::max()};
  const auto work = [&]() noexcept {
    for (;;) {
      const std::size_t b = next.fetch_add(1);
      if (b >= count) return;
      const std::size_t first = b * block_size;
      // Texts after a failure are not needed.
      if (first > failed.load()) continue;
      const std::size_t end = std::min(n, first + block_size);
      std::size_t i = first;
      try {
        for (; i < end; ++i) fill(i, blocks[b]);
      } catch (...) {
        errors[b] = std::current_exception();
        std::size_t seen = failed.load();
        while (i < seen && !failed.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  {
    py::gil_scoped_release release;
    run_on_threads(threads - 1, work);
  }
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  return blocks;
}

// Fills a block with the items of each text.
template <typename Items>
std::vector<Block> run_items(const Texts& texts, std::size_t threads,
                             Items items) {
  const std::vector<TextRef>& refs = texts.refs();
  std::size_t block_size = 0;
  return run<Block>(refs.size(), texts.total_bytes(), threads, block_size,
                    [&](std::size_t i, Block& block) {
                      if (block.lengths.empty()) {
                        block.lengths.reserve(block_size);
                        block.nulls.reserve(block_size);
                      }
                      const TextRef& ref = refs[i];
                      const std::size_t before = block.sizes.size();
                      if (!ref.null) items(ref.view(), block);
                      block.nulls.push_back(ref.null ? 1 : 0);
                      block.lengths.push_back(
                          static_cast<std::uint32_t>(block.sizes.size() - before));
                    });
}

// --- Joining blocks into Arrow arrays -------------------------------------

enum class Kind { kTerms, kTokens };

struct Totals {
  std::size_t texts = 0;
  std::size_t nulls = 0;
  std::size_t items = 0;
  std::size_t bytes = 0;
};

Totals totals(const std::vector<Block>& blocks) {
  Totals t;
  for (const Block& block : blocks) {
    t.texts += block.lengths.size();
    for (const std::uint8_t null : block.nulls) t.nulls += null;
    t.items += block.sizes.size();
    t.bytes += block.bytes.size();
  }
  return t;
}

Buffer validity(const std::vector<Block>& blocks, const Totals& t) {
  if (t.nulls == 0) return Buffer();
  Buffer bitmap((t.texts + 7) / 8);
  auto* bits = bitmap.as<std::uint8_t>();
  std::memset(bits, 0, (t.texts + 7) / 8);
  std::size_t i = 0;
  for (const Block& block : blocks) {
    for (std::size_t j = 0; j < block.lengths.size(); ++j, ++i) {
      if (block.nulls[j] == 0) {
        bits[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
      }
    }
  }
  return bitmap;
}

template <typename Offset>
Node string_node(const std::vector<Block>& blocks, const Totals& t,
                 const char* format, const char* name) {
  Node node{format, name, static_cast<std::int64_t>(t.items), 0, {}, {}};
  Buffer offsets((t.items + 1) * sizeof(Offset));
  Buffer data(t.bytes);
  auto* o = offsets.as<Offset>();
  auto* d = data.as<char>();
  Offset at = 0;
  *o++ = 0;
  for (const Block& block : blocks) {
    for (const std::uint32_t size : block.sizes) *o++ = at += static_cast<Offset>(size);
    if (!block.bytes.empty()) std::memcpy(d, block.bytes.data(), block.bytes.size());
    d += block.bytes.size();
  }
  node.buffers.push_back(Buffer());
  node.buffers.push_back(std::move(offsets));
  node.buffers.push_back(std::move(data));
  return node;
}

Node int64_node(const std::vector<Block>& blocks, const Totals& t,
                std::vector<std::int64_t> Block::*field, const char* name) {
  Node node{"l", name, static_cast<std::int64_t>(t.items), 0, {}, {}};
  Buffer values(t.items * sizeof(std::int64_t));
  auto* v = values.as<std::int64_t>();
  for (const Block& block : blocks) {
    const auto& source = block.*field;
    if (!source.empty()) std::memcpy(v, source.data(), source.size() * sizeof *v);
    v += source.size();
  }
  node.buffers.push_back(Buffer());
  node.buffers.push_back(std::move(values));
  return node;
}

Node keyword_node(const std::vector<Block>& blocks, const Totals& t) {
  Node node{"b", "keyword", static_cast<std::int64_t>(t.items), 0, {}, {}};
  Buffer bitmap((t.items + 7) / 8);
  auto* bits = bitmap.as<std::uint8_t>();
  std::memset(bits, 0, (t.items + 7) / 8);
  std::size_t i = 0;
  for (const Block& block : blocks) {
    for (const std::uint8_t keyword : block.keywords) {
      if (keyword != 0) bits[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
      ++i;
    }
  }
  node.buffers.push_back(Buffer());
  node.buffers.push_back(std::move(bitmap));
  return node;
}

// list<utf8> of terms, or list<struct<text, start, end, position,
// increment, keyword>> of tokens; the large forms (64-bit offsets) only
// when the 32-bit ones cannot count the items or bytes.
template <typename Offset>
std::shared_ptr<const Node> join(const std::vector<Block>& blocks, Kind kind,
                                 const Totals& t) {
  constexpr bool large = sizeof(Offset) == 8;
  auto list = std::make_shared<Node>();
  list->format = large ? "+L" : "+l";
  list->length = static_cast<std::int64_t>(t.texts);
  list->null_count = static_cast<std::int64_t>(t.nulls);
  Buffer offsets((t.texts + 1) * sizeof(Offset));
  auto* o = offsets.as<Offset>();
  Offset at = 0;
  *o++ = 0;
  for (const Block& block : blocks) {
    for (const std::uint32_t length : block.lengths) *o++ = at += static_cast<Offset>(length);
  }
  list->buffers.push_back(validity(blocks, t));
  list->buffers.push_back(std::move(offsets));
  const char* text_format = large ? "U" : "u";
  if (kind == Kind::kTerms) {
    list->children.push_back(string_node<Offset>(blocks, t, text_format, "item"));
  } else {
    Node item{"+s", "item", static_cast<std::int64_t>(t.items), 0, {}, {}};
    item.buffers.push_back(Buffer());
    item.children.push_back(string_node<Offset>(blocks, t, text_format, "text"));
    item.children.push_back(int64_node(blocks, t, &Block::starts, "start"));
    item.children.push_back(int64_node(blocks, t, &Block::ends, "end"));
    item.children.push_back(int64_node(blocks, t, &Block::positions, "position"));
    item.children.push_back(int64_node(blocks, t, &Block::increments, "increment"));
    item.children.push_back(keyword_node(blocks, t));
    list->children.push_back(std::move(item));
  }
  return list;
}

std::shared_ptr<const Node> join(const std::vector<Block>& blocks, Kind kind) {
  const Totals t = totals(blocks);
  constexpr std::size_t kMax32 = std::numeric_limits<std::int32_t>::max();
  if (t.items > kMax32 || t.bytes > kMax32) {
    return join<std::int64_t>(blocks, kind, t);
  }
  return join<std::int32_t>(blocks, kind, t);
}

}  // namespace

// --- The column Python sees -------------------------------------------------

template <typename Offset>
std::int64_t offset_at(const Buffer& buffer, std::int64_t i) {
  return static_cast<std::int64_t>(
      static_cast<const Offset*>(buffer.data())[i]);
}

// An analysis result as an Arrow array: list<utf8> of terms or list<struct>
// of tokens, one entry a text, null for a null text.
class Column {
 public:
  Column(std::shared_ptr<const Node> node, Kind kind)
      : node_(std::move(node)), kind_(kind) {}

  std::size_t size() const { return static_cast<std::size_t>(node_->length); }
  const std::shared_ptr<const Node>& node() const { return node_; }
  Kind kind() const { return kind_; }

  // Lists of str, or of token dictionaries with the keys of
  // AnalyzerSpec.analyze_records; None for a null text.
  py::list to_pylist() const {
    const Node& list = *node_;
    const bool large = list.format == "+L";
    const Node& item = list.children[0];
    const Node& text = kind_ == Kind::kTerms ? item : item.children[0];
    const auto* valid = static_cast<const std::uint8_t*>(
        list.null_count == 0 ? nullptr : list.buffers[0].data());
    const auto* data = static_cast<const char*>(text.buffers[2].data());
    const auto offset = [&](const Buffer& b, std::int64_t i) {
      return large ? offset_at<std::int64_t>(b, i) : offset_at<std::int32_t>(b, i);
    };
    py::str keys[6] = {py::str("text"), py::str("start_offset"),
                       py::str("end_offset"), py::str("position"),
                       py::str("position_increment"), py::str("keyword")};
    py::list out(size());
    for (std::int64_t i = 0; i < list.length; ++i) {
      if (valid != nullptr && ((valid[i >> 3] >> (i & 7)) & 1) == 0) {
        PyList_SET_ITEM(out.ptr(), i, py::none().release().ptr());
        continue;
      }
      const std::int64_t first = offset(list.buffers[1], i);
      const std::int64_t end = offset(list.buffers[1], i + 1);
      py::list items(static_cast<std::size_t>(end - first));
      for (std::int64_t j = first; j < end; ++j) {
        const std::int64_t a = offset(text.buffers[1], j);
        const std::int64_t b = offset(text.buffers[1], j + 1);
        PyObject* term = new_str(std::string_view(
            data + a, static_cast<std::size_t>(b - a)));
        if (kind_ == Kind::kTerms) {
          PyList_SET_ITEM(items.ptr(), j - first, term);
          continue;
        }
        py::object term_object = py::reinterpret_steal<py::object>(term);
        py::dict record;
        record[keys[0]] = term_object;
        for (int f = 1; f <= 4; ++f) {
          record[keys[f]] = static_cast<const std::int64_t*>(
              item.children[f].buffers[1].data())[j];
        }
        const auto* keyword = static_cast<const std::uint8_t*>(
            item.children[5].buffers[1].data());
        record[keys[5]] = py::bool_(((keyword[j >> 3] >> (j & 7)) & 1) != 0);
        PyList_SET_ITEM(items.ptr(), j - first, record.release().ptr());
      }
      PyList_SET_ITEM(out.ptr(), i, items.release().ptr());
    }
    return out;
  }

 private:
  std::shared_ptr<const Node> node_;
  Kind kind_;
};

namespace {

Column analyze_terms(const Analyzer& analyzer, py::handle objects,
                     std::size_t threads) {
  const Texts texts(objects);
  std::vector<Block> blocks =
      run_items(texts, threads, [&](std::string_view text, Block& block) {
        TermSink sink(block);
        analyzer.analyze_into(text, sink);
      });
  py::gil_scoped_release release;
  return Column(join(blocks, Kind::kTerms), Kind::kTerms);
}

Column extract(const TermExtractor& extractor, py::handle objects,
               std::size_t threads) {
  const Texts texts(objects);
  std::vector<Block> blocks =
      run_items(texts, threads, [&](std::string_view text, Block& block) {
        for (const std::string& term : extractor.extract(text)) block.add_text(term);
      });
  py::gil_scoped_release release;
  return Column(join(blocks, Kind::kTerms), Kind::kTerms);
}

Column analyze(const Analyzer& analyzer, py::handle objects,
               std::size_t threads, std::string_view offsets) {
  const OffsetUnit unit = offset_unit(offsets);
  const Texts texts(objects);
  std::vector<Block> blocks =
      run_items(texts, threads, [&](std::string_view text, Block& block) {
        RecordSink sink(block, text, unit);
        analyzer.analyze_into(text, sink);
      });
  py::gil_scoped_release release;
  return Column(join(blocks, Kind::kTokens), Kind::kTokens);
}

py::list analyze_queries(const query::QueryAnalyzer& analyzer,
                         py::handle objects, std::size_t threads) {
  const Texts texts(objects);
  const std::vector<TextRef>& refs = texts.refs();
  std::vector<query::AnalyzedQuery> results(refs.size());
  std::size_t block_size = 0;
  run<char>(refs.size(), texts.total_bytes(), threads, block_size,
            [&](std::size_t i, char&) {
              if (!refs[i].null) results[i] = analyzer.analyze(refs[i].view());
            });
  py::list out(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) {
    py::object value = refs[i].null ? py::none() : py::cast(std::move(results[i]));
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), value.release().ptr());
  }
  return out;
}

}  // namespace
}  // namespace kestrune::python::columns

// As bindings.h does for _kestrune's classes: a Column made by __new__
// alone is refused wherever it is used.
template <>
class pybind11::detail::type_caster<kestrune::python::columns::Column>
    : public kestrune::python::constructed_caster<
          kestrune::python::columns::Column> {};

PYBIND11_MODULE(_columns, m) {
  using namespace kestrune::python::columns;
  m.doc() =
      "Analysis of many texts in one call, on threads, with Arrow columns in "
      "and out";
  // Registers the analyzer, extractor and query classes this module takes.
  py::module_::import("_kestrune.query");

  py::class_<Column>(m, "Column")
      .def("__len__", &Column::size)
      .def("to_pylist", &Column::to_pylist)
      .def(
          "__arrow_c_array__",
          [](const Column& column, py::object) {
            return array_capsules(column.node());
          },
          py::arg("requested_schema") = py::none())
      .def(
          "__arrow_c_stream__",
          [](const Column& column, py::object) {
            return stream_capsule(column.node());
          },
          py::arg("requested_schema") = py::none())
      .def(py::pickle(
          // The buffers as they are: no object per term on either side.
          [](const Column& column) {
            return py::make_tuple(static_cast<int>(column.kind()),
                                  py::bytes(save(*column.node())));
          },
          [](const py::tuple& state) {
            if (state.size() != 2) throw py::value_error("malformed column state");
            const int kind = state[0].cast<int>();
            if (kind != 0 && kind != 1) throw py::value_error("malformed column state");
            return Column(std::make_shared<const Node>(
                              load(state[1].cast<std::string_view>())),
                          static_cast<Kind>(kind));
          }))
      .def("__repr__", [](const Column& column) {
        return std::string("<kestrune column of ") + std::to_string(column.size()) +
               (column.kind() == Kind::kTerms ? " term lists>" : " token lists>");
      });

  m.def("analyze_terms", &analyze_terms, py::arg("analyzer"), py::arg("texts"),
        py::arg("threads"));
  m.def("extract", &extract, py::arg("extractor"), py::arg("texts"),
        py::arg("threads"));
  m.def("analyze", &analyze, py::arg("analyzer"), py::arg("texts"),
        py::arg("threads"), py::arg("offsets"));
  m.def("analyze_queries", &analyze_queries, py::arg("analyzer"),
        py::arg("texts"), py::arg("threads"));
}
