#include "platform/posix/local_time.h"

#include <algorithm>
#include <climits>

#include "text/calendar.h"

namespace tallex {

namespace {

// Days since 1970 of the first and last UTC days whose local date can fall
// in 1980 to 2107 (an offset from UTC is less than two days).
constexpr std::int64_t kFirstDay = 3652 - 2;  // 1980-01-01
constexpr std::int64_t kLastDay = 50402 + 2;  // 2107-12-31
constexpr std::size_t kDays = kLastDay - kFirstDay + 1;
constexpr int kBlockShift = 5;  // 32 days a block
constexpr std::size_t kBlocks = (kDays >> kBlockShift) + 1;
constexpr std::uint8_t kDayUnknown = 0;
constexpr std::uint8_t kDayChanges = 1;
constexpr std::size_t kMostOffsets = 254;

// The offset from UTC at the start of a UTC day; INT_MIN when unknown.
std::int32_t offset_at_start_of(std::int64_t day_number) {
  const auto start = static_cast<std::time_t>(day_number * 86400);
  std::tm local{};
  return ::localtime_r(&start, &local) != nullptr ? static_cast<std::int32_t>(local.tm_gmtoff) : INT_MIN;
}

}  // namespace

LocalTime::LocalTime()
    : day_kind_(new std::atomic<std::uint8_t>[kDays]()),
      block_kind_(new std::atomic<std::uint8_t>[kBlocks]()),
      offsets_(new std::atomic<std::int32_t>[kMostOffsets]()) {}

void LocalTime::learn_year_of(std::int64_t day_number) {
  // One thread asks the C library at a time (it takes a lock of its own
  // for each answer); the others wait for the year.
  std::lock_guard lock(learning_);
  if (day_kind_[static_cast<std::size_t>(day_number - kFirstDay)].load(std::memory_order_relaxed) !=
      kDayUnknown)
    return;
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  civil_from_days(day_number, year, month, day);
  std::int64_t first = days_from_civil(year, 1, 1);
  std::int64_t end = days_from_civil(year + 1, 1, 1);
  if (first < kFirstDay) first = kFirstDay;
  if (end > kLastDay + 1) end = kLastDay + 1;
  // A day whose offset is the same at its start and at the next day's is
  // taken to have one offset throughout.
  std::int32_t offset = offset_at_start_of(first);
  for (std::int64_t at = first; at < end; ++at) {
    const std::int32_t next = offset_at_start_of(at + 1);
    const std::uint8_t kind = offset != INT_MIN && offset == next ? kind_of_offset(offset) : kDayChanges;
    // Published after its offset, which a reader of the kind then sees.
    day_kind_[static_cast<std::size_t>(at - kFirstDay)].store(kind, std::memory_order_release);
    offset = next;
  }
  // The blocks of this year's days, including those it shares with the
  // years beside it, once all their days are known alike.
  for (std::size_t block = static_cast<std::size_t>(first - kFirstDay) >> kBlockShift;
       block <= static_cast<std::size_t>(end - 1 - kFirstDay) >> kBlockShift; ++block) {
    const std::size_t block_first = block << kBlockShift;
    const std::size_t block_end = std::min(kDays, block_first + (std::size_t{1} << kBlockShift));
    const std::uint8_t kind = day_kind_[block_first].load(std::memory_order_relaxed);
    bool alike = kind != kDayUnknown;
    for (std::size_t at = block_first + 1; alike && at < block_end; ++at)
      alike = day_kind_[at].load(std::memory_order_relaxed) == kind;
    if (alike) block_kind_[block].store(kind, std::memory_order_release);
  }
}

std::uint8_t LocalTime::kind_of_offset(std::int32_t offset) {
  std::size_t index = 0;
  while (index < offset_count_ && offsets_[index].load(std::memory_order_relaxed) != offset) ++index;
  if (index == offset_count_) {
    if (index == kMostOffsets) return kDayChanges;
    offsets_[index].store(offset, std::memory_order_relaxed);
    ++offset_count_;
  }
  return static_cast<std::uint8_t>(index + 2);
}

std::uint8_t LocalTime::kind_of_day(std::int64_t day_number) {
  const auto index = static_cast<std::size_t>(day_number - kFirstDay);
  const std::uint8_t block = block_kind_[index >> kBlockShift].load(std::memory_order_acquire);
  if (block != kDayUnknown) return block;
  std::atomic<std::uint8_t>& slot = day_kind_[index];
  const std::uint8_t kind = slot.load(std::memory_order_acquire);
  if (kind != kDayUnknown) return kind;
  learn_year_of(day_number);
  return slot.load(std::memory_order_acquire);
}

void LocalTime::pack(std::time_t when, std::uint16_t& date, std::uint16_t& time, std::int32_t& offset) {
  date = 0;
  time = 0;
  offset = 0;
  const auto seconds = static_cast<std::int64_t>(when);
  const std::int64_t day_number = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const std::uint8_t kind =
      day_number < kFirstDay || day_number > kLastDay ? kDayChanges : kind_of_day(day_number);
  if (kind == kDayChanges) {
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) return;
    offset = static_cast<std::int32_t>(local.tm_gmtoff);
    pack_date_time(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                   local.tm_sec, date, time);
    return;
  }
  // One offset all day: local time is plain arithmetic.
  offset = offsets_[kind - 2].load(std::memory_order_relaxed);
  pack_local_seconds(seconds + offset, date, time);
}

}  // namespace tallex
