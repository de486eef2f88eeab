// Copyright kestrune authors.
//
// The _kestrune extension module. PYBIND11_MODULE gives multi-phase
// initialization and refuses to load into an interpreter of another
// major.minor version than the one the module was compiled against.

#include <pybind11/pybind11.h>

#include "bindings.h"

namespace py = pybind11;

PYBIND11_MODULE(_kestrune, m) {
  m.doc() = "Python bindings for the kestrune English analysis library";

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
