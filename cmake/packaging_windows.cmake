# What the Windows build installs, and the zip that `cpack -G ZIP` makes of
# it: zarnik-<version>-win64.zip with one folder that holds the three
# programs, README.md with the documents it links to in docs/, and the
# manual pages as plain text with CR LF line ends in man/ (Windows has no
# man).
set(ZARNIK_PROGRAMS zarnik zarnik-config zarnik-check)
foreach(program IN LISTS ZARNIK_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION .)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
file(GLOB zarnik_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${zarnik_docs} DESTINATION docs)

find_program(ZARNIK_GROFF groff REQUIRED)
file(GLOB zarnik_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(zarnik_text_pages)
foreach(page IN LISTS zarnik_man_pages)
  get_filename_component(name ${page} NAME_WE)
  set(text ${PROJECT_BINARY_DIR}/packaging/man/${name}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${ZARNIK_GROFF} -DPAGE=${page} -DOUTPUT=${text}
            -P ${PROJECT_SOURCE_DIR}/cmake/render_man_page.cmake
    DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/render_man_page.cmake
    COMMENT "Rendering man/${name}.1 as text"
    VERBATIM)
  list(APPEND zarnik_text_pages ${text})
  install(FILES ${text} DESTINATION man)
endforeach()
add_custom_target(zarnik_text_pages ALL DEPENDS ${zarnik_text_pages})

set(CPACK_PACKAGE_NAME zarnik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zarnik developers")
set(CPACK_PACKAGE_FILE_NAME zarnik-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
