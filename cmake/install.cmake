# What `cmake --install` puts in place: the header, in include/console/, the
# library, a CMake package (find_package(console) gives console::console) with
# its version, a pkg-config file, the program, the manual pages (not on
# Windows), and the licence with a README for the user. `cpack` packs the
# same into a ZIP that unpacks into one folder; with CONSOLE_DEBIAN_PACKAGE
# into two Debian packages, the program's (component program) and the
# library's development files (component development).
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/console)
set(program_package console-uptime)
set(development_package libconsole-dev)

install(TARGETS console EXPORT console-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/console COMPONENT development)
install(TARGETS uptime RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
if(TARGET console_shared)
  # console.dll, its import library for MinGW (libconsole.dll.a) and, when
  # it was made, the one for Microsoft's linker (console.lib).
  install(TARGETS console_shared EXPORT console-targets
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES $<TARGET_FILE_DIR:console_shared>/console.lib
          DESTINATION ${CMAKE_INSTALL_LIBDIR} OPTIONAL COMPONENT development)
endif()
install(EXPORT console-targets NAMESPACE console:: DESTINATION ${package_dir}
        COMPONENT development)

configure_package_config_file(cmake/console-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/console-config.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/console-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/console-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/console-config-version.cmake
        DESTINATION ${package_dir} COMPONENT development)

# The pkg-config file finds its prefix from where it lies, so an unpacked
# archive works wherever it is put; in the Debian package the prefix is
# /usr itself, so that pkg-config knows the library folder for a system one
# and gives plain -lconsole.
if(CONSOLE_DEBIAN_PACKAGE)
  set(pc_prefix_line "prefix=${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_prefix ${pc_prefix})
  set(pc_prefix_line "prefix=\${pcfiledir}/${pc_prefix}")
endif()
# On Windows, where libconsole.dll.a stands beside the static library and
# -lconsole would take it, console.pc names the static library itself, and
# console-dll.pc links console.dll.
if(TARGET console_shared)
  set(pc_static_library -l:libconsole.a)
  set(pc_description "${PROJECT_DESCRIPTION}; the static library (console-dll for console.dll)")
  configure_file(cmake/console-dll.pc.in ${CMAKE_CURRENT_BINARY_DIR}/console-dll.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/console-dll.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
else()
  set(pc_static_library -lconsole)
  set(pc_description "${PROJECT_DESCRIPTION}")
endif()
configure_file(cmake/console.pc.in ${CMAKE_CURRENT_BINARY_DIR}/console.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/console.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The manual pages, compressed as Debian's tools compress them (no name, no
# time): console-uptime(1) with the program; console(3) and a page for each
# group of functions with the library, each other function's name a link to
# its group's page.
if(NOT WIN32)
  set(man_pages console-uptime.1 console.3 con_goto.3 con_set_attribute.3 con_get_text_info.3
      con_set_cursor_shape.3 con_clear_screen.3 con_read_block.3 con_write_string.3)
  set(man_links
      con_cursor_column.3:con_goto.3 con_cursor_row.3:con_goto.3
      con_normal_attribute.3:con_set_attribute.3 con_high_intensity.3:con_set_attribute.3
      con_low_intensity.3:con_set_attribute.3 con_set_foreground.3:con_set_attribute.3
      con_set_background.3:con_set_attribute.3
      con_clear_to_line_end.3:con_clear_screen.3 con_reset.3:con_clear_screen.3
      con_insert_line.3:con_clear_screen.3 con_delete_line.3:con_clear_screen.3
      con_write_block.3:con_read_block.3 con_read_block_wide.3:con_read_block.3
      con_write_block_wide.3:con_read_block.3 con_move_block.3:con_read_block.3
      con_write_string_wide.3:con_write_string.3 con_read_hidden.3:con_write_string.3
      con_read_hidden_wide.3:con_write_string.3)
  set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
  set(man_outputs)
  foreach(page ${man_pages})
    add_custom_command(OUTPUT ${man_dir}/${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/man/${page} > ${man_dir}/${page}.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page})
    list(APPEND man_outputs ${man_dir}/${page}.gz)
    string(REGEX REPLACE ".*\\." "" section ${page})
    if(section STREQUAL 1)
      install(FILES ${man_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
              COMPONENT program)
    else()
      install(FILES ${man_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
              COMPONENT development)
    endif()
  endforeach()
  foreach(link ${man_links})
    string(REPLACE ":" ";" link ${link})
    list(GET link 0 name)
    list(GET link 1 target)
    add_custom_command(OUTPUT ${man_dir}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${target}.gz ${man_dir}/${name}.gz
      DEPENDS ${man_dir}/${target}.gz)
    list(APPEND man_outputs ${man_dir}/${name}.gz)
    install(FILES ${man_dir}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
            COMPONENT development)
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${man_outputs})
endif()

# On Windows the ZIP's folder holds the documents at its top; elsewhere they
# are the package's documents; in the Debian packages each package's own.
if(WIN32)
  set(documents_dir .)
else()
  set(documents_dir ${CMAKE_INSTALL_DATADIR}/doc/console)
endif()
if(CONSOLE_DEBIAN_PACKAGE)
  # Debian's documents of a package: the licence as its copyright file, and
  # its changelog compressed as Debian's tools compress it; the library's
  # README tells where its files lie in this layout.
  set(CONSOLE_MAINTAINER "The console project <console@example.org>")
  configure_file(cmake/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
  add_custom_command(OUTPUT changelog.gz
                     COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/changelog > changelog.gz
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog)
  add_custom_target(debian_changelog ALL DEPENDS changelog.gz)
  configure_file(cmake/debian/README.md.in ${CMAKE_CURRENT_BINARY_DIR}/README.debian.md @ONLY)
  foreach(component program development)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${${component}_package})
    install(FILES LICENSE DESTINATION ${doc} RENAME copyright COMPONENT ${component})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${doc}
            COMPONENT ${component})
  endforeach()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.debian.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${development_package} RENAME README.md
          COMPONENT development)
  # Stripped as Debian strips: no compiler's note in the program or in the
  # library's objects, and no debugging sections in the library.
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment
                  --remove-section=.note \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/console-uptime\"
                  COMMAND_ERROR_IS_FATAL ANY)" COMPONENT program)
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-debug --remove-section=.comment
                  --remove-section=.note --enable-deterministic-archives
                  \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_LIBDIR}/libconsole.a\"
                  COMMAND_ERROR_IS_FATAL ANY)" COMPONENT development)
else()
  install(FILES LICENSE DESTINATION ${documents_dir} COMPONENT development)
  install(FILES docs/package-readme.md DESTINATION ${documents_dir} RENAME README.md
          COMPONENT development)
endif()
if(WIN32)
  # Beside the README: the DLL's module-definition file and the example.
  install(FILES console/console.def examples/tour.c DESTINATION ${documents_dir}
          COMPONENT development)
endif()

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
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL program development)
    set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CONSOLE_MAINTAINER})
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_STRIP_FILES ON)
    # Each package's description below starts with its own summary line.
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
    set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${program_package})
    set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
    string(CONCAT CPACK_DEBIAN_PROGRAM_DESCRIPTION
      "print how long the machine has been running, on one coloured line\n"
      "console-uptime prints the machine's uptime on the row where the cursor\n"
      "stands: in hours, minutes, seconds and milliseconds, in hours, as the\n"
      "millisecond tick count and as the performance counter, each field at its\n"
      "column in its own colour. It installs beside procps' uptime.")
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${development_package})
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
      "text-mode console library for the terminal, development files\n"
      "A C and C++ library for the terminal: cursor placement and queries,\n"
      "colours, the console state, cursor shapes, clearing, inserting and deleting\n"
      "lines, rectangular block transfer, string output and reading a short line\n"
      "without echo.\n"
      ".\n"
      "This package holds the header, the static library, its CMake package, its\n"
      "pkg-config file and the manual pages of its functions.")
  endif()
  include(CPack)
endif()
