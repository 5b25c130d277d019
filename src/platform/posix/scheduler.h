// Work handed to threads. A job is done once, by a worker or by the thread
// that needs its result, whichever comes to it first; so a worker that is
// slow to wake never holds anyone up, and nobody waits for work that no
// worker started.
#pragma once

#include <pthread.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <span>
#include <vector>

#include "platform/posix/spin_mutex.h"

namespace tallex {

class Job {
 public:
  Job() = default;
  virtual ~Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  /// Whether it is done, by whoever did it; what it made may then be read.
  bool done() const { return state_.load(std::memory_order_acquire) == kDone; }

 protected:
  /// The work. What it throws is kept and thrown again to whoever
  /// completes the job: a job that throws is done all the same.
  virtual void run() = 0;

 private:
  friend class Scheduler;
  enum : int { kWaiting, kTaken, kDone };

  bool take() {
    int expected = kWaiting;
    return state_.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel);
  }
  void run_to_end();

  std::atomic<int> state_{kWaiting};
  std::exception_ptr failure_;
};

/// Work of any kind as a job.
class WorkJob final : public Job {
 public:
  explicit WorkJob(std::function<void()> work) : work_(std::move(work)) {}

 private:
  void run() override { work_(); }
  std::function<void()> work_;
};

/// Starts a thread running `body(argument)`; false when none can be had.
using StartThread = bool (*)(pthread_t& thread, void* (*body)(void*), void* argument);

class Scheduler {
 public:
  /// Where handed-over jobs go among those still waiting for a worker.
  enum class Placement {
    kFirst,  ///< before them: needed sooner
    kLast,   ///< after them
  };

  /// Up to `most_workers` threads. A thread is started only when work is
  /// handed over that no idle worker can take, and an idle worker is woken
  /// only for work: a run that hands nothing over costs no thread.
  explicit Scheduler(unsigned most_workers, StartThread start = start_worker);
  /// Jobs that no worker took are left to whoever completes them; those
  /// under way are waited for.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  /// Offers `jobs`, in their order, to the workers. Jobs beyond what the
  /// queue holds are simply not offered: they are done where completed.
  void hand_over(std::span<const std::shared_ptr<Job>> jobs, Placement placement);
  /// Makes sure `job` is done: here when no worker has taken it, else by
  /// doing jobs that wait for a worker meanwhile, and waiting for it only
  /// when none is left. Throws what the job threw.
  void complete(Job& job);
  /// Makes sure nobody does `job` from now on: it is not done when nobody
  /// has begun it, and waited for when somebody has. Throws nothing.
  void withdraw(Job& job);

  /// Threads started so far.
  unsigned workers() const;

  /// Starts a thread with small stack that never takes the signals the
  /// main thread must notice.
  static bool start_worker(pthread_t& thread, void* (*body)(void*), void* argument);

 private:
  struct Worker {
    Scheduler* owner = nullptr;
    pthread_t thread{};
    std::binary_semaphore wake{0};
  };

  static void* work(void* worker);
  /// Does the next job waiting for a worker; false when none waits.
  bool help();
  std::shared_ptr<Job> next_job(Worker& worker);

  const unsigned most_workers_;
  const StartThread start_;
  mutable SpinMutex mutex_;
  // A ring of the jobs waiting for a worker, its room set at the start so
  // that handing over never allocates.
  std::vector<std::shared_ptr<Job>> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
  bool stopping_ = false;
};

}  // namespace tallex
