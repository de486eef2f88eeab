// Copyright kestrune authors.
//
// Worker threads kept across calls of kestrune._columns, so that their
// per-thread state (ICU word iterator, stem memo, transliterator) stays warm
// and a call on a few thousand texts pays no thread start-up.

#ifndef KESTRUNE_PYTHON_WORKER_POOL_H_
#define KESTRUNE_PYTHON_WORKER_POOL_H_

#include <cstddef>
#include <functional>

namespace kestrune::python::columns {

// Runs `work` on the calling thread and on `helpers` more threads at once,
// and returns when every run of it has returned. `work` must not throw.
// Helpers come from a process-wide pool, kept after the call, up to the
// machine's processor count; the rest (and all of them while another call
// holds the pool) are threads started for this call. A child made by fork
// starts a pool of its own.
void run_on_threads(std::size_t helpers, const std::function<void()>& work);

}  // namespace kestrune::python::columns

#endif  // KESTRUNE_PYTHON_WORKER_POOL_H_
