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

int examine_run(int fd, Examination& examination, const SearchRequest& request, LocalTime& local_time,
                std::size_t from, std::size_t end, std::size_t most) {
  Listing& listing = examination.listing;
  std::size_t examined = 0;
  for (std::size_t i = from; i < end && examined < most; ++i) {
    ListedEntry& entry = listing.entries[i];
    if (!needs_examining(listing, entry, request)) continue;
    if (const int error = examine_entry(fd, examination.device, local_time, listing, entry); error != 0)
      return i == from ? error : 0;
    ++examined;
  }
  return 0;
}

}  // namespace tallex
