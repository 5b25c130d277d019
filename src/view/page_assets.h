// The page's own script, style and markup, built into the program from
// src/view/page/ (cmake/embed_page.cmake), with the hashes that its
// Content-Security-Policy names.
#pragma once

#include <span>
#include <string_view>

namespace tallex {

/// The script, in pieces to be written one after another.
std::span<const std::string_view> page_script();
/// The style sheet, in pieces.
std::span<const std::string_view> page_style();
/// The markup of the page's body, before its data, in pieces.
std::span<const std::string_view> page_body();
/// The SHA-256 of the whole script and of the whole style, base64.
std::string_view page_script_hash();
std::string_view page_style_hash();

}  // namespace tallex
