# What `cmake --install` puts in place: the header, in include/console/, the
# library, a CMake package (find_package(console) gives console::console) with
# its version, a pkg-config file, the program, and the licence with a README
# for the user. `cpack` packs the same into a ZIP that unpacks into one
# folder.
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/console)

install(TARGETS console EXPORT console-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/console)
install(TARGETS uptime RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET console_shared)
  # console.dll, its import library for MinGW (libconsole.dll.a) and, when
  # it was made, the one for Microsoft's linker (console.lib).
  install(TARGETS console_shared RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES $<TARGET_FILE_DIR:console_shared>/console.lib
          DESTINATION ${CMAKE_INSTALL_LIBDIR} OPTIONAL)
endif()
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

# On Windows the ZIP's folder holds them at its top; elsewhere they are the
# package's documents.
if(WIN32)
  set(documents_dir .)
else()
  set(documents_dir ${CMAKE_INSTALL_DATADIR}/doc/console)
endif()
option(CONSOLE_DEBIAN_PACKAGE "Make cpack's package a Debian one (configure with the prefix /usr)"
       OFF)
if(CONSOLE_DEBIAN_PACKAGE)
  # Debian's documents of a package: the licence as its copyright file, and
  # its changelog compressed as Debian's tools compress it (no name, no time).
  install(FILES LICENSE DESTINATION ${documents_dir} RENAME copyright)
  set(CONSOLE_MAINTAINER "The console project <console@example.org>")
  configure_file(cmake/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
  add_custom_command(OUTPUT changelog.gz
                     COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/changelog > changelog.gz
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog)
  add_custom_target(debian_changelog ALL DEPENDS changelog.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${documents_dir})
else()
  install(FILES LICENSE DESTINATION ${documents_dir})
endif()
install(FILES docs/package-readme.md DESTINATION ${documents_dir} RENAME README.md)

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
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON) # the ZIP unpacks into console-1.0-<system>/
  if(CONSOLE_DEBIAN_PACKAGE)
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CONSOLE_MAINTAINER})
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode console library, and a program that prints the uptime")
    string(CONCAT CPACK_PACKAGE_DESCRIPTION
      "A C and C++ library for the terminal: cursor placement and queries, colours,\n"
      "the console state, cursor shapes, clearing, inserting and deleting lines,\n"
      "rectangular block transfer, string output and reading a short line without\n"
      "echo, with its header, CMake package and pkg-config file; and console-uptime,\n"
      "which prints how long the machine has been running on one coloured line.")
  endif()
  include(CPack)
endif()
