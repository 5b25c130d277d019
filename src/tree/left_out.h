// The console texts for directories that the walk or the pass cannot read.
#pragma once

#include <string>
#include <string_view>

namespace tallex {

/// The console text for a directory left out of the survey, and why.
std::string left_out_text(std::string_view path, const std::string& reason);
/// The console text for a failure of the system while reading `path`.
std::string cannot_read_text(std::string_view path, const std::string& reason);

}  // namespace tallex
