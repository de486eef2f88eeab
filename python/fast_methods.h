// Copyright kestrune authors.
//
// A direct CPython entry point for the hottest text methods. pybind11's
// dispatch (overload resolution, argument casters, the return-value policy)
// costs as much as analysing a short query; a METH_FASTCALL method taking
// one str skips it. To measure it, compare the per-call time on an empty
// text that bench/python_bench.py prints with and without this entry point. Every other call (bytes,
// keywords, a wrong argument, an instance whose constructor never ran) goes
// to the pybind11 method the fast one replaces, so conversions, errors,
// messages and the docstring stay that method's.

#ifndef KESTRUNE_PYTHON_FAST_METHODS_H_
#define KESTRUNE_PYTHON_FAST_METHODS_H_

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "bindings.h"

namespace kestrune::python {

// A new str from well-formed UTF-8 (every text the analyzer makes); ASCII,
// the common case, is copied without decoding.
inline PyObject* new_str(std::string_view text) {
  bool ascii = true;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  PyObject* str;
  if (ascii) {
    str = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
    if (str != nullptr) {
      std::memcpy(PyUnicode_DATA(str), text.data(), text.size());
    }
  } else {
    str = PyUnicode_DecodeUTF8(text.data(),
                               static_cast<Py_ssize_t>(text.size()), nullptr);
  }
  if (str == nullptr) throw pybind11::error_already_set();
  return str;
}

// A new list of str from well-formed UTF-8 strings.
inline PyObject* new_str_list(const std::vector<std::string>& texts) {
  pybind11::list list(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), new_str(texts[i]));
  }
  return list.release().ptr();
}

// Replaces the pybind11 method `name` of the bound class of T by one that
// answers a call with one positional str by Impl(const T&, std::string_view)
// (a new reference, or an exception) and passes every other call to the
// pybind11 method. install() runs once, after pybind11 defined the method
// and before the module is used; each method has its own Impl, hence its
// own instantiation and static state.
template <typename T, PyObject* (*Impl)(const T&, std::string_view)>
class FastTextMethod {
 public:
  static void install(pybind11::handle cls, const char* name) {
    namespace py = pybind11;
    type_ = py::detail::get_type_info(typeid(T));
    if (type_ == nullptr) throw std::logic_error("class is not bound");
    // The instancemethod pybind11 stores wraps the function it calls.
    py::object method = cls.attr("__dict__")[name];
    original_ = py::object(method.attr("__func__")).release().ptr();
    doc_ = py::str(method.attr("__doc__"));
    def_ = PyMethodDef{
        name,
        reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call)),
        METH_FASTCALL | METH_KEYWORDS, doc_.c_str()};
    py::object descriptor = py::reinterpret_steal<py::object>(
        PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &def_));
    if (!descriptor) throw py::error_already_set();
    py::setattr(cls, name, descriptor);
  }

 private:
  static PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
    namespace py = pybind11;
    if (nargs == 1 && kwnames == nullptr && PyUnicode_CheckExact(args[0])) {
      py::detail::type_caster_generic caster(type_);
      if (is_constructed(self) && caster.load(self, false)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(args[0], &size);
        if (utf8 != nullptr) {
          try {
            return Impl(*static_cast<const T*>(caster.value),
                        std::string_view(utf8, static_cast<std::size_t>(size)));
          } catch (py::error_already_set& e) {
            e.restore();
            return nullptr;
          } catch (...) {
            py::detail::try_translate_exceptions();
            return nullptr;
          }
        }
        PyErr_Clear();  // lone surrogates: the pybind11 method reports them
      }
    }
    PyObject* bound = PyMethod_New(original_, self);
    if (bound == nullptr) return nullptr;
    PyObject* result = PyObject_Vectorcall(bound, args, nargs, kwnames);
    Py_DECREF(bound);
    return result;
  }

  static inline const pybind11::detail::type_info* type_ = nullptr;
  static inline PyObject* original_ = nullptr;  // kept for the process
  static inline std::string doc_;
  static inline PyMethodDef def_{};
};

}  // namespace kestrune::python

#endif  // KESTRUNE_PYTHON_FAST_METHODS_H_
