// Copyright kestrune authors.

#include "harness.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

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

// Every registered benchmark's slot, by name, for paired_speed().
std::map<std::string, std::shared_ptr<Slot>>& slots() {
  static std::map<std::string, std::shared_ptr<Slot>> by_name;
  return by_name;
}

// CPU time of this thread, in seconds.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of one pass, or -1 when the pass does not reproduce the
// reference count.
double time_pass(const Slot& slot) {
  const double start = thread_seconds();
  const std::uint64_t count = slot.workload.pass();
  const double seconds = thread_seconds() - start;
  return count == slot.expected ? seconds : -1;
}

}  // namespace

std::string paired_speed(const std::string& ours, const std::string& floor,
                         int rounds, PairedSpeed& out) {
  const auto a = slots().find(ours);
  const auto b = slots().find(floor);
  if (a == slots().end() || b == slots().end()) return "not registered";
  for (Slot* slot : {a->second.get(), b->second.get()}) {
    if (!slot->ready) prepare(*slot);
    if (!slot->error.empty()) return slot->error;
  }
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    // Which goes first alternates, so that neither always follows the other.
    const bool ours_first = round % 2 == 0;
    const double first = time_pass(ours_first ? *a->second : *b->second);
    const double second = time_pass(ours_first ? *b->second : *a->second);
    if (first <= 0 || second <= 0) return "a pass did not reproduce its count";
    ratios.push_back(ours_first ? second / first : first / second);
  }
  std::sort(ratios.begin(), ratios.end());
  const auto at = [&ratios](double q) {
    return ratios[static_cast<std::size_t>(
        q * static_cast<double>(ratios.size() - 1) + 0.5)];
  };
  out = PairedSpeed{at(0.5), at(0.25), at(0.75)};
  return {};
}

benchmark::internal::Benchmark* add_benchmark(const std::string& name,
                                              const std::string& count_name,
                                              std::function<Workload()> make) {
  auto slot = std::make_shared<Slot>();
  slot->make = std::move(make);
  slots()[name] = slot;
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
