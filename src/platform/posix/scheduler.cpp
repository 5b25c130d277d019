#include "platform/posix/scheduler.h"

#include <csignal>
#include <new>

namespace tallex {

namespace {

// Room for reading (a look-ahead of at most 4,096 directories, in batches,
// and slices), and for the few pieces of background work at a time.
constexpr std::size_t kReadingRoom = 4096;
constexpr std::size_t kBackgroundRoom = 64;
constexpr std::size_t kWorkerStack = std::size_t{256} * 1024;

}  // namespace

void Job::run_to_end() {
  try {
    run();
  } catch (...) {
    failure_ = std::current_exception();
  }
  state_.store(kDone, std::memory_order_release);
  state_.notify_all();  // a system call only when someone waits
}

bool Scheduler::start_worker(pthread_t& thread, void* (*body)(void*), void* argument) {
  // The signals are blocked around the start, so the thread begins with
  // them blocked; this thread's mask is put back at once.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGPIPE, SIGXFSZ, SIGALRM}) {
    sigaddset(&blocked, signal_number);
  }
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  // Small stacks: a worker needs little, and many would weigh on a memory limit.
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  ::pthread_attr_setstacksize(&attributes, kWorkerStack);
  const bool started = ::pthread_create(&thread, &attributes, body, argument) == 0;
  ::pthread_attr_destroy(&attributes);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

void Scheduler::Queue::push_front(std::shared_ptr<Job> job) {
  head_ = (head_ + ring_.size() - 1) % ring_.size();
  ring_[head_] = std::move(job);
  ++count_;
}

void Scheduler::Queue::push_back(std::shared_ptr<Job> job) {
  ring_[(head_ + count_) % ring_.size()] = std::move(job);
  ++count_;
}

std::shared_ptr<Job> Scheduler::Queue::pop_front() {
  std::shared_ptr<Job> job = std::move(ring_[head_]);
  head_ = (head_ + 1) % ring_.size();
  --count_;
  return job;
}

Scheduler::Scheduler(unsigned most_workers, StartThread start)
    : most_workers_(most_workers),
      start_(start),
      background_(most_workers > 0 ? kBackgroundRoom : 0),
      reading_(most_workers > 0 ? kReadingRoom : 0) {
  workers_.reserve(most_workers);
  idle_.reserve(most_workers);
}

Scheduler::~Scheduler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Worker* worker : idle_) worker->wake.release();
    idle_.clear();
  }
  for (const auto& worker : workers_) ::pthread_join(worker->thread, nullptr);
}

unsigned Scheduler::workers() const {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(workers_.size());
}

std::size_t Scheduler::hand_over(std::span<const std::shared_ptr<Job>> jobs, Placement placement) {
  if (jobs.empty() || most_workers_ == 0) return 0;
  std::lock_guard lock(mutex_);
  if (stopping_) return 0;
  std::size_t offered = 0;
  if (placement == Placement::kFirst) {
    // The first of them ends up at the front; those of a kind beyond its
    // room are the last of that kind.
    std::size_t reading = 0;
    for (const std::shared_ptr<Job>& job : jobs)
      reading += job->kind() == JobKind::kReading ? std::size_t{1} : std::size_t{0};
    std::size_t before[] = {reading, jobs.size() - reading};  // of each kind, before the one at hand
    const std::size_t room[] = {reading_.room(), background_.room()};
    for (std::size_t i = jobs.size(); i-- > 0;) {
      const std::size_t kind = jobs[i]->kind() == JobKind::kReading ? 0 : 1;
      if (--before[kind] >= room[kind]) continue;
      queue_of(jobs[i]->kind()).push_front(jobs[i]);
      ++offered;
    }
  } else {
    for (const std::shared_ptr<Job>& job : jobs) {
      Queue& queue = queue_of(job->kind());
      if (queue.room() == 0) continue;
      queue.push_back(job);
      ++offered;
    }
  }
  // An idle worker for each job, then new ones while allowed. Threads are
  // started under the lock, so that none starts once the end has begun.
  std::size_t wanted = offered;
  for (; wanted > 0 && !idle_.empty(); --wanted) {
    idle_.back()->wake.release();
    idle_.pop_back();
  }
  try {
    for (; wanted > 0 && workers_.size() < most_workers_; --wanted) {
      auto worker = std::make_unique<Worker>();
      worker->owner = this;
      if (!start_(worker->thread, &Scheduler::work, worker.get())) break;
      workers_.push_back(std::move(worker));
    }
  } catch (const std::bad_alloc&) {
    // No memory for another worker: those there are, and the thread that
    // completes a job, do the work.
  }
  return offered;
}

void Scheduler::complete(Job& job) {
  if (job.take()) {
    job.run_to_end();
  } else {
    // A worker has it: rather than wait, do reading that waits for a
    // worker, until it is done or none is left. Never background work,
    // which may be of any size.
    while (job.kind() == JobKind::kReading && job.state_.load(std::memory_order_acquire) != Job::kDone &&
           help(JobKind::kReading)) {
    }
    while (job.state_.load(std::memory_order_acquire) != Job::kDone) {
      job.state_.wait(Job::kTaken, std::memory_order_acquire);
    }
  }
  if (job.failure_) std::rethrow_exception(job.failure_);
}

void Scheduler::withdraw(Job& job) {
  if (job.take()) {
    job.state_.store(Job::kDone, std::memory_order_release);
    return;
  }
  while (job.state_.load(std::memory_order_acquire) != Job::kDone) {
    job.state_.wait(Job::kTaken, std::memory_order_acquire);
  }
}

bool Scheduler::help(JobKind kind) {
  std::shared_ptr<Job> next;
  {
    std::lock_guard lock(mutex_);
    Queue& queue = queue_of(kind);
    if (queue.empty()) return false;
    next = queue.pop_front();
  }
  if (next->take()) next->run_to_end();
  return true;
}

std::shared_ptr<Job> Scheduler::next_job(Worker& worker) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return nullptr;
      if (!background_.empty()) return background_.pop_front();
      if (!reading_.empty()) return reading_.pop_front();
      idle_.push_back(&worker);
    }
    worker.wake.acquire();
  }
}

void* Scheduler::work(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  while (const std::shared_ptr<Job> job = worker.owner->next_job(worker)) {
    // Taken by the thread that needs it meanwhile: nothing left to do.
    if (job->take()) job->run_to_end();
  }
  return nullptr;
}

}  // namespace tallex
