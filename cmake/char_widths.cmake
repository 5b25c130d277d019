# For a cross build: compiles cmake/char_widths.c with the build machine's
# compiler against its utf8proc, and runs it, giving TALLEX_CHAR_WIDTHS (the
# source of utf8proc_charwidth from its table) and TALLEX_UTF8PROC_HEADER_DIR
# (a folder that holds utf8proc.h alone).
find_program(TALLEX_HOST_CC NAMES cc gcc clang REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_path(TALLEX_HOST_UTF8PROC utf8proc.h PATHS /usr/include REQUIRED NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
mark_as_advanced(TALLEX_HOST_CC TALLEX_HOST_UTF8PROC)
set(widths_dir ${CMAKE_CURRENT_BINARY_DIR}/char-widths)
file(MAKE_DIRECTORY ${widths_dir}/include)
file(CREATE_LINK ${TALLEX_HOST_UTF8PROC}/utf8proc.h ${widths_dir}/include/utf8proc.h SYMBOLIC)
set(TALLEX_UTF8PROC_HEADER_DIR ${widths_dir}/include)
set(TALLEX_CHAR_WIDTHS ${widths_dir}/char_widths.cpp)
if(NOT EXISTS ${TALLEX_CHAR_WIDTHS} OR ${PROJECT_SOURCE_DIR}/cmake/char_widths.c IS_NEWER_THAN ${TALLEX_CHAR_WIDTHS})
  execute_process(COMMAND ${TALLEX_HOST_CC} -O1 -o ${widths_dir}/char_widths ${PROJECT_SOURCE_DIR}/cmake/char_widths.c -lutf8proc
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${widths_dir}/char_widths OUTPUT_FILE ${TALLEX_CHAR_WIDTHS} COMMAND_ERROR_IS_FATAL ANY)
endif()
