# The distribution's hardening flags for tallex_settings, and so for every
# target. They come from dpkg-buildflags where it is installed: the flags that
# hardening=+all adds to those of hardening=-all, so that the build type alone
# keeps choosing the optimisation and the debug information. Elsewhere a fixed
# set stands in.
find_program(TALLEX_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(TALLEX_DPKG_BUILDFLAGS)

function(tallex_hardening_flags kind out)
  foreach(setting +all -all)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${setting}
        ${TALLEX_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags${setting} UNIX_COMMAND "${flags}")
  endforeach()
  if(flags-all)
    list(REMOVE_ITEM flags+all ${flags-all})
  endif()
  set(${out} ${flags+all} PARENT_SCOPE)
endfunction()

if(TALLEX_DPKG_BUILDFLAGS)
  tallex_hardening_flags(CPPFLAGS preprocess)
  tallex_hardening_flags(CXXFLAGS compile)
  tallex_hardening_flags(LDFLAGS link)
  list(APPEND compile ${preprocess})
else()
  set(compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  set(link -Wl,-z,relro,-z,now)
endif()

# Fortified functions need optimisation to work, and they would hide from
# the sanitizers the very overflows these look for.
set(fortify ${compile})
list(FILTER fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE")
list(FILTER compile EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
if(TALLEX_SANITIZE OR TALLEX_FUZZ)
  set(fortify "")
endif()
target_compile_options(tallex_settings INTERFACE ${compile}
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${fortify}>")
target_link_options(tallex_settings INTERFACE ${link})

# Position-independent executables, so that the binary loads at a random
# address.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
list(JOIN compile " " shown)
list(JOIN link " " shown_link)
if(fortify)
  set(fortify ", and ${fortify} where optimised")
endif()
message(STATUS "Hardening: ${shown} ${shown_link} -fPIE -pie${fortify}")
