# The Windows program's package: a zip holding tallex.exe (linked
# statically: no DLL goes with it), the README and the licence.
install(TARGETS tallex RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(FILES packaging/copyright DESTINATION . RENAME LICENSE.txt)
set(CPACK_PACKAGE_NAME tallex)
set(CPACK_PACKAGE_VENDOR "TALLEX project team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
