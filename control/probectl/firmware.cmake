# The firmware update: the installed firmware files and archives (libzip), the update window and
# the update flow; added to probectl_core. libzip is found for the whole build: the tests write
# archives with it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
target_sources(probectl_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/firmwarearchive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/firmwarefiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/firmwareselectionwnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/firmwareupdate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/splitfwwnd.cpp)
target_link_libraries(probectl_core PUBLIC PkgConfig::LIBZIP)
