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

/// What a job is, to whoever waits for one: waiting helps only with jobs of
/// the same kind, and only where that is bounded.
enum class JobKind : unsigned char {
  /// A batch of directories read ahead, or a slice of a wide one: short,
  /// and many of them. Waiting for one helps with the others.
  kReading,
  /// Work of the layers above, of any size (the whole check of an earlier
  /// survey, say): waiting for one helps with nothing, and no wait for
  /// reading helps with it.
  kBackground,
};

class Job {
 public:
  explicit Job(JobKind kind) : kind_(kind) {}
  virtual ~Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  JobKind kind() const { return kind_; }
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

  const JobKind kind_;
  std::atomic<int> state_{kWaiting};
  std::exception_ptr failure_;
};

/// Work of the layers above as a job.
class WorkJob final : public Job {
 public:
  explicit WorkJob(std::function<void()> work) : Job(JobKind::kBackground), work_(std::move(work)) {}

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

  /// Offers `jobs`, in their order, to the workers: how many were offered.
  /// Jobs beyond what the queue of their kind holds, and any once the end
  /// has begun, are not offered: they are done where completed.
  std::size_t hand_over(std::span<const std::shared_ptr<Job>> jobs, Placement placement);
  /// Makes sure `job` is done: here when no worker has taken it, else (for
  /// reading) by doing reading that waits for a worker meanwhile, and
  /// waiting for it only when none is left. Throws what the job threw.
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

  // The jobs of one kind waiting for a worker: a ring whose room is set at
  // the start, so that handing over never allocates.
  class Queue {
   public:
    explicit Queue(std::size_t room) : ring_(room) {}
    bool empty() const { return count_ == 0; }
    std::size_t room() const { return ring_.size() - count_; }
    void push_front(std::shared_ptr<Job> job);
    void push_back(std::shared_ptr<Job> job);
    std::shared_ptr<Job> pop_front();

   private:
    std::vector<std::shared_ptr<Job>> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
  };

  static void* work(void* worker);
  /// Does the next job of `kind` waiting for a worker; false when none waits.
  bool help(JobKind kind);
  std::shared_ptr<Job> next_job(Worker& worker);
  Queue& queue_of(JobKind kind) { return kind == JobKind::kReading ? reading_ : background_; }

  const unsigned most_workers_;
  const StartThread start_;
  mutable SpinMutex mutex_;
  // Workers take background work first: someone needs it soon, or it runs
  // beside the whole walk.
  Queue background_;
  Queue reading_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
  bool stopping_ = false;
};

}  // namespace tallex
