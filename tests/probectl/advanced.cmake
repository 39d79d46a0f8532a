# The advanced window against simulated units through the built serial library. Each function
# connects to its own unit (the ICD's reset and the device-ID reads take their time): one ctest
# entry per function, so that they run in parallel.
tethra_add_qt_test(test_probectl_advanced PER_FUNCTION
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/advanced_test.cpp LIBS tethra_hostrig)
add_dependencies(test_probectl_advanced chip_database)
foreach(function openingDetectsAssignForcesAndHidingClears readOperationsReportTheirResult
                 writeOneWord modesBurnBoxesRunAndHalt mcp250xxDisablesTheModeGroups
                 eraseAndBlankChecks verifyAgainstFileAndDownload calibrateWithoutProgramFails
                 framesOpenReplaceCloseAndRestoreTheWidth familyFrameDrivesMclr
                 singleShotReadsTheFamilyId squareWaveTogglesVppUntilStopped
                 continuousReadCountsAgainstTheUnit continuousReadTakesTheMostFrequentValidId
                 referenceDeviceId settingsLoadAndSave configurationTexts hexFields)
  add_test(NAME test_probectl_advanced.${function} COMMAND test_probectl_advanced ${function})
  set_tests_properties(test_probectl_advanced.${function} PROPERTIES
    ENVIRONMENT "${PROBECTL_TEST_ENVIRONMENT}" TIMEOUT 120)
endforeach()
