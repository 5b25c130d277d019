// Worker threads for work handed over: started only when work comes that
// no idle worker can take, up to a number; a task is done once, by a
// worker or by whoever needs it first, so nobody waits for work that no
// worker began.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tallex {

class Task {
 public:
  explicit Task(std::function<void()> work) : work_(std::move(work)) {}
  bool done() const { return state_.load(std::memory_order_acquire) == kDone; }

 private:
  friend class Workers;
  enum : int { kWaiting, kTaken, kDone };
  bool take() {
    int expected = kWaiting;
    return state_.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel);
  }
  std::function<void()> work_;
  std::atomic<int> state_{kWaiting};
  std::exception_ptr failure_;
};

class Workers {
 public:
  explicit Workers(unsigned most) : most_(most) {}
  /// Tasks nobody began are left undone; those under way are waited for.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  /// Offers `work`, at the front of the queue when `first`.
  std::shared_ptr<Task> hand_over(std::function<void()> work, bool first = false);
  /// Makes sure `task` is done: here when nobody began it, else waited
  /// for. Throws what the work threw.
  void complete(Task& task);
  /// Takes `task` back when nobody began it; waits for it otherwise.
  void withdraw(Task& task);

 private:
  void run(Task& task);
  void serve();

  const unsigned most_;
  std::mutex mutex_;
  std::condition_variable work_came_;
  std::condition_variable task_done_;
  std::deque<std::shared_ptr<Task>> queue_;
  std::vector<std::thread> threads_;
  unsigned idle_ = 0;
  bool ending_ = false;
};

}  // namespace tallex
