# The Windows cross build: Connector/C from ZARNIK_CONNECTOR_PREFIX as the
# target PkgConfig::MARIADB that the rest of the build links, and programs
# that need no DLL beside them.
if(NOT WIN32)
  message(FATAL_ERROR "ZARNIK_WINDOWS_CROSS needs the Windows toolchain file (cmake/mingw-w64-x86_64.cmake)")
endif()
if(NOT EXISTS ${ZARNIK_CONNECTOR_PREFIX}/lib/pkgconfig/libmariadb.pc)
  message(FATAL_ERROR "ZARNIK_CONNECTOR_PREFIX must hold lib/pkgconfig/libmariadb.pc of a Connector/C built for Windows")
endif()

# Only that .pc file: the build machine's own libmariadb.pc is for Linux.
set(ENV{PKG_CONFIG_LIBDIR} ${ZARNIK_CONNECTOR_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
pkg_check_modules(MARIADB REQUIRED libmariadb)

# The flags as the .pc file gives them (-L... -lmariadbclient -lws2_32 ...):
# on the link line after the objects, in this order, as a static library and
# the system libraries it needs must stand. An IMPORTED_TARGET would turn
# them into full paths, which cannot be found under the cross toolchain's
# root.
add_library(PkgConfig::MARIADB INTERFACE IMPORTED)
set_target_properties(PkgConfig::MARIADB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${MARIADB_INCLUDE_DIRS}"
  INTERFACE_LINK_LIBRARIES "${MARIADB_LDFLAGS}")

# libstdc++, libgcc and winpthread linked in: the .exe files run alone.
add_link_options(-static)
