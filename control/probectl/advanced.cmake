# The advanced window, its frames, pin workers and small windows: added to probectl_core.
target_sources(probectl_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/advancedctrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/advanceddialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/advancedframes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/advancedoperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/configfuses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/familyframes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pinworker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/writeone.cpp)
