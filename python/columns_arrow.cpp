// Copyright kestrune authors.

#include "columns_arrow.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace py = pybind11;

namespace kestrune::python::columns {
namespace {

// Collects the texts of a Python call as TextRef views and hands result columns back to Python as
// Arrow data. Texts tries the Arrow array protocol, then the stream protocol, then plain
// iteration; both Arrow routes meet in append, which picks a reader by the schema's format string.
// On the way out, fill_schema and fill_array lay a shared Node tree out as Arrow C structs, and
// new_capsule wraps them for Python. Each struct's private data holds a reference to the root
// node, so buffers are shared, not copied, until the last release. save and load turn the same
// tree into bytes and back.
constexpr const char* kTypeHint =
    "texts must be utf8, large_utf8, string_view or binary values";

// Arrow keeps one validity bit per slot, lowest bit first, and the array's offset shifts the bits
// as well as the values. With offset 3 and i 7 the bit is 10: byte 1, bit 2. A null_count of -1
// (not computed) is not 0, so it goes on to the bitmap.
bool is_valid(const ArrowArray& array, std::int64_t i) {
  if (array.null_count == 0 || array.buffers[0] == nullptr) return true;
  const std::int64_t bit = array.offset + i;
  const auto* bitmap = static_cast<const std::uint8_t*>(array.buffers[0]);
  return ((bitmap[bit >> 3] >> (bit & 7)) & 1) != 0;
}

[[noreturn]] void malformed(const char* what) {
  throw py::value_error(std::string("malformed Arrow array: ") + what);
}

void require_buffers(const ArrowArray& array, std::int64_t n) {
  if (array.n_buffers < n) malformed("too few buffers");
}

// Reads the layout of n + 1 offsets into one data buffer. With offsets 0, 3, 3, 8, row 1 is an
// empty text, not a null, and row 2 is the 5 bytes from 3. Offset is the width of the stored
// offsets and has to match the format that append saw.
template <typename Offset>
void append_offsets(const ArrowArray& array, std::int64_t first,
                    std::int64_t count, std::vector<TextRef>& out,
                    std::size_t& total) {
  // Has to come before buffers 1 and 2 are read just below.
  require_buffers(array, 3);
  const auto* offsets = static_cast<const Offset*>(array.buffers[1]);
  const auto* data = static_cast<const char*>(array.buffers[2]);
  for (std::int64_t i = first; i < first + count; ++i) {
    // A null's offsets are not looked at, and it adds nothing to total.
    if (!is_valid(array, i)) {
      out.push_back({nullptr, 0, true});
      continue;
    }
    const std::int64_t start = offsets[array.offset + i];
    const std::int64_t end = offsets[array.offset + i + 1];
    if (start < 0 || end < start) malformed("offsets out of order");
    const auto size = static_cast<std::size_t>(end - start);
    out.push_back({data + start, size, false});
    total += size;
  }
}

// A view is 16 bytes: the length, then up to 12 bytes inline, or a 4-byte
// prefix, the index of a data buffer and the offset in it.
void append_views(const ArrowArray& array, std::int64_t first,
                  std::int64_t count, std::vector<TextRef>& out,
                  std::size_t& total) {
  require_buffers(array, 3);
  const auto* views = static_cast<const std::uint8_t*>(array.buffers[1]);
  // Buffers 2 to n-2 hold data; the last one their sizes.
  const std::int64_t data_buffers = array.n_buffers - 3;
  for (std::int64_t i = first; i < first + count; ++i) {
    if (!is_valid(array, i)) {
      out.push_back({nullptr, 0, true});
      continue;
    }
    // The array's offset counts views, not bytes: with offset 2 and i 3 the view starts at byte
    // 80. Its fields are copied out with memcpy because a byte pointer promises no alignment for a
    // 32-bit read.
    const std::uint8_t* view = views + 16 * (array.offset + i);
    std::int32_t length;
    std::memcpy(&length, view, 4);
    if (length < 0) malformed("negative view length");
    const char* data;
    // Up to 12 bytes sit in the view itself, so the ref points into the views buffer; a length of
    // 13 is the first to use a data buffer.
    if (length <= 12) {
      data = reinterpret_cast<const char*>(view + 4);
    } else {
      std::int32_t index;
      std::int32_t offset;
      std::memcpy(&index, view + 8, 4);
      std::memcpy(&offset, view + 12, 4);
      // With n_buffers 5, data_buffers is 2: indexes 0 and 1 mean buffers 2 and 3, and index 2 is
      // refused because buffer 4 holds the sizes.
      if (index < 0 || index >= data_buffers || offset < 0) {
        malformed("view refers to no data buffer");
      }
      data = static_cast<const char*>(array.buffers[2 + index]) + offset;
    }
    out.push_back({data, static_cast<std::size_t>(length), false});
    total += static_cast<std::size_t>(length);
  }
}

// The pointer a capsule of `name` holds, or the Python error.
template <typename T>
T* capsule_pointer(py::handle capsule, const char* name) {
  // PyCapsule_GetPointer compares the names and sets the Python error if they differ or the object
  // is no capsule. The name is all that vouches for the cast to T, so the two must be kept in step
  // at each call.
  void* pointer = PyCapsule_GetPointer(capsule.ptr(), name);
  if (pointer == nullptr) throw py::error_already_set();
  return static_cast<T*>(pointer);
}

// Moves the struct out of the producer's capsule, which then releases
// nothing.
template <typename T>
std::unique_ptr<T> take(T* source) {
  auto owned = std::make_unique<T>(*source);
  source->release = nullptr;
  return owned;
}

}  // namespace

// An object that offers both protocols is read as an array. The Arrow checks come before
// iteration, since an Arrow column may be iterable too. If a step throws, the members built so far
// are destroyed, which releases the Arrow structs already taken.
Texts::Texts(py::handle texts) {
  if (py::hasattr(texts, "__arrow_c_array__")) {
    py::tuple capsules = texts.attr("__arrow_c_array__")();
    if (capsules.size() != 2) throw py::type_error("__arrow_c_array__ must return two capsules");
    add_arrow_array(capsules[0], capsules[1]);
  } else if (py::hasattr(texts, "__arrow_c_stream__")) {
    add_arrow_stream(texts.attr("__arrow_c_stream__")());
  } else {
    add_sequence(texts);
  }
}

void Texts::add_sequence(py::handle texts) {
  // Both are iterable themselves: "abc" would otherwise pass as three texts of one letter each.
  if (PyUnicode_Check(texts.ptr()) || PyBytes_Check(texts.ptr())) {
    throw py::type_error("texts must be a collection of texts, not a single text");
  }
  // Gives a list or tuple back as it is, with a new reference, and gathers any other iterable into
  // a new list. sequence_ takes over that reference, while the items read below are borrowed from
  // the container.
  PyObject* fast = PySequence_Fast(texts.ptr(), "texts must be iterable");
  if (fast == nullptr) throw py::error_already_set();
  sequence_ = py::reinterpret_steal<py::object>(fast);
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
  PyObject** items = PySequence_Fast_ITEMS(fast);
  refs_.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = items[i];
    TextRef ref;
    if (item == Py_None) {
      ref.null = true;  // as an Arrow null, as pandas holds a missing text
    } else if (PyUnicode_Check(item)) {
      Py_ssize_t size = 0;
      // The UTF-8 form is cached inside the str object, so the pointer lasts as long as the str
      // and needs no freeing here.
      ref.data = PyUnicode_AsUTF8AndSize(item, &size);
      if (ref.data == nullptr) {
        // A lone surrogate: the single call refuses such a str too.
        PyErr_Clear();
        throw py::type_error("texts[" + std::to_string(i) +
                             "] is not encodable as UTF-8");
      }
      ref.size = static_cast<std::size_t>(size);
    } else if (PyBytes_Check(item)) {
      ref.data = PyBytes_AS_STRING(item);
      ref.size = static_cast<std::size_t>(PyBytes_GET_SIZE(item));
    } else if (PyByteArray_Check(item)) {
      // Another thread may resize it while the lock is released.
      const std::string& copy = copies_.emplace_back(
          PyByteArray_AS_STRING(item),
          static_cast<std::size_t>(PyByteArray_GET_SIZE(item)));
      // The pointer stays good as more copies are added because a deque does not move its elements
      // when it grows at the end. In a vector, short strings, whose characters may lie inside the
      // string object, would move and leave refs_ dangling.
      ref.data = copy.data();
      ref.size = copy.size();
    } else {
      throw py::type_error("texts[" + std::to_string(i) +
                           "] must be str, bytes or None, not " +
                           Py_TYPE(item)->tp_name);
    }
    refs_.push_back(ref);
    total_bytes_ += ref.size;
  }
}

void Texts::add_arrow_array(py::handle schema_capsule,
                            py::handle array_capsule) {
  auto* schema = capsule_pointer<ArrowSchema>(schema_capsule, "arrow_schema");
  auto* array = capsule_pointer<ArrowArray>(array_capsule, "arrow_array");
  // This release() is the one of unique_ptr: it passes the raw pointer from take's plain owner to
  // the member's owner, whose Release deleter also calls the Arrow release callback. The Arrow
  // struct itself is not released here.
  schemas_.emplace_back(take(schema).release());
  arrays_.emplace_back(take(array).release());
  add_array(*schemas_.back(), *arrays_.back());
}

void Texts::add_arrow_stream(py::handle stream_capsule) {
  auto* source =
      capsule_pointer<ArrowArrayStream>(stream_capsule, "arrow_array_stream");
  ArrowArrayStream stream = *source;
  // The local copy now owns the stream, so the capsule's destructor finds nothing to release.
  source->release = nullptr;
  // Releases the stream on each way out, by return or by exception. The arrays it yielded have a
  // lifetime of their own under the Arrow stream interface, so the refs into them outlast it.
  struct StreamGuard {
    ArrowArrayStream* stream;
    ~StreamGuard() {
      if (stream->release != nullptr) stream->release(stream);
    }
  } guard{&stream};
  // The message belongs to the stream, so it is copied into the exception before unwinding runs
  // the guard. Without a message the code is read as an errno value.
  const auto fail = [&](int code) {
    const char* message = stream.get_last_error(&stream);
    throw std::runtime_error(
        std::string("failed to read an Arrow stream: ") +
        (message != nullptr ? message : std::strerror(code)));
  };
  schemas_.emplace_back(std::make_unique<ArrowSchema>().release());
  // A null release marks the struct as empty: if get_schema fails, the deleter frees the memory
  // but calls no callback. The array structs below follow the same rule.
  schemas_.back()->release = nullptr;
  if (const int code = stream.get_schema(&stream, schemas_.back().get());
      code != 0) {
    fail(code);
  }
  for (;;) {
    arrays_.emplace_back(std::make_unique<ArrowArray>().release());
    arrays_.back()->release = nullptr;
    if (const int code = stream.get_next(&stream, arrays_.back().get());
        code != 0) {
      fail(code);
    }
    // A successful get_next that leaves release null is how a stream says it has ended; the unused
    // struct is dropped again.
    if (arrays_.back()->release == nullptr) {
      arrays_.pop_back();
      break;
    }
    add_array(*schemas_.back(), *arrays_.back());
  }
}

void Texts::add_array(const ArrowSchema& schema, const ArrowArray& array) {
  refs_.reserve(refs_.size() + static_cast<std::size_t>(array.length));
  append(schema, array, 0, array.length);
}

// Appends count refs for the rows from first on, where first does not include array.offset: the
// readers add that themselves. The struct case calls this again for its single child.
void Texts::append(const ArrowSchema& schema, const ArrowArray& array,
                   std::int64_t first, std::int64_t count) {
  const std::string_view format = schema.format;
  // Checked before the format, which in a dictionary-encoded column describes the indices and not
  // the texts.
  if (schema.dictionary != nullptr) {
    throw py::type_error(std::string("dictionary-encoded Arrow columns are not read: ") + kTypeHint);
  }
  if (format == "u" || format == "z") {
    append_offsets<std::int32_t>(array, first, count, refs_, total_bytes_);
  } else if (format == "U" || format == "Z") {
    append_offsets<std::int64_t>(array, first, count, refs_, total_bytes_);
  } else if (format == "vu" || format == "vz") {
    append_views(array, first, count, refs_, total_bytes_);
  } else if (format == "+s") {
    // A table of one column (a record batch), as engines export query
    // results: its rows are the column's texts; a null row is a null.
    if (schema.n_children != 1 || array.n_children != 1) {
      throw py::type_error("a table of texts must have exactly one column, not " +
                           std::to_string(schema.n_children));
    }
    // Earlier chunks of a stream may already have filled refs_, so row i of this call is at base +
    // i.
    const std::size_t base = refs_.size();
    // The struct's offset applies to its child on top of the child's own. With struct offset 2,
    // child offset 5 and first 0, row 0 is slot 7 of the child's buffers.
    append(*schema.children[0], *array.children[0], array.offset + first, count);
    for (std::int64_t i = 0; i < count; ++i) {
      // A row is null if either the struct or the child says so; the child's nulls are already in
      // refs_, so this pass adds the struct's.
      if (!is_valid(array, first + i)) {
        refs_[base + static_cast<std::size_t>(i)] = {nullptr, 0, true};
      }
    }
  } else {
    throw py::type_error("Arrow type with format '" + std::string(format) +
                         "' is not read: " + kTypeHint);
  }
}

// Rounds up to whole 8-byte words with at least one byte to spare: 13 bytes take 2 words, 16 take
// 3, and 0 take 1. The memory is left uninitialized, so whoever makes the buffer must fill it.
Buffer::Buffer(std::size_t bytes)
    : data_(std::make_unique_for_overwrite<std::uint64_t[]>(bytes / 8 + 1)),
      size_(bytes) {}

const void* Buffer::data() const {
  // Empty data buffers still get an address: some consumers read one
  // offset or byte past what the lengths say is there.
  static const std::uint64_t empty[2] = {0, 0};
  return data_ != nullptr ? data_.get() : empty;
}

namespace {

// Writes the value's bytes in the machine's own byte order; Reader::get copies them back the same
// way.
template <typename T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_string(std::string& out, std::string_view text) {
  put<std::uint64_t>(out, text.size());
  out.append(text);
}

// Lays the node out depth first, with a 64-bit size before each string and buffer and a count
// before each list. Format "u", an empty name, buffers of 0, 8 and 3 bytes and no children make 84
// bytes. load_from reads the fields in this same order, so the two must change together.
void save_into(const Node& node, std::string& out) {
  put_string(out, node.format);
  put_string(out, node.name);
  put<std::int64_t>(out, node.length);
  put<std::int64_t>(out, node.null_count);
  put<std::uint64_t>(out, node.buffers.size());
  for (const Buffer& buffer : node.buffers) {
    put_string(out, {static_cast<const char*>(buffer.data()), buffer.size()});
  }
  put<std::uint64_t>(out, node.children.size());
  for (const Node& child : node.children) save_into(child, out);
}

// Eats the bytes from the front, with take as the single place that checks and advances. The views
// it returns point into the caller's bytes, so load_from copies what it keeps.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <typename T>
  T get() {
    T value;
    std::memcpy(&value, take(sizeof value).data(), sizeof value);
    return value;
  }

  std::string_view get_string() {
    return take(get<std::uint64_t>());
  }

  bool done() const { return bytes_.empty(); }

 private:
  std::string_view take(std::uint64_t size) {
    // Compares at full 64-bit width before anything is cut off, so a huge stored size ends here
    // rather than in an allocation.
    if (size > bytes_.size()) throw py::value_error("truncated column state");
    const std::string_view part = bytes_.substr(0, size);
    bytes_.remove_prefix(size);
    return part;
  }

  std::string_view bytes_;
};

// Rebuilds one node and, by recursion, its children. The root has depth 0, so nine levels load and
// a tenth is refused; nodes given to save must keep within these limits on depth, buffers and
// children to load again.
Node load_from(Reader& in, int depth) {
  if (depth > 8) throw py::value_error("malformed column state");
  Node node;
  node.format = in.get_string();
  node.name = in.get_string();
  node.length = in.get<std::int64_t>();
  node.null_count = in.get<std::int64_t>();
  const auto buffers = in.get<std::uint64_t>();
  if (buffers > 4) throw py::value_error("malformed column state");
  for (std::uint64_t i = 0; i < buffers; ++i) {
    const std::string_view bytes = in.get_string();
    Buffer& buffer =
        node.buffers.emplace_back(bytes.empty() ? Buffer() : Buffer(bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer.as<char>(), bytes.data(), bytes.size());
  }
  const auto children = in.get<std::uint64_t>();
  if (children > 8) throw py::value_error("malformed column state");
  for (std::uint64_t i = 0; i < children; ++i) {
    node.children.push_back(load_from(in, depth + 1));
  }
  return node;
}

// What an exported schema needs until its release: root keeps the format and name strings alive,
// and child_pointers point into children. That vector must not grow once the pointers are taken.
struct SchemaPrivate {
  std::shared_ptr<const Node> root;
  std::vector<ArrowSchema> children;
  std::vector<ArrowSchema*> child_pointers;
};

struct ArrayPrivate {
  std::shared_ptr<const Node> root;
  std::vector<const void*> buffers;
  std::vector<ArrowArray> children;
  std::vector<ArrowArray*> child_pointers;
};

// Frees what the schema refers to but not the struct itself, which belongs to the caller or to the
// parent's children. A child whose release is null was moved out by the consumer and is skipped;
// owned goes last, since the children live in it.
void release_schema(ArrowSchema* schema) {
  std::unique_ptr<SchemaPrivate> owned(
      static_cast<SchemaPrivate*>(schema->private_data));
  for (ArrowSchema* child : owned->child_pointers) {
    if (child->release != nullptr) child->release(child);
  }
  schema->release = nullptr;
}

void release_array(ArrowArray* array) {
  std::unique_ptr<ArrayPrivate> owned(
      static_cast<ArrayPrivate*>(array->private_data));
  for (ArrowArray* child : owned->child_pointers) {
    if (child->release != nullptr) child->release(child);
  }
  array->release = nullptr;
}

// Each level holds its own reference to root, so a child moved out by a consumer can outlive its
// parent. Braced initializers run left to right, so the child pointers are read before
// owned.release() gives the owner up; private_data must stay last.
void fill_schema(const Node& node, const std::shared_ptr<const Node>& root,
                 ArrowSchema* out) {
  auto owned = std::make_unique<SchemaPrivate>();
  owned->root = root;
  owned->children.resize(node.children.size());
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    fill_schema(node.children[i], root, &owned->children[i]);
    owned->child_pointers.push_back(&owned->children[i]);
  }
  *out = ArrowSchema{node.format.c_str(),
                     node.name.c_str(),
                     nullptr,
                     ARROW_FLAG_NULLABLE,
                     static_cast<std::int64_t>(node.children.size()),
                     owned->child_pointers.data(),
                     nullptr,
                     &release_schema,
                     owned.release()};
}

// Points the Arrow struct at the node's buffers without copying. Whether buffer 0 becomes null
// depends on null_count, not on the buffer's size, so a node with a bitmap must carry its true
// count or its nulls vanish. The other buffers get an address even when empty.
void fill_array(const Node& node, const std::shared_ptr<const Node>& root,
                ArrowArray* out) {
  auto owned = std::make_unique<ArrayPrivate>();
  owned->root = root;
  for (std::size_t i = 0; i < node.buffers.size(); ++i) {
    // An empty validity bitmap means no nulls: a null pointer.
    owned->buffers.push_back(i == 0 && node.null_count == 0
                                 ? nullptr
                                 : node.buffers[i].data());
  }
  owned->children.resize(node.children.size());
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    fill_array(node.children[i], root, &owned->children[i]);
    owned->child_pointers.push_back(&owned->children[i]);
  }
  *out = ArrowArray{node.length,
                    node.null_count,
                    0,
                    static_cast<std::int64_t>(node.buffers.size()),
                    static_cast<std::int64_t>(node.children.size()),
                    owned->buffers.data(),
                    owned->child_pointers.data(),
                    nullptr,
                    &release_array,
                    owned.release()};
}

// Releases what a capsule of ours still holds (nothing, once a consumer
// moved it out) and frees the struct.
template <typename T>
void capsule_deleter(PyObject* capsule) {
  // Asking for the capsule's current name makes the lookup work under whatever name it bears by
  // now.
  auto* value =
      static_cast<T*>(PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule)));
  if (value == nullptr) {
    // A destructor has no caller to raise to, so the error is reported and dropped.
    PyErr_WriteUnraisable(capsule);
    return;
  }
  if (value->release != nullptr) value->release(value);
  std::unique_ptr<T> owned(value);
}

// The struct stays with value until the capsule exists, because on failure the deleter never runs
// and unique_ptr alone would not call the Arrow release. The capsule keeps the name pointer
// without copying it, so name must outlive it, as a literal does.
template <typename T>
py::object new_capsule(std::unique_ptr<T> value, const char* name,
                       PyCapsule_Destructor deleter) {
  PyObject* capsule = PyCapsule_New(value.get(), name, deleter);
  if (capsule == nullptr) {
    if (value->release != nullptr) value->release(value.get());
    throw py::error_already_set();
  }
  value.release();
  return py::reinterpret_steal<py::object>(capsule);
}

// A stream of one array: the node.
struct StreamPrivate {
  std::shared_ptr<const Node> root;
  bool done = false;
};

// Called through a C interface, which no exception may cross, so each one becomes an error code.
int stream_get_schema(ArrowArrayStream* stream, ArrowSchema* out) {
  try {
    auto* state = static_cast<StreamPrivate*>(stream->private_data);
    export_schema(state->root, out);
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

int stream_get_next(ArrowArrayStream* stream, ArrowArray* out) {
  try {
    auto* state = static_cast<StreamPrivate*>(stream->private_data);
    if (state->done) {
      out->release = nullptr;
      return 0;
    }
    export_array(state->root, out);
    // Set after the export, so a call that failed can be tried again; the next call then reports
    // the end with a null release.
    state->done = true;
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

// With no message to offer, the consumer is left with the error code, the case that fail in
// add_arrow_stream covers with strerror.
const char* stream_last_error(ArrowArrayStream*) { return nullptr; }

// Drops the stream's own reference to the node; arrays already handed out hold theirs and stay
// valid.
void stream_release(ArrowArrayStream* stream) {
  std::unique_ptr<StreamPrivate> owned(
      static_cast<StreamPrivate*>(stream->private_data));
  stream->release = nullptr;
}

}  // namespace

std::string save(const Node& node) {
  std::string out;
  save_into(node, out);
  return out;
}

Node load(std::string_view bytes) {
  Reader in(bytes);
  Node node = load_from(in, 0);
  // Bytes left over after a whole node are refused too.
  if (!in.done()) throw py::value_error("malformed column state");
  return node;
}

void export_schema(const std::shared_ptr<const Node>& root, ArrowSchema* out) {
  // The node is passed twice: first as the one to describe, which changes as the recursion
  // descends, then as the owner to keep alive, which stays the root.
  fill_schema(*root, root, out);
}

void export_array(const std::shared_ptr<const Node>& root, ArrowArray* out) {
  fill_array(*root, root, out);
}

py::tuple array_capsules(const std::shared_ptr<const Node>& root) {
  auto schema = std::make_unique<ArrowSchema>();
  export_schema(root, schema.get());
  // Wrapped before the array is built, so if that fails the capsule's deleter releases the schema.
  py::object schema_capsule =
      new_capsule(std::move(schema), "arrow_schema", &capsule_deleter<ArrowSchema>);
  auto array = std::make_unique<ArrowArray>();
  export_array(root, array.get());
  py::object array_capsule =
      new_capsule(std::move(array), "arrow_array", &capsule_deleter<ArrowArray>);
  return py::make_tuple(schema_capsule, array_capsule);
}

// Each call makes a stream with its own done flag, so one capsule yields the array once, while
// further calls can stream the same node again.
py::object stream_capsule(const std::shared_ptr<const Node>& root) {
  auto state = std::make_unique<StreamPrivate>();
  state->root = root;
  auto stream = std::make_unique<ArrowArrayStream>(
      ArrowArrayStream{&stream_get_schema, &stream_get_next, &stream_last_error,
                       &stream_release, state.release()});
  return new_capsule(std::move(stream), "arrow_array_stream",
                     &capsule_deleter<ArrowArrayStream>);
}

}  // namespace kestrune::python::columns
