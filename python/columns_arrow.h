// Copyright kestrune authors.
//
// Columns of texts in, Arrow arrays out, for kestrune._columns. Texts are
// read where they live (a Python str's UTF-8, a bytes object, an Arrow
// buffer) and kept alive for the call; results leave as Arrow arrays
// through the C data interface, their buffers shared with every consumer
// and freed when the last one releases them.

#ifndef KESTRUNE_PYTHON_COLUMNS_ARROW_H_
#define KESTRUNE_PYTHON_COLUMNS_ARROW_H_

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arrow_c.h"

namespace kestrune::python::columns {

// One input text, or a null (an Arrow null).
struct TextRef {
  const char* data = nullptr;
  std::size_t size = 0;
  bool null = false;

  std::string_view view() const { return {data, size}; }
};

// The texts of one call. Built with the interpreter lock held; the views
// stay valid while the object lives, with or without the lock. Destroy it
// with the lock held (Arrow producers may free Python objects).
class Texts {
 public:
  // Any object with __arrow_c_array__ or __arrow_c_stream__ holding utf8,
  // large_utf8, string_view or their binary forms (or a struct of one such
  // column, as a one-column table exports itself); otherwise an iterable of
  // str, bytes and None (a null). Raises TypeError for anything else.
  explicit Texts(pybind11::handle texts);
  Texts(const Texts&) = delete;
  Texts& operator=(const Texts&) = delete;

  const std::vector<TextRef>& refs() const { return refs_; }
  std::size_t total_bytes() const { return total_bytes_; }

 private:
  void add_sequence(pybind11::handle texts);
  void add_arrow_array(pybind11::handle schema_capsule,
                       pybind11::handle array_capsule);
  void add_arrow_stream(pybind11::handle stream_capsule);
  void add_array(const ArrowSchema& schema, const ArrowArray& array);
  void append(const ArrowSchema& schema, const ArrowArray& array,
              std::int64_t first, std::int64_t count);

  std::vector<TextRef> refs_;
  std::size_t total_bytes_ = 0;
  pybind11::object sequence_;
  std::deque<std::string> copies_;  // bytearray texts, which may move
  // Released when the texts go, arrays before their schemas.
  struct Release {
    template <typename T>
    void operator()(T* value) const {
      if (value->release != nullptr) value->release(value);
      std::default_delete<T>()(value);
    }
  };
  std::vector<std::unique_ptr<ArrowSchema, Release>> schemas_;
  std::vector<std::unique_ptr<ArrowArray, Release>> arrays_;
};

// A buffer of an exported array, aligned for any element type.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t bytes);
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data_.get());
  }
  const void* data() const;
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint64_t[]> data_;
  std::size_t size_ = 0;
};

// An Arrow array with its type, owned by C++ until exported. A buffer left
// empty (default-constructed) is exported as a null pointer: a validity
// bitmap of an array without nulls.
struct Node {
  std::string format;
  std::string name;
  std::int64_t length = 0;
  std::int64_t null_count = 0;
  std::vector<Buffer> buffers;
  std::vector<Node> children;
};

// The node as bytes and back, for pickling; load raises ValueError for
// bytes that save did not make.
std::string save(const Node& node);
Node load(std::string_view bytes);

// Fills `out` with the type and data of `root`; out->release frees what it
// took. The node stays shared with the caller.
void export_schema(const std::shared_ptr<const Node>& root, ArrowSchema* out);
void export_array(const std::shared_ptr<const Node>& root, ArrowArray* out);

// The PyCapsule forms: "arrow_schema" and "arrow_array" capsules as a
// tuple, or one "arrow_array_stream" capsule yielding the one array.
pybind11::tuple array_capsules(const std::shared_ptr<const Node>& root);
pybind11::object stream_capsule(const std::shared_ptr<const Node>& root);

}  // namespace kestrune::python::columns

#endif  // KESTRUNE_PYTHON_COLUMNS_ARROW_H_
