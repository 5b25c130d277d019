// Local dates and times of modification, for many files and many threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>

namespace tallex {

/// Packs times as FDATE and FTIME in the local time zone. The C library is
/// asked for the offset from UTC of every day of a year at once, the first
/// time a day of that year comes up, and never per file: any thread may
/// call `pack` at once, and takes no lock once its year is known. The zone
/// is the one in force when a year first comes up.
class LocalTime {
 public:
  LocalTime();

  /// Both 0 outside the years 1980 to 2107 that the packed date can hold.
  /// `offset` gets the local time's offset from UTC then, in seconds.
  void pack(std::time_t when, std::uint16_t& date, std::uint16_t& time, std::int32_t& offset);

 private:
  std::uint8_t kind_of_day(std::int64_t day_number);
  void learn_year_of(std::int64_t day_number);
  std::uint8_t kind_of_offset(std::int32_t offset);  // under learning_

  // What each UTC day is: 0 not known yet, 1 a day whose offset changes
  // (or cannot be known), else 2 plus the index of its offset among the few
  // a zone has.
  std::unique_ptr<std::atomic<std::uint8_t>[]> day_kind_;
  // The kind of all the days of each block of 32, or 0 where they differ or
  // are not all known. Every file's time is looked up, right after the
  // kernel has examined the file and pushed most of the cache out: this
  // table, of under 1.5 KiB, mostly stays, where the days' (46 KiB) cost a
  // miss a file.
  std::unique_ptr<std::atomic<std::uint8_t>[]> block_kind_;
  std::unique_ptr<std::atomic<std::int32_t>[]> offsets_;
  std::size_t offset_count_ = 0;  // under learning_
  std::mutex learning_;
};

}  // namespace tallex
