// How many threads a run works with: the setting every platform reads.
#pragma once

#include <string>

namespace tallex {

/// The threads to work with, the main one included: `cores` (those the
/// process may run on, not all the machine's), at most 16, or what
/// TALLEX_THREADS says. `problem` gets what is wrong with a TALLEX_THREADS
/// that says nothing usable; the cores count then.
unsigned threads_wanted(long cores, std::string& problem);

}  // namespace tallex
