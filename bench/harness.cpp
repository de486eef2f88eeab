// Copyright kestrune authors.

#include "harness.h"

#include <exception>
#include <memory>
#include <utility>

namespace kestrune_bench {
namespace {

// Shared by every run of one benchmark: the runner calls the benchmark
// function again for each iteration count it tries, and the workload and its
// reference count are built only once.
struct Slot {
  std::function<Workload()> make;
  bool ready = false;
  Workload workload;
  std::uint64_t expected = 0;
  std::string error;
};

void prepare(Slot& slot) {
  slot.ready = true;
  try {
    slot.workload = slot.make();
    if (!slot.workload.error.empty()) {
      slot.error = slot.workload.error;
      return;
    }
    // Also warms up: ICU data, the thread's break iterator, allocator.
    slot.expected = slot.workload.pass();
  } catch (const std::exception& e) {
    slot.error = std::string("reference pass threw: ") + e.what();
    return;
  }
  if (slot.expected == 0) slot.error = "reference pass produced nothing";
}

void run(Slot& slot, benchmark::State& state) {
  if (!slot.ready) prepare(slot);
  if (!slot.error.empty()) {
    state.SkipWithError(slot.error.c_str());
    return;
  }
  const Workload& workload = slot.workload;
  std::string mismatch;
  for (auto _ : state) {
    const std::uint64_t count = workload.pass();
    if (count != slot.expected) {
      mismatch = "pass produced " + std::to_string(count) +
                 ", reference pass " + std::to_string(slot.expected);
      state.SkipWithError(mismatch.c_str());
      break;
    }
  }
  const auto passes = static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(passes * static_cast<std::int64_t>(workload.bytes));
  const std::uint64_t items =
      workload.items != 0 ? workload.items : slot.expected;
  state.SetItemsProcessed(passes * static_cast<std::int64_t>(items));
}

}  // namespace

benchmark::internal::Benchmark* add_benchmark(const std::string& name,
                                              const std::string& count_name,
                                              std::function<Workload()> make) {
  auto slot = std::make_shared<Slot>();
  slot->make = std::move(make);
  return benchmark::RegisterBenchmark(
      name.c_str(), [slot, count_name](benchmark::State& state) {
        run(*slot, state);
        if (slot->error.empty()) {
          state.counters[count_name] =
              benchmark::Counter(static_cast<double>(slot->expected));
        }
      });
}

}  // namespace kestrune_bench
