# Writes OUTPUT, a C++ source that holds the page's own script and style
# (SCRIPTS, STYLE, BODY: files, the scripts joined in their order) and the
# SHA-256 of each, base64, for the page's Content-Security-Policy.
# Run as: cmake -DOUTPUT=... -DSCRIPTS="a.js;b.js" -DSTYLE=... -DBODY=... -P embed_page.cmake

function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(result "")
  set(at 0)
  while(at LESS length)
    math(EXPR left "${length} - ${at}")
    if(left GREATER_EQUAL 6)
      string(SUBSTRING "${hex}" ${at} 6 group)
      set(bytes 3)
    else()
      string(SUBSTRING "${hex}" ${at} ${left} group)
      math(EXPR bytes "${left} / 2")
      # Fill to three bytes; the padding stands for the missing ones.
      while(left LESS 6)
        string(APPEND group "0")
        math(EXPR left "${left} + 1")
      endwhile()
    endif()
    math(EXPR value "0x${group}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 char)
      string(APPEND result "${char}")
    endforeach()
    if(bytes EQUAL 2)
      string(REGEX REPLACE ".$" "=" result "${result}")
    elseif(bytes EQUAL 1)
      string(REGEX REPLACE "..$" "==" result "${result}")
    endif()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The text as pieces of raw string literals short enough for any compiler.
function(as_pieces text out)
  string(LENGTH "${text}" length)
  set(result "")
  set(at 0)
  while(at LESS length)
    string(SUBSTRING "${text}" ${at} 16000 piece)
    if(piece MATCHES "\\)tallex_page\"")
      message(FATAL_ERROR "an asset holds the literal's delimiter")
    endif()
    string(APPEND result "    R\"tallex_page(${piece})tallex_page\",\n")
    math(EXPR at "${at} + 16000")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(script "")
foreach(file IN LISTS SCRIPTS)
  file(READ "${file}" text)
  string(APPEND script "${text}")
endforeach()
file(READ "${STYLE}" style)
file(READ "${BODY}" body)
foreach(name script style body)
  if(NOT "${${name}}" MATCHES "^[\t\n\r -~]*$")
    message(FATAL_ERROR "the page's ${name} must be plain ASCII")
  endif()
endforeach()
string(SHA256 script_hex "${script}")
string(SHA256 style_hex "${style}")
hex_to_base64(${script_hex} script_hash)
hex_to_base64(${style_hex} style_hash)
as_pieces("${script}" script_pieces)
as_pieces("${style}" style_pieces)
as_pieces("${body}" body_pieces)

file(WRITE "${OUTPUT}.new" "// Made by cmake/embed_page.cmake from src/view/page/: do not edit.
#include \"view/page_assets.h\"

namespace tallex {

namespace {

constexpr std::string_view kScript[] = {
${script_pieces}};
constexpr std::string_view kStyle[] = {
${style_pieces}};
constexpr std::string_view kBody[] = {
${body_pieces}};

}  // namespace

std::span<const std::string_view> page_script() { return kScript; }
std::span<const std::string_view> page_style() { return kStyle; }
std::span<const std::string_view> page_body() { return kBody; }
std::string_view page_script_hash() { return \"${script_hash}\"; }
std::string_view page_style_hash() { return \"${style_hash}\"; }

}  // namespace tallex
")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
