#include "platform/posix/examiner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "platform/posix/memory_reserve.h"

namespace tallex {

void back_room(const Room& room) {
  // Where the kernel cannot, the writer takes the faults.
  static const auto kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t skip = (kPage - reinterpret_cast<std::uintptr_t>(room.begin) % kPage) % kPage;
  if (room.size <= skip) return;
  const std::size_t length = (room.size - skip) / kPage * kPage;
  if (length != 0) ::madvise(room.begin + skip, length, MADV_POPULATE_WRITE);
}

void Slice::run() {
  for (const Room& room : room_) back_room(room);
  Examination& examination = *examination_;
  Listing& listing = examination.listing;
  // A failure is left for the search to meet in its place.
  if (request_) {
    for (std::uint32_t index = first_; index < end_; ++index) {
      ListedEntry& entry = listing.entries[index];
      if (needs_examining(listing, entry, request_->request) &&
          examine_entry(examination.fd.get(), examination.device, *local_time_, listing, entry) != 0)
        return;
    }
    return;
  }
  for (const std::uint32_t index : entries_) {
    if (examine_entry(examination.fd.get(), examination.device, *local_time_, listing,
                      listing.entries[index]) != 0)
      return;
  }
}

void examine_in_slices(DirRead& read, const SearchRequest& request, Scheduler& scheduler,
                       const std::shared_ptr<LocalTime>& local_time) {
  Examination& examination = *read.examination;
  const Listing& listing = examination.listing;
  if (listing.entries.size() <= 2 * kSliceEntries || !read.slices.empty()) return;
  std::vector<std::uint32_t> wanted;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    if (needs_examining(listing, listing.entries[i], request))
      wanted.push_back(static_cast<std::uint32_t>(i));
  }
  if (wanted.size() <= 2 * kSliceEntries) return;
  // The slices outlive any search that gives up early.
  if (!examination.fd.own()) return;
  std::vector<std::shared_ptr<Job>> jobs;
  for (std::size_t at = kSliceEntries; at < wanted.size(); at += kSliceEntries) {
    const std::size_t end = at + kSliceEntries < wanted.size() ? at + kSliceEntries : wanted.size();
    auto slice = std::make_shared<Slice>(
        read.examination, local_time,
        std::vector<std::uint32_t>(wanted.begin() + static_cast<std::ptrdiff_t>(at),
                                   wanted.begin() + static_cast<std::ptrdiff_t>(end)));
    read.slices.push_back(slice);
    jobs.push_back(std::move(slice));
  }
  scheduler.hand_over(jobs, Scheduler::Placement::kFirst);
}

namespace {

// Entries examined by one slice while the directory is read: each hand-over
// wakes a worker, which costs the one who lists it a system call.
constexpr std::size_t kAheadSliceEntries = 2 * kSliceEntries;
// The most room made at once for a start's listing examined as it is read:
// its entries (64 bytes each) and their names.
constexpr std::size_t kMostEntriesAhead = std::size_t{1} << 18;
constexpr std::size_t kMostNameBytesAhead = std::size_t{16} << 20;

}  // namespace

int list_examining(int fd, std::span<char> buffer, const ExamineAhead& ahead, DirRead& read) {
  Examination& examination = *read.examination;
  Listing& listing = examination.listing;
  bool examining = true;
  // A directory's size tells what it held at its widest, as ext4's never
  // shrink: the room asked for is capped, and what does not fit in it is
  // only listed. Room that cannot be had leaves it all to be only listed.
  try {
    listing.entries.reserve(std::min(ahead.entries, kMostEntriesAhead));
    listing.names.reserve(std::min(ahead.name_bytes, kMostNameBytesAhead));
  } catch (const std::bad_alloc&) {
    keep_memory_in_reserve();
    examining = false;
  }
  std::size_t handed = 0;  // entries up to which slices were handed over
  // The room asked for so far: entries, and bytes of names.
  std::size_t entries_room = 0;
  std::size_t names_room = 0;
  const auto hand_over = [&] {
    // Each slice also backs the room for two slices' worth of entries
    // beyond those listed, and their names at the mean length so far.
    const std::size_t listed = listing.entries.size();
    const std::size_t entries_to = std::min(listing.entries.capacity(), listed + 2 * kAheadSliceEntries);
    const std::size_t name_bytes = listing.names.size() / listed + 1;
    const std::size_t names_to =
        std::min(listing.names.capacity(), listing.names.size() + 2 * kAheadSliceEntries * name_bytes);
    std::vector<Room> room;
    entries_room = std::max(entries_room, listed);
    names_room = std::max(names_room, listing.names.size());
    if (entries_to > entries_room) {
      room.push_back(Room{reinterpret_cast<char*>(listing.entries.data() + entries_room),
                          (entries_to - entries_room) * sizeof(ListedEntry)});
      entries_room = entries_to;
    }
    if (names_to > names_room) {
      room.push_back(Room{listing.names.data() + names_room, names_to - names_room});
      names_room = names_to;
    }
    auto slice = std::make_shared<Slice>(read.examination, ahead.local_time, ahead.request,
                                         static_cast<std::uint32_t>(handed),
                                         static_cast<std::uint32_t>(listed), std::move(room));
    handed = listed;
    read.slices.push_back(slice);
    const std::shared_ptr<Job> job = std::move(slice);
    ahead.scheduler->hand_over(std::span<const std::shared_ptr<Job>>(&job, 1), Scheduler::Placement::kLast);
  };
  for (;;) {
    const long got = read_entries(fd, buffer);
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) break;
    const auto bytes = static_cast<std::size_t>(got);
    if (examining && (listing.entries.size() + bytes / kLeastRecord > listing.entries.capacity() ||
                      listing.names.size() + bytes > listing.names.capacity())) {
      // More than it was thought to hold: the room grows, which moves the
      // entries, once no slice reads them.
      for (const auto& slice : read.slices) ahead.scheduler->complete(*slice);
      examining = false;
    }
    append_entries(std::span<const char>(buffer.data(), bytes), listing);
    if (examining && listing.entries.size() - handed >= kAheadSliceEntries) hand_over();
  }
  if (examining && listing.entries.size() > handed) hand_over();
  listing.examined_ahead_ns = steady_ns();
  listing.examined_ahead_whole = examining;
  return 0;
}

std::size_t end_of_run(const DirRead& read, std::size_t next_slice) {
  return next_slice < read.slices.size() ? read.slices[next_slice]->first()
                                         : read.examination->listing.entries.size();
}

void ExaminationPace::record(std::int64_t nanoseconds, std::size_t entries) {
  if (entries == 0 || nanoseconds <= 0) return;
  const std::uint64_t sample = static_cast<std::uint64_t>(nanoseconds) / entries;
  const std::uint64_t before = per_entry_.load(std::memory_order_relaxed);
  // A mean over the last runs or so, so that one slow run (a page of the
  // directory read from the disk) moves it little.
  per_entry_.store(before == 0 ? sample : before - before / 8 + sample / 8, std::memory_order_relaxed);
}

int examine_run(int fd, Examination& examination, const SearchRequest& request, LocalTime& local_time,
                std::size_t from, std::size_t end, std::size_t most, ExaminationPace* pace) {
  Listing& listing = examination.listing;
  const std::int64_t start = pace != nullptr ? steady_ns() : 0;
  std::size_t examined = 0;
  int error = 0;
  for (std::size_t i = from; i < end && examined < most; ++i) {
    ListedEntry& entry = listing.entries[i];
    if (!needs_examining(listing, entry, request)) continue;
    if (const int failed = examine_entry(fd, examination.device, local_time, listing, entry); failed != 0) {
      error = i == from ? failed : 0;
      break;
    }
    ++examined;
  }
  if (pace != nullptr) pace->record(steady_ns() - start, examined);
  return error;
}

}  // namespace tallex
