# The advanced window against simulated units through the built serial library. Each case
# connects to its own unit (the ICD's reset and the device-ID reads take their time): one ctest
# entry per function, and per row of the tables that talk to a unit, so that they run in parallel.
tethra_add_qt_test(test_probectl_advanced PER_FUNCTION
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/advanced_test.cpp LIBS probectl_unitrig)
add_dependencies(test_probectl_advanced chip_database)

function(tethra_add_advanced_case name argument)
  add_test(NAME test_probectl_advanced.${name} COMMAND test_probectl_advanced "${argument}")
  set_tests_properties(test_probectl_advanced.${name} PROPERTIES
    ENVIRONMENT "${PROBECTL_TEST_ENVIRONMENT}" TIMEOUT 120)
endfunction()

foreach(function openingDetectsAssignForcesAndHidingClears mcp250xxDisablesTheModeGroups
                 verifyAgainstFileAndDownload calibrateWithoutProgramFails
                 framesOpenReplaceCloseAndRestoreTheWidth familyFrameDrivesMclr
                 squareWaveTogglesVppUntilStopped continuousReadCountsAgainstTheUnit
                 continuousReadTakesTheMostFrequentValidId referenceDeviceId settingsLoadAndSave
                 configurationTexts hexFields)
  tethra_add_advanced_case(${function} ${function})
endforeach()

# The tables whose rows each talk to a unit: function, then its rows.
set(advanced_tables
    "readOperationsReportTheirResult|To Hexfile|Device ID|Configuration|Checksum"
    "writeOneWord|Normal mode writes and reads back|Fast mode on an erased word asks nothing|Fast mode on a programmed word, answered No|seven-digit address|not hexadecimal"
    "modesBurnBoxesRunAndHalt|No Erase|Fast|Data EEPROM box|Run"
    "eraseAndBlankChecks|chip erase, chip blank|program erase, program blank|EEPROM erase, EEPROM blank|EEPROM erase, program memory not blank|program erase, EEPROM not blank"
    "singleShotReadsTheFamilyId|Pic16 frame, PIC16F877A|Pic18 frame, PIC18F452")
foreach(table IN LISTS advanced_tables)
  string(REPLACE "|" ";" rows "${table}")
  list(POP_FRONT rows function)
  set(row_number 0)
  foreach(row IN LISTS rows)
    math(EXPR row_number "${row_number} + 1")
    tethra_add_advanced_case(${function}.${row_number} "${function}:${row}")
  endforeach()
endforeach()
