# The main window and its parts (picture, status panels, progress, warnings, recent files): added
# to probectl_core, which the program and the tests link.
target_sources(probectl_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/icdpicture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imageconfigure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainoperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainrules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mrulist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progressview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statuspanels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voltwarningdlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windowdialogs.cpp)
