# The diagnostic windows: the verification display and advice.
target_sources(probectl_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/verificationdisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verificationreport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/veriform.cpp)
