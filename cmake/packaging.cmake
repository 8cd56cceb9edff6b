# What `cmake --install` puts in place, and the Debian package that
# `cpack -G DEB` builds from it. scripts/check-package builds the package,
# runs lintian on it and installs it.
if(ZARNIK_WINDOWS_CROSS)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging_windows.cmake)
  return()
endif()
include(GNUInstallDirs)

# The programs: a new tool is one more name in this list (its page in man/ is
# found below by itself). A target this build does not define is skipped.
set(ZARNIK_PROGRAMS zarnik zarnik-config zarnik-check)
foreach(program IN LISTS ZARNIK_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # strip keeps the compilers' .comment section (crtbegin brings one in),
    # which a Debian package leaves out as dh_strip does.
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  endif()
endforeach()

# Debian wants the manual pages, the changelog and every document above 4 kB
# gzip-compressed at the highest level; -n leaves the file name and time stamp
# out so that two builds of the same tree give the same bytes.
find_program(ZARNIK_GZIP gzip REQUIRED)
set(zarnik_compressed)
function(zarnik_gzip source folder out_var)
  get_filename_component(name ${source} NAME)
  set(copy ${PROJECT_BINARY_DIR}/packaging/${folder}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${ZARNIK_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${folder}/${name}"
    VERBATIM)
  set(${out_var} ${copy}.gz PARENT_SCOPE)
endfunction()

# Every page of man/, so that a new page needs no edit here.
file(GLOB zarnik_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
foreach(page IN LISTS zarnik_man_pages)
  zarnik_gzip(${page} man1 page_gz)
  list(APPEND zarnik_compressed ${page_gz})
  install(FILES ${page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The version has no Debian revision, so the package is native and its
# changelog is changelog.gz, not changelog.Debian.gz.
foreach(doc ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/README.md)
  zarnik_gzip(${doc} doc doc_gz)
  list(APPEND zarnik_compressed ${doc_gz})
  install(FILES ${doc_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endforeach()
# The documents that README links to, in the same places relative to it.
file(GLOB zarnik_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
foreach(doc IN LISTS zarnik_docs)
  zarnik_gzip(${doc} doc/docs doc_gz)
  list(APPEND zarnik_compressed ${doc_gz})
  install(FILES ${doc_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
endforeach()
add_custom_target(zarnik_compressed_docs ALL DEPENDS ${zarnik_compressed})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zarnik)

file(GLOB zarnik_sql_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sql/*.sql)
install(FILES ${zarnik_sql_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/zarnik/sql)

# The demo's data, for trying an installation out as docs/operation.md shows.
install(FILES ${PROJECT_SOURCE_DIR}/examples/ksw-buchungen.txt ${PROJECT_SOURCE_DIR}/examples/qvsystem-data.sql
              ${PROJECT_SOURCE_DIR}/examples/tenant-data.sql
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# A scheduled import: the script the example units run, and the units, not
# enabled (packaging/systemd/zarnik-import@.service says how).
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/nightly-import DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zarnik)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/zarnik-import@.service
              ${PROJECT_SOURCE_DIR}/packaging/systemd/zarnik-import@.timer
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/systemd)

set(CPACK_PACKAGE_NAME zarnik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zarnik developers")
set(CPACK_PACKAGE_CONTACT "zarnik developers <zarnik-dev@zarnik.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "imports cost-centre-change bookings into a MariaDB/MySQL database")
# One control-file line per line here; CPack indents each by one space, and
# Debian wants them no longer than 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "zarnik reads a file of cost-centre-change bookings, resolves each booking's"
  "personnel number, tenant schema and cost centre, inserts the bookings into"
  "the booking table and appends a parameter file for the follow-up program"
  "WKR. zarnik-config writes and checks its enciphered configuration file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) reads the libraries the programs link and gives
# the minimum versions they need, which a fixed list cannot know; without it
# the package still installs on the Debian release it was built on.
find_program(ZARNIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZARNIK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmariadb3, libc6, libstdc++6, libgcc-s1")
endif()
# Folders 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
