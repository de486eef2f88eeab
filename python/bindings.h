// Copyright kestrune authors.
//
// Registration functions of the _kestrune module, one group per subsystem.
// module.cpp calls them in the order the module's names are registered:
// later registrations name earlier types in signatures and default values.

#ifndef KESTRUNE_PYTHON_BINDINGS_H_
#define KESTRUNE_PYTHON_BINDINGS_H_

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace kestrune::python {

// analysis.cpp
void register_token(pybind11::module_& m);
void register_analyzers(pybind11::module_& m);  // Analyzer, options, English

// term_extraction.cpp
void register_term_character_policy(pybind11::module_& m);
void register_term_extraction(pybind11::module_& m);  // options, extractor

// query.cpp: fills the already created query submodule.
void register_query(pybind11::module_& query);

}  // namespace kestrune::python

#endif  // KESTRUNE_PYTHON_BINDINGS_H_
