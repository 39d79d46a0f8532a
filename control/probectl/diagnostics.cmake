# The diagnostic windows: the target diagnostics wizard and its chip support dialog, the
# verification display and advice, the production test and the serial tests windows.
target_sources(probectl_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/commdiagwnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diagnosticwindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fquillselpart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ftargeterror.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prdtst.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verificationdisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verificationreport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/veriform.cpp)
