// Copyright kestrune authors.
//
// The check behind the casters of bindings.h, shared by the _kestrune and
// kestrune._ext modules.

#include <pybind11/pybind11.h>

#include <string>

#include "bindings.h"

namespace py = pybind11;

namespace kestrune::python {

// An instance made by __new__ alone has no value (pybind11 leaves the
// pointer null) or, should anything have loaded it unchecked, owns storage
// without a holder; every properly made instance owns a holder or is a view
// (not owned) of a live value.
bool is_constructed(py::handle src) {
  auto* type = Py_TYPE(src.ptr());
  auto* base = reinterpret_cast<PyTypeObject*>(
      py::detail::get_internals().instance_base);
  if (base == nullptr || !PyType_IsSubtype(type, base)) return true;
  auto* inst = reinterpret_cast<py::detail::instance*>(src.ptr());
  auto v_h = inst->get_value_and_holder();
  return v_h.value_ptr() != nullptr &&
         (!inst->owned || v_h.holder_constructed());
}

void require_constructed(py::handle src) {
  if (is_constructed(src)) return;
  throw py::type_error(std::string(Py_TYPE(src.ptr())->tp_name) +
                       " object is not initialized: it was made by __new__ "
                       "and its constructor never ran");
}

}  // namespace kestrune::python
