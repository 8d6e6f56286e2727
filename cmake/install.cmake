# What `cmake --install` puts in place: the header and the platform header
# that it includes, the library, a CMake package (find_package(console) gives
# console::console) with its version, a pkg-config file, and the program.
# `cpack` packs the same into a ZIP.
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/console)

install(TARGETS console EXPORT console-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS uptime RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT console-targets NAMESPACE console:: DESTINATION ${package_dir})

configure_package_config_file(cmake/console-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/console-config.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/console-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/console-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/console-config-version.cmake
        DESTINATION ${package_dir})

# The pkg-config file finds its prefix from where it lies, so an unpacked
# archive works wherever it is put.
file(RELATIVE_PATH pc_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_prefix ${pc_prefix})
configure_file(cmake/console.pc.in ${CMAKE_CURRENT_BINARY_DIR}/console.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/console.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES README.md DESTINATION .)

# The release archive: one ZIP for the platform of this build, made by this
# project's own build only.
if(PROJECT_IS_TOP_LEVEL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME console)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  elseif(WIN32)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_PACKAGE_FILE_NAME console-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
endif()
