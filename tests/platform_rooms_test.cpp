// The rooms of the real platform on their own: the listings kept from the
// walk, which make no system calls, and the scheduler, with jobs of the
// test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/magic.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/posix/examiner.h"
#include "platform/posix/file_systems.h"
#include "platform/posix/kept_listings.h"
#include "platform/posix/scheduler.h"

namespace tallex {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

Listing listing_of(std::initializer_list<const char*> names) {
  Listing listing;
  for (const char* name : names) {
    ListedEntry entry;
    entry.name_at = static_cast<std::uint32_t>(listing.names.size());
    entry.name_size = static_cast<std::uint32_t>(std::string_view(name).size());
    listing.names.append(name).push_back('\0');
    listing.entries.push_back(entry);
  }
  return listing;
}

// A directory last changed at 100 s, read at `read_at` s, then found in
// `now` by the pass, kept within `budget` bytes.
TEST(KeptListings, ServeOnlyAnUnchangedSettledDirectory) {
  const DirState read{.device = 8, .inode = 42, .modified_ns = 100 * kSecond, .changed_ns = 100 * kSecond};
  DirState added = read;
  added.modified_ns += 1;
  added.changed_ns += 1;
  DirState other = read;
  other.inode = 43;  // another directory whose path hashes alike
  const struct {
    const char* what;
    std::int64_t read_at;
    DirState now;
    std::size_t budget;
    bool beyond_budget;
    bool kept;
    bool serves;
  } cases[] = {
      {"unchanged", 103, read, 1 << 20, false, true, true},
      {"entry added since", 103, added, 1 << 20, false, true, false},
      {"changed less than 2 s before it was read", 101, read, 1 << 20, false, false, false},
      {"a hash that two paths share", 103, other, 1 << 20, false, true, false},
      {"over budget", 103, read, 16, false, false, false},
      {"over budget, kept whatever its size", 103, read, 16, true, true, true},
      {"kept whatever its size, yet changed less than 2 s before", 101, read, 16, true, false, false},
  };
  for (const auto& c : cases) {
    KeptListings kept(c.budget);
    Listing listing = listing_of({".", "..", "a.txt"});
    EXPECT_EQ(kept.keep(path_key("C:\\T"), read, c.read_at * kSecond, listing, c.beyond_budget), c.kept)
        << c.what;
    EXPECT_EQ(listing.entries.empty(), c.kept) << c.what << ": a listing not kept stays where it was";
    const std::optional<KeptListing> taken = kept.take(path_key("C:\\T"));
    ASSERT_EQ(taken.has_value(), c.kept) << c.what;
    if (taken) {
      EXPECT_EQ(serves(*taken, c.now), c.serves) << c.what;
      EXPECT_EQ(taken->listing.entries.size(), 3u) << c.what;
    }
    EXPECT_EQ(kept.bytes(), 0u) << c.what;
  }
}

// Backing room with memory changes nothing in it, wherever it begins and
// ends; room that nothing was written to yet takes it as well.
TEST(Examiner, BackingRoomChangesNothingInIt) {
  std::vector<unsigned char> written(std::size_t{3} << 20);
  for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<unsigned char>(i * 7);
  back_room(Room{reinterpret_cast<char*>(written.data()) + 3, written.size() - 5});
  back_room(Room{reinterpret_cast<char*>(written.data()), 10});
  for (std::size_t i = 0; i < written.size(); ++i)
    ASSERT_EQ(written[i], static_cast<unsigned char>(i * 7)) << "byte " << i;
  std::vector<char> fresh;
  fresh.reserve(std::size_t{8} << 20);
  back_room(Room{fresh.data(), fresh.capacity()});
  fresh.assign(fresh.capacity(), 'x');
  EXPECT_EQ(std::count(fresh.begin(), fresh.end(), 'x'), static_cast<std::ptrdiff_t>(fresh.size()));
}

// Taken in the order kept: one that is never asked for (it went away) is
// passed over, and one that was never kept is simply not there.
TEST(KeptListings, TakenInTheOrderKept) {
  const DirState state{.device = 1, .inode = 2, .modified_ns = kSecond, .changed_ns = kSecond};
  KeptListings kept(1 << 20);
  for (const char* path : {"C:\\A", "C:\\B", "C:\\C"}) {
    Listing listing = listing_of({path});
    ASSERT_TRUE(kept.keep(path_key(path), state, 10 * kSecond, listing));
  }
  EXPECT_FALSE(kept.take(path_key("C:\\NEVER")));
  EXPECT_TRUE(kept.take(path_key("C:\\B")));
  EXPECT_FALSE(kept.take(path_key("C:\\A")));
  EXPECT_TRUE(kept.take(path_key("C:\\C")));
  EXPECT_TRUE(kept.empty());
}

// What each file system's type tells, by the kernel's own names for the
// types: whether listings are kept, whether link counts are trusted.
TEST(FileSystems, WhatATypeTells) {
  const struct {
    const char* name;
    std::int64_t type;
    bool keeps_times;
    bool counts_links;
  } cases[] = {
      {"ext4", EXT4_SUPER_MAGIC, true, true},
      {"ext2", EXT2_SUPER_MAGIC, true, true},
      {"xfs", XFS_SUPER_MAGIC, true, true},
      {"btrfs", BTRFS_SUPER_MAGIC, true, false},
      {"f2fs", F2FS_SUPER_MAGIC, true, true},
      {"bcachefs", kBcachefsMagic, true, false},
      {"zfs", kZfsMagic, true, false},
      {"jfs", kJfsMagic, true, true},
      {"reiserfs", REISERFS_SUPER_MAGIC, true, false},
      {"nilfs", NILFS_SUPER_MAGIC, true, true},
      {"tmpfs", TMPFS_MAGIC, true, true},
      {"ramfs", RAMFS_MAGIC, true, true},
      {"overlayfs", OVERLAYFS_SUPER_MAGIC, true, false},
      {"proc", PROC_SUPER_MAGIC, false, false},
      {"sysfs", SYSFS_MAGIC, false, false},
      {"cgroup2", CGROUP2_SUPER_MAGIC, false, false},
      {"cgroup", CGROUP_SUPER_MAGIC, false, false},
      {"fuse", FUSE_SUPER_MAGIC, false, false},
      {"nfs", NFS_SUPER_MAGIC, false, false},
      {"cifs", CIFS_SUPER_MAGIC, false, false},
      {"smb2", SMB2_SUPER_MAGIC, false, false},
      {"devpts", DEVPTS_SUPER_MAGIC, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keeps_directory_times(c.type), c.keeps_times) << c.name;
    EXPECT_EQ(links_count_subdirectories(c.type), c.counts_links) << c.name;
  }
}

// A job that counts who ran it and how often, and may wait, throw, or let
// another job end.
class CountingJob final : public Job {
 public:
  explicit CountingJob(int value, std::atomic<bool>* hold = nullptr, bool throws = false,
                       JobKind kind = JobKind::kReading)
      : Job(kind), value_(value), hold_(hold), throws_(throws) {}
  int result = 0;
  std::atomic<int> runs{0};
  std::atomic<bool> started{false};
  std::atomic<std::thread::id> ran_on{};
  std::atomic<bool>* releases = nullptr;  // cleared when it runs

 private:
  void run() override {
    ran_on = std::this_thread::get_id();
    started = true;
    ++runs;
    if (releases != nullptr) *releases = false;
    while (hold_ != nullptr && hold_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (throws_) throw std::runtime_error("job failed");
    result = value_ * 2;
  }
  int value_;
  std::atomic<bool>* hold_;
  bool throws_;
};

std::vector<std::shared_ptr<CountingJob>> jobs_of(int count) {
  std::vector<std::shared_ptr<CountingJob>> jobs;
  for (int i = 0; i < count; ++i) jobs.push_back(std::make_shared<CountingJob>(i));
  return jobs;
}

void hand_over(Scheduler& scheduler, const std::vector<std::shared_ptr<CountingJob>>& jobs,
               Scheduler::Placement placement = Scheduler::Placement::kLast) {
  const std::vector<std::shared_ptr<Job>> handed(jobs.begin(), jobs.end());
  scheduler.hand_over(handed, placement);
}

bool no_thread(pthread_t&, void* (*)(void*), void*) { return false; }
bool no_memory_for_a_thread(pthread_t&, void* (*)(void*), void*) { throw std::bad_alloc(); }

// Whoever runs them, every job runs once and its result is there when it
// is completed, in any order of completing.
TEST(Scheduler, EveryJobOnceWhoeverRunsIt) {
  for (const unsigned workers : {0u, 1u, 4u}) {
    Scheduler scheduler(workers);
    const auto jobs = jobs_of(500);
    hand_over(scheduler, jobs, workers == 1 ? Scheduler::Placement::kFirst : Scheduler::Placement::kLast);
    for (int i = 499; i >= 0; i -= 2) scheduler.complete(*jobs[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 500; i += 2) scheduler.complete(*jobs[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 500; ++i) {
      EXPECT_EQ(jobs[static_cast<std::size_t>(i)]->result, 2 * i) << workers << " workers";
      EXPECT_EQ(jobs[static_cast<std::size_t>(i)]->runs, 1) << workers << " workers";
    }
    // A thread for each job handed over, up to the most allowed.
    EXPECT_EQ(scheduler.workers(), workers);
  }
}

// Threads start only for work handed over, one for each job at most.
TEST(Scheduler, NoThreadWithoutWork) {
  Scheduler idle(8);
  EXPECT_EQ(idle.workers(), 0u);
  for (const int count : {1, 3}) {
    Scheduler scheduler(8);
    const auto jobs = jobs_of(count);
    hand_over(scheduler, jobs);
    for (const auto& job : jobs) scheduler.complete(*job);
    EXPECT_EQ(scheduler.workers(), static_cast<unsigned>(count));
  }
}

// Withdrawn before anybody began it, a job is never done, not even when
// it is completed later; one under way is waited for.
TEST(Scheduler, WithdrawnJobsNeverRunAndThoseUnderWayAreWaitedFor) {
  {
    Scheduler scheduler(1, &no_thread);
    const auto jobs = jobs_of(1);
    hand_over(scheduler, jobs);
    scheduler.withdraw(*jobs.front());
    EXPECT_TRUE(jobs.front()->done());
    scheduler.complete(*jobs.front());
    EXPECT_EQ(jobs.front()->runs, 0);
  }
  std::atomic<bool> hold{true};
  Scheduler scheduler(1);
  auto busy = std::make_shared<CountingJob>(1, &hold);
  hand_over(scheduler, {busy});
  ASSERT_EQ(scheduler.workers(), 1u);
  while (!busy->started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread release([&hold] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    hold = false;
  });
  scheduler.withdraw(*busy);
  EXPECT_TRUE(busy->done());
  EXPECT_EQ(busy->result, 2);
  EXPECT_EQ(busy->runs, 1);
  release.join();
}

TEST(Scheduler, AJobThatThrowsIsDoneAndItsFailureTold) {
  Scheduler scheduler(2);
  std::vector<std::shared_ptr<CountingJob>> jobs{std::make_shared<CountingJob>(1, nullptr, true),
                                                  std::make_shared<CountingJob>(2)};
  hand_over(scheduler, jobs);
  EXPECT_THROW(scheduler.complete(*jobs[0]), std::runtime_error);
  EXPECT_TRUE(jobs[0]->done());
  scheduler.complete(*jobs[1]);
  EXPECT_EQ(jobs[1]->result, 4);
}

// No thread to be had, or no memory for one: the thread that completes the
// jobs does them all.
TEST(Scheduler, WithoutThreadsTheWorkIsDoneWhereCompleted) {
  for (const StartThread start : {&no_thread, &no_memory_for_a_thread}) {
    Scheduler scheduler(4, start);
    const auto jobs = jobs_of(10);
    hand_over(scheduler, jobs);
    EXPECT_EQ(scheduler.workers(), 0u);
    for (const auto& job : jobs) scheduler.complete(*job);
    for (const auto& job : jobs) EXPECT_EQ(job->runs, 1);
  }
}

// Waiting for reading that a worker has begun, the waiter does other
// reading meanwhile, never background work, which may be a whole survey
// check. Here the one worker is held until the other job runs (or, should
// nobody help, until a fallback lets it go).
TEST(Scheduler, WaitingHelpsOnlyWithReading) {
  const struct {
    JobKind kind;
    bool helps;
    int fallback_ms;
  } cases[] = {{JobKind::kReading, true, 10000}, {JobKind::kBackground, false, 30}};
  for (const auto& c : cases) {
    std::atomic<bool> hold{true};
    Scheduler scheduler(1);
    auto busy = std::make_shared<CountingJob>(1, &hold);
    hand_over(scheduler, {busy});
    ASSERT_EQ(scheduler.workers(), 1u);
    while (!busy->started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto other = std::make_shared<CountingJob>(2, nullptr, false, c.kind);
    other->releases = &hold;
    hand_over(scheduler, {other});
    std::thread fallback([&hold, ms = c.fallback_ms] {
      for (int i = 0; i < ms && hold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      hold = false;
    });
    scheduler.complete(*busy);
    EXPECT_EQ(other->ran_on.load() == std::this_thread::get_id(), c.helps) << static_cast<int>(c.kind);
    fallback.join();
  }
}

// More jobs than the queue holds: those left over are not offered, and
// are done where completed.
TEST(Scheduler, JobsBeyondTheQueueAreDoneWhereCompleted) {
  Scheduler scheduler(1, &no_thread);
  const auto jobs = jobs_of(5000);
  hand_over(scheduler, jobs);
  for (const auto& job : jobs) scheduler.complete(*job);
  for (const auto& job : jobs) EXPECT_EQ(job->runs, 1);
}

// A run that ends while a worker is still busy and jobs still wait: the
// busy one finishes, the waiting ones are left, nothing runs twice.
TEST(Scheduler, EndingWithJobsInFlight) {
  std::atomic<bool> hold{true};
  auto busy = std::make_shared<CountingJob>(1, &hold);
  const auto waiting = jobs_of(20);
  std::thread release;
  {
    Scheduler scheduler(1);
    hand_over(scheduler, {busy});
    hand_over(scheduler, waiting);
    ASSERT_EQ(scheduler.workers(), 1u);
    while (!busy->started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The busy one ends only once the end has begun, which offers nothing
    // more; the scheduler waits for it, so it is there meanwhile.
    release = std::thread([&hold, &scheduler] {
      const std::vector<std::shared_ptr<Job>> probe{std::make_shared<CountingJob>(0)};
      while (scheduler.hand_over(probe, Scheduler::Placement::kLast) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      hold = false;
    });
  }
  release.join();
  EXPECT_TRUE(busy->done());
  EXPECT_EQ(busy->result, 2);
  for (const auto& job : waiting) EXPECT_EQ(job->runs, 0);
}

}  // namespace
}  // namespace tallex
