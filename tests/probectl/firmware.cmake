# The installed firmware and the firmware archives, without a unit: files and archives the tests
# write (the archives with libzip) into temporary folders.
add_library(probectl_firmwarefixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/firmwarefixtures.cpp)
target_include_directories(probectl_firmwarefixtures PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(probectl_firmwarefixtures PUBLIC tethra_common PkgConfig::LIBZIP)
tethra_add_qt_test(test_probectl_firmwarefiles
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/firmwarefiles_test.cpp
                   LIBS probectl_firmwarefixtures tethra_testsupport)
# The update window and the update of a simulated unit through the built serial library.
tethra_add_qt_test(test_probectl_firmwareupdate
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/firmwareupdate_test.cpp
                   LIBS probectl_firmwarefixtures tethra_hostrig)
add_dependencies(test_probectl_firmwareupdate chip_database)
# The screenshot run writes the archive its archive selection lists.
target_link_libraries(probectl_screenshots PRIVATE probectl_firmwarefixtures)
