# The main window against simulated units through the built serial library.
tethra_add_qt_test(test_probectl_mainwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwindow_test.cpp
                   LIBS probectl_unitrig)
add_dependencies(test_probectl_mainwindow chip_database)
# Its rules and the recent-files list, without a unit.
tethra_add_qt_test(test_probectl_mainrules SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainrules_test.cpp)
