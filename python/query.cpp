// Copyright kestrune authors.
//
// The query submodule: query parsing, rewrite rules and their validation.

#include "bindings.h"

namespace py = pybind11;

namespace kestrune::python {

void register_query(py::module_& /*query*/) {}

}  // namespace kestrune::python
