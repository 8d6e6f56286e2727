# What `cmake --install` puts in place: the header, in include/console/, the
# libraries, a CMake package (find_package(console) gives console::console,
# the static library, and console::shared or on Windows console::dll) with
# its version, a pkg-config file, and with CONSOLE_PROGRAMS the program,
# the manual pages (not on Windows), and the licence with a README for the
# user. `cpack` packs the same into a ZIP that unpacks into one folder. Its
# components are those of the Debian packages that cmake/debian/packages
# makes with CONSOLE_DEBIAN_PACKAGE: the program (component program), the
# shared library (library) and the library's development files
# (development).
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/console)
set(program_package console-uptime)
set(library_package libconsole${PROJECT_VERSION_MAJOR})
set(development_package libconsole-dev)

install(TARGETS console EXPORT console-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/console COMPONENT development)
if(CONSOLE_PROGRAMS)
  install(TARGETS console_uptime RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
endif()
if(WIN32)
  # console.dll, its import library for MinGW (libconsole.dll.a) and, when
  # it was made, the one for Microsoft's linker (console.lib).
  install(TARGETS console_shared EXPORT console-targets
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES $<TARGET_FILE_DIR:console_shared>/console.lib
          DESTINATION ${CMAKE_INSTALL_LIBDIR} OPTIONAL COMPONENT development)
else()
  # libconsole.so.1.1 and libconsole.so.1 for programs that run; the link
  # libconsole.so, which only a build takes, with the development files.
  install(TARGETS console_shared EXPORT console-targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
          NAMELINK_COMPONENT development)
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

# The pkg-config files find their prefix from where they lie, so that an
# unpacked archive works wherever it is put, when the library folder lies
# in the prefix; a folder given as an absolute path (GNUInstallDirs allows
# it) is named as it is, and with an absolute library folder the prefix is
# the one installed to. In the Debian package the prefix is /usr itself, so
# that pkg-config knows the library folder for a system one and gives plain
# -lconsole.
if(CONSOLE_DEBIAN_PACKAGE)
  set(pc_prefix_line "prefix=${CMAKE_INSTALL_PREFIX}")
elseif(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  # The install's own prefix, which `cmake --install --prefix` may change.
  set(pc_prefix_line "prefix=@pc_install_prefix@")
else()
  file(RELATIVE_PATH pc_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" pc_prefix ${pc_prefix})
  set(pc_prefix_line "prefix=\${pcfiledir}/${pc_prefix}")
endif()
foreach(folder LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${folder}}")
    set(pc_${folder} "${CMAKE_INSTALL_${folder}}")
  else()
    set(pc_${folder} "\${prefix}/${CMAKE_INSTALL_${folder}}")
  endif()
endforeach()
# On Windows, where libconsole.dll.a stands beside the static library and
# -lconsole would take it, console.pc names the static library itself, and
# console-dll.pc links console.dll. Elsewhere -lconsole takes the shared
# library, and a static link (-static) the archive, which needs the threads
# library too, and where the C library keeps dladdr() in libdl, that:
# pkg-config --static adds them.
if(WIN32)
  set(pc_library -l:libconsole.a)
  set(pc_private_line "")
  set(pc_description "${PROJECT_DESCRIPTION}; the static library (console-dll for console.dll)")
  set(pc_files console console-dll)
else()
  set(pc_library -lconsole)
  set(pc_private_line "Libs.private: -pthread")
  foreach(library ${CMAKE_DL_LIBS})
    string(APPEND pc_private_line " -l${library}")
  endforeach()
  set(pc_description "${PROJECT_DESCRIPTION}")
  set(pc_files console)
endif()
foreach(pc ${pc_files})
  configure_file(cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  # The prefix installed to, where the file names it, at the install.
  install(CODE "file(READ \"${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc\" pc_text)
                string(REPLACE @pc_install_prefix@ \"\${CMAKE_INSTALL_PREFIX}\" pc_text
                       \"\${pc_text}\")
                file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/installed/${pc}.pc\" \"\${pc_text}\")"
          COMPONENT development)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/installed/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endforeach()

# The manual pages, compressed as Debian's tools compress them (no name, no
# time): console-uptime(1) with the program; console(3) and a page for each
# group of functions with the library, each other function's name a link to
# its group's page.
if(NOT WIN32 AND CONSOLE_PROGRAMS)
  set(man_pages console-uptime.1 console.3 con_goto.3 con_set_attribute.3 con_get_text_info.3
      con_set_cursor_shape.3 con_clear_screen.3 con_read_block.3 con_write_string.3
      con_give_back.3)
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
  add_custom_target(console_manual_pages ALL DEPENDS ${man_outputs})
endif()

# On Windows the ZIP's folder holds the documents at its top; elsewhere they
# go to the documents' folder (CMAKE_INSTALL_DOCDIR); in the Debian packages
# each package's own. A build that includes this tree installs documents of
# its own, not these.
if(WIN32)
  set(documents_dir .)
else()
  set(documents_dir ${CMAKE_INSTALL_DOCDIR})
endif()
if(NOT CONSOLE_PROGRAMS)
elseif(CONSOLE_DEBIAN_PACKAGE)
  # Debian's documents of a package: the licence as its copyright file, and
  # its changelog compressed as Debian's tools compress it; the library's
  # README tells where its files lie in this layout.
  set(CONSOLE_MAINTAINER "The console project <console@example.org>")
  configure_file(cmake/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
  add_custom_command(OUTPUT changelog.gz
                     COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/changelog > changelog.gz
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog)
  add_custom_target(console_debian_changelog ALL DEPENDS changelog.gz)
  configure_file(cmake/debian/README.md.in ${CMAKE_CURRENT_BINARY_DIR}/README.debian.md @ONLY)
  foreach(component program library development)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${${component}_package})
    install(FILES LICENSE DESTINATION ${doc} RENAME copyright COMPONENT ${component})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${doc}
            COMPONENT ${component})
  endforeach()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.debian.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${development_package} RENAME README.md
          COMPONENT development)
  # Stripped as Debian strips: no compiler's note in the program or in the
  # libraries, no debugging sections in the archive's objects, and nothing
  # in the shared library that its users do not need.
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment
                  --remove-section=.note \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/console-uptime\"
                  COMMAND_ERROR_IS_FATAL ANY)" COMPONENT program)
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-debug --remove-section=.comment
                  --remove-section=.note --enable-deterministic-archives
                  \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_LIBDIR}/libconsole.a\"
                  COMMAND_ERROR_IS_FATAL ANY)" COMPONENT development)
  install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment
                  --remove-section=.note
                  \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_LIBDIR}/libconsole.so.${PROJECT_VERSION}\"
                  COMMAND_ERROR_IS_FATAL ANY)" COMPONENT library)
elseif(WIN32)
  # The archive's README speaks of Windows alone, with the commands of its
  # own architecture.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(windows_name "64-bit Windows")
    set(mingw_triple x86_64-w64-mingw32)
    set(msvc_machine x64)
    set(safeseh_note "")
    set(safeseh_flag "")
  else()
    set(windows_name "32-bit Windows")
    set(mingw_triple i686-w64-mingw32)
    set(msvc_machine x86)
    set(safeseh_note "`/safeseh:no`: the archive's objects carry no SEH table.")
    set(safeseh_flag " /safeseh:no")
  endif()
  configure_file(cmake/windows/README.md.in ${CMAKE_CURRENT_BINARY_DIR}/README.windows.md @ONLY)
  install(FILES LICENSE DESTINATION ${documents_dir} COMPONENT development)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.windows.md DESTINATION ${documents_dir}
          RENAME README.md COMPONENT development)
else()
  install(FILES LICENSE DESTINATION ${documents_dir} COMPONENT development)
  install(FILES docs/package-readme.md DESTINATION ${documents_dir} RENAME README.md
          COMPONENT development)
endif()
if(WIN32 AND CONSOLE_PROGRAMS)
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
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON) # the ZIP unpacks into console-1.1-<system>/
  include(CPack)
endif()
