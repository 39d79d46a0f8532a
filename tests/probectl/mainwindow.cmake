# The main window against simulated units through the built serial library. Each case connects to
# a unit: one ctest entry per function, and per row of the tables, so that they run in parallel.
tethra_add_qt_test(test_probectl_mainwindow PER_FUNCTION
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwindow_test.cpp LIBS probectl_unitrig)
add_dependencies(test_probectl_mainwindow chip_database)
set(mainwindow_cases
    downloadShowsProgressVerifiesAndReportsCompletion downloadThatFailsVerificationOpensTheReport
    runAndStopFollowTheTarget
    "theThreeTestsReportTheirResult:Test Target" "theThreeTestsReportTheirResult:Test ICD"
    "theThreeTestsReportTheirResult:Check COMM"
    undetectedTargetOffersTheDiagnostics reconnectAfterPowerCycleRestoresTheWindow
    "downloadBurnsTheSerialNumberFromEachSource:counter into program memory"
    "downloadBurnsTheSerialNumberFromEachSource:list into EEPROM"
    "downloadBurnsTheSerialNumberFromEachSource:value in the file into program memory"
    serialPromptIsAnsweredOrCancelled burnCodePromptTakesOnlyADecimalNumber
    fileDirectivesHoldForThatDownloadOnly lostUnitIsToldAndTheStatusCleared)
foreach(case IN LISTS mainwindow_cases)
  string(REGEX REPLACE "[: ]+" "_" name "${case}")
  add_test(NAME test_probectl_mainwindow.${name} COMMAND test_probectl_mainwindow "${case}")
  set_tests_properties(test_probectl_mainwindow.${name} PROPERTIES
    ENVIRONMENT "${PROBECTL_TEST_ENVIRONMENT}" TIMEOUT 120)
endforeach()
# Its rules and the recent-files list, without a unit.
tethra_add_qt_test(test_probectl_mainrules SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainrules_test.cpp)
