// Copyright kestrune authors.
//
// The _kestrune extension module. PYBIND11_MODULE gives multi-phase
// initialization and refuses to load into an interpreter of another
// major.minor version than the one the module was compiled against.

#include <pybind11/pybind11.h>

#include <exception>
#include <string>

#include "bindings.h"

namespace py = pybind11;

namespace {

// Instantiating pybind11's shared instance base type itself (copyreg does
// that for pickle protocols 0 and 1: pickle.dumps(obj, 0)) makes its tp_new
// throw a C++ exception into the interpreter, which terminates the process.
// The guard turns it into TypeError; valid instantiations are unaffected.
newfunc unguarded_base_new = nullptr;

PyObject* guarded_base_new(PyTypeObject* type, PyObject* args,
                           PyObject* kwargs) {
  try {
    return unguarded_base_new(type, args, kwargs);
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_TypeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_TypeError, "cannot create this object");
  }
  return nullptr;
}

void guard_instance_base_new() {
  auto* base = reinterpret_cast<PyTypeObject*>(
      py::detail::get_internals().instance_base);
  if (base == nullptr || base->tp_new == guarded_base_new) return;
  unguarded_base_new = base->tp_new;
  base->tp_new = guarded_base_new;
  PyType_Modified(base);
}

}  // namespace

PYBIND11_MODULE(_kestrune, m) {
  m.doc() = "Python bindings for the kestrune English analysis library";
  guard_instance_base_new();

  kestrune::python::register_token(m);
  kestrune::python::register_term_character_policy(m);
  kestrune::python::register_analyzers(m);
  kestrune::python::register_term_extraction(m);

  // def_submodule registers "_kestrune.query" in sys.modules, sets its
  // docstring, copies the parent's __file__ when there is one and makes it
  // the attribute `query`.
  py::module_ query =
      m.def_submodule("query", "Query parsing and analysis helpers");
  kestrune::python::register_query(query);
}
