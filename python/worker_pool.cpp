// Copyright kestrune authors.

#include "worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrune::python::columns {
namespace {

// Threads that wait for a job, run it, and wait again; one job at a time.
class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  ~WorkerPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // Runs `work` on `helpers` workers (started as needed) and the calling
  // thread, or runs nothing and returns false while another call holds the
  // pool.
  bool run(std::size_t helpers, const std::function<void()>& work) {
    {
      std::lock_guard lock(mutex_);
      if (busy_) return false;
      busy_ = true;
      try {
        while (workers_.size() < helpers) {
          workers_.emplace_back([this, index = workers_.size()] { loop(index); });
        }
      } catch (const std::system_error&) {
        // No more threads to be had: the ones there do it.
      }
      job_ = &work;
      wanted_ = running_ = std::min(helpers, workers_.size());
      ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
    job_ = nullptr;
    busy_ = false;
    return true;
  }

 private:
  void loop(std::size_t index) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (index >= wanted_) continue;
      const std::function<void()>* job = job_;
      lock.unlock();
      (*job)();
      lock.lock();
      if (--running_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> workers_;
  const std::function<void()>* job_ = nullptr;
  std::size_t wanted_ = 0;
  std::size_t running_ = 0;
  std::uint64_t generation_ = 0;
  bool busy_ = false;
  bool stop_ = false;
};

// The pool, made on first use. A child made by fork has none of its
// parent's threads: it drops the parent's pool without touching it (its
// threads cannot be joined there) and makes its own.
std::mutex pool_mutex;
std::unique_ptr<WorkerPool> pool;

void before_fork() { pool_mutex.lock(); }
void after_fork_in_parent() { pool_mutex.unlock(); }
void after_fork_in_child() {
  static_cast<void>(pool.release());  // the parent's; deliberately not freed
  pool_mutex.unlock();
}

WorkerPool& shared_pool() {
  static const int registered =
      pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
  static_cast<void>(registered);
  std::lock_guard lock(pool_mutex);
  if (!pool) pool = std::make_unique<WorkerPool>();
  return *pool;
}

}  // namespace

void run_on_threads(std::size_t helpers, const std::function<void()>& work) {
  const std::size_t limit =
      std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  std::vector<std::thread> started;
  const auto start = [&](std::size_t count) {
    try {
      for (std::size_t t = 0; t < count; ++t) started.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there do it.
    }
  };
  // Helpers past the pool's limit are threads of this call.
  if (helpers > limit) start(helpers - limit);
  const std::size_t pooled = std::min(helpers, limit);
  if (pooled == 0 || !shared_pool().run(pooled, work)) {
    start(pooled);
    work();
  }
  for (std::thread& thread : started) thread.join();
}

}  // namespace kestrune::python::columns
