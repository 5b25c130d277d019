#include "platform/posix/examiner.h"

namespace tallex {

void Slice::run() {
  Examination& examination = *examination_;
  Listing& listing = examination.listing;
  for (const std::uint32_t index : entries_) {
    // Left for the search to meet in its place.
    if (examine_entry(examination.fd.get(), examination.device, *local_time_, listing,
                      listing.entries[index]) != 0)
      return;
  }
}

void examine_in_slices(DirRead& read, const SearchRequest& request, Scheduler& scheduler,
                       const std::shared_ptr<LocalTime>& local_time) {
  Examination& examination = *read.examination;
  const Listing& listing = examination.listing;
  if (listing.entries.size() <= 2 * kSliceEntries) return;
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
