/*
 * Runs queued tasks on threads started on demand, each task claimed by one atomic take(), whether
 * by a worker, by complete() or by withdraw(). The queue, the idle count and the ending flag are
 * guarded by one mutex, which is released while work runs.
 */
#include "platform/win32/workers.h"

namespace tallex {

Workers::~Workers() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    queue_.clear();
  }
  // The lock is released first, since the workers need it to see `ending_` and leave.
  work_came_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::shared_ptr<Task> Workers::hand_over(std::function<void()> work, bool first) {
  auto task = std::make_shared<Task>(std::move(work));
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    if (first) {
      queue_.push_front(task);
    } else {
      queue_.push_back(task);
    }
    if (idle_ > 0) {
      wake = true;
    } else if (threads_.size() < most_) {
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        // No thread to be had: whoever needs the work does it.
      }
    }
  }
  if (wake) work_came_.notify_one();
  return task;
}

void Workers::run(Task& task) {
  try {
    task.work_();
  } catch (...) {
    task.failure_ = std::current_exception();
  }
  task.work_ = nullptr;
  {
    const std::lock_guard lock(mutex_);
    // Stored under the mutex so that a waiter cannot check the state, miss this change and then
    // sleep through the notification.
    task.state_.store(Task::kDone, std::memory_order_release);
  }
  task_done_.notify_all();
}

void Workers::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!ending_ && queue_.empty()) {
      ++idle_;
      work_came_.wait(lock);
      --idle_;
    }
    if (ending_) return;
    const std::shared_ptr<Task> task = std::move(queue_.front());
    queue_.pop_front();
    // complete() and withdraw() leave their task in the queue, so one already taken may turn up
    // here and is passed over.
    if (!task->take()) continue;
    lock.unlock();
    run(*task);
    lock.lock();
  }
}

void Workers::complete(Task& task) {
  if (task.take()) {
    run(task);
  } else {
    std::unique_lock lock(mutex_);
    task_done_.wait(lock, [&task] { return task.done(); });
  }
  if (task.failure_) std::rethrow_exception(task.failure_);
}

void Workers::withdraw(Task& task) {
  if (task.take()) {
    task.work_ = nullptr;
    task.state_.store(Task::kDone, std::memory_order_release);
    return;
  }
  std::unique_lock lock(mutex_);
  task_done_.wait(lock, [&task] { return task.done(); });
}

}  // namespace tallex
