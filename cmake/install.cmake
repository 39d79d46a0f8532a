# The installation: the same layout as the build tree (programs in bin/, the driver libraries in
# lib/, shared files in share/tethra/), so that an installed program finds its libraries and the
# chip database from its own location in any prefix. The build tree's directories.ini is not
# installed: an installation needs none.
#
# Nothing installed links a library of this project (hosts load the driver libraries by path), so
# the programs carry no RPATH; the build-tree RPATH is dropped on install.
set(TETHRA_INSTALL_LIB lib)
set(TETHRA_INSTALL_SHARE share/tethra)

set(tethra_programs icdprog icdsim chipdb hostcheck probectl)
foreach(program ${tethra_programs})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
# The USB build binds FTDI's library or, for a simulated unit (icdprog --sim --usb), this one.
install(TARGETS tethra tethrau ftd2xx-sim LIBRARY DESTINATION ${TETHRA_INSTALL_LIB})
install(FILES ${CMAKE_BINARY_DIR}/share/tethra/devices4.dat DESTINATION ${TETHRA_INSTALL_SHARE})
install(FILES ${CMAKE_SOURCE_DIR}/include/tethra.h DESTINATION include)

# The manual pages: roff sources in doc/man, copied into the build tree's share/man/man1 with the
# version filled in (tests/install checks them against each program's --help).
set(tethra_man_pages)
foreach(page icdprog icdsim chipdb probectl)
  set(source ${CMAKE_SOURCE_DIR}/doc/man/${page}.1)
  set(output ${CMAKE_BINARY_DIR}/share/man/man1/${page}.1)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${output}
            -DPROJECT_VERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/manpage.cmake
    COMMENT "Making the manual page ${page}.1")
  list(APPEND tethra_man_pages ${output})
  if(TARGET ${page})
    install(FILES ${output} DESTINATION share/man/man1)
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${tethra_man_pages})

# USB units: access for the logged-in user and for the plugdev group.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/70-tethra.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/icdprog.bash-completion
        DESTINATION share/bash-completion/completions RENAME icdprog)

# pkg-config and CMake package files that find the header and the libraries relative to their own
# location, so that they hold in any prefix.
foreach(library tethra tethrau)
  set(TETHRA_PC_LIBRARY ${library})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/tethra.pc.in
                 ${CMAKE_BINARY_DIR}/packaging/${library}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${library}.pc
          DESTINATION ${TETHRA_INSTALL_LIB}/pkgconfig)
endforeach()
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/packaging/tethraConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/packaging/tethraConfig.cmake
                              INSTALL_DESTINATION ${TETHRA_INSTALL_LIB}/cmake/tethra)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/tethraConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/tethraConfig.cmake
              ${CMAKE_BINARY_DIR}/packaging/tethraConfigVersion.cmake
        DESTINATION ${TETHRA_INSTALL_LIB}/cmake/tethra)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tethra)
set(CPACK_PACKAGE_VENDOR "tethra")
set(CPACK_PACKAGE_CONTACT "tethra maintainers <tethra@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "In-circuit debugger/programmer host software for PIC microcontrollers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A package ships stripped programs and libraries (and is made much faster).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
