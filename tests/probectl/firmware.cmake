# The installed firmware and the firmware archives, without a unit: files and archives the tests
# write (the archives with libzip) into temporary folders.
add_library(probectl_firmwarefixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/firmwarefixtures.cpp)
target_include_directories(probectl_firmwarefixtures PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(probectl_firmwarefixtures PUBLIC tethra_common PkgConfig::LIBZIP)
tethra_add_qt_test(test_probectl_firmwarefiles
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/firmwarefiles_test.cpp
                   LIBS probectl_firmwarefixtures tethra_testsupport)
# The update window and the update of a simulated unit through the built serial library. Most
# cases connect to a unit (the ICD's reset takes its time): one ctest entry per function, and per
# row of the tables that connect, so that they run in parallel.
tethra_add_qt_test(test_probectl_firmwareupdate PER_FUNCTION
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/firmwareupdate_test.cpp
                   LIBS probectl_firmwarefixtures probectl_unitrig)
add_dependencies(test_probectl_firmwareupdate chip_database)
set(firmwareupdate_cases
    windowOffersTheLatestAndTheListAndKeepsOneChoice windowDescribesTheOtherFileAndRequiresIt
    latestVersionIsWrittenIntoTheUnit archiveEntryIsExtractedForTheLibraryAndRemoved
    fileForAnotherRevisionIsRefused
    "firmwareChoiceDecidesBeforeTheWindow:VYX: the first latest version at once"
    "firmwareChoiceDecidesBeforeTheWindow:VYX without compatible firmware: the window"
    "firmwareChoiceDecidesBeforeTheWindow:Microchip at once on a plain Rook"
    "firmwareChoiceDecidesBeforeTheWindow:Microchip above revision 0x20: the window"
    "firmwareChoiceDecidesBeforeTheWindow:Microchip without its file: the window"
    "firmwareChoiceDecidesBeforeTheWindow:Other: Cancel ends"
    "firmwareChoiceDecidesBeforeTheWindow:Other: a HEX file is the answer"
    "firmwareChoiceDecidesBeforeTheWindow:Other: an archive's entry through the archive selection"
    "firmwareChoiceDecidesBeforeTheWindow:Other: no entry picked ends"
    "firmwareChoiceDecidesBeforeTheWindow:User Select: the window"
    "microchipFirmwareTakesOnlyVendorFirmware:the Microchip firmware itself"
    "microchipFirmwareTakesOnlyVendorFirmware:a file of no maker"
    "microchipFirmwareTakesOnlyVendorFirmware:vendor file for another revision"
    "microchipFirmwareTakesOnlyVendorFirmware:vendor file by name"
    "microchipFirmwareTakesOnlyVendorFirmware:vendor file listing revision 0"
    splitFirmwareMessageIsDueForTheSplitModels splitFirmwareMessageMustBeReadOrSwitchedOff)
set(case_number 0)
foreach(case IN LISTS firmwareupdate_cases)
  # The rows' names hold characters ctest names should not: functions keep their name, rows
  # their function's name and a number.
  if(case MATCHES "^([A-Za-z]+):")
    math(EXPR case_number "${case_number} + 1")
    set(name "${CMAKE_MATCH_1}.${case_number}")
  else()
    set(name "${case}")
  endif()
  add_test(NAME test_probectl_firmwareupdate.${name} COMMAND test_probectl_firmwareupdate "${case}")
  set_tests_properties(test_probectl_firmwareupdate.${name} PROPERTIES
    ENVIRONMENT "${PROBECTL_TEST_ENVIRONMENT}" TIMEOUT 120)
endforeach()
# The screenshot run writes the archive its archive selection lists.
target_link_libraries(probectl_screenshots PRIVATE probectl_firmwarefixtures)
