# The Windows cross build's prerequisites, all from Debian: the mingw-w64
# cross compilers (posix thread model), Wine, and MariaDB Connector/C built
# from Debian's own source package of MariaDB. Source this file after
# scripts/lib/packages.sh, then
#   windows_ensure_packages      install the cross compilers, Wine, zip
#   windows_connector DIR        build Connector/C under DIR (once; a second
#                                call finds it there) and print its prefix
#   windows_wine_start DIR       a private Wine prefix under DIR; exports
#                                WINE, WINEPREFIX and WINEDEBUG
#   windows_wine_stop            stop that prefix's wineserver (idempotent)
#   windows_german_locale        make the locale ZARNIK_WINDOWS_LOCALE, under
#                                which Wine's ANSI code page is 1252

ZARNIK_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 googletest locales dpkg-dev zip unzip groff-base perl)

windows_ensure_packages() {
  ensure_packages "${ZARNIK_WINDOWS_PACKAGES[@]}"
}

# A deb-src entry for every Debian archive the machine takes binary packages
# from: the same URIs, suites and components, so that apt-get source finds
# the source of the MariaDB the machine has. Both the deb822 (.sources) and
# the one-line (.list) formats are mirrored.
_windows_add_deb_src() {
  local target=/etc/apt/sources.list.d/zarnik-deb-src.sources
  [ -e "$target" ] && return 0
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  local entries
  entries=$(
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      case "$file" in
        *.sources)
          # Stanzas are separated by blank lines; keep those of type deb
          # whose URIs are a Debian archive, with the type changed.
          awk -v RS= -v ORS='\n\n' '
            /(^|\n)Types:[^\n]*deb([ \t\n]|$)/ && /(^|\n)URIs:[^\n]*\/debian(-security)?\/?([ \t]|\n|$)/ {
              gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file" ;;
        *.list)
          awk '$1 == "deb" && $0 ~ /\/debian(-security)?\/? / {
            sub(/^deb/, ""); print "Types: deb-src"; line=$0
            if (match(line, /^ *\[[^]]*\]/)) line = substr(line, RLENGTH + 1)
            split(line, f, " "); printf "URIs: %s\nSuites: %s\nComponents:", f[1], f[2]
            for (i = 3; i in f; i++) printf " %s", f[i]; printf "\n\n" }' "$file" ;;
      esac
    done
  )
  [ -n "$entries" ] || { echo "no Debian archive among the apt sources" >&2; return 1; }
  printf '%s\n' "$entries" | $sudo tee "$target" >/dev/null
  $sudo apt-get update -q >/dev/null
}

# Connector/C from the libmariadb/ folder of Debian's mariadb source package,
# built as a static library with Schannel for TLS, installed under
# DIR/install with a pkg-config file. Everything happens under DIR; once the
# library is installed there, the source package and the build tree are
# removed, and a later call finds the library by its stamp file.
windows_connector() {
  local dir=$1
  local prefix=$dir/install
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    return 0
  fi
  _windows_add_deb_src >&2 || return 1
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  mkdir -p "$dir/source"
  local tree
  tree=$(find "$dir/source" -maxdepth 1 -mindepth 1 -type d -name 'mariadb-*' | head -n 1)
  if [ -z "$tree" ]; then
    # The newest version the sources list first; an archive that lists a
    # source it does not serve gives way to the next version. dpkg-source
    # unpacks it with Debian's patches; no build dependencies are needed.
    local versions version fetched=
    versions=$(apt-cache showsrc mariadb 2>/dev/null | sed -n 's/^Version: //p' | sort -urV)
    if [ -z "$versions" ]; then
      # The deb-src entry is there, but its lists are not fetched yet.
      $sudo apt-get update -q >/dev/null
      versions=$(apt-cache showsrc mariadb | sed -n 's/^Version: //p' | sort -urV)
    fi
    for version in $versions; do
      echo "fetching Debian's mariadb source package $version" >&2
      if (cd "$dir/source" && apt-get source -q "mariadb=$version" >/dev/null 2>"$dir/source/apt-get.log"); then
        fetched=1
        break
      fi
    done
    [ -n "$fetched" ] || {
      echo "apt-get source could not fetch mariadb (versions: ${versions:-none})" >&2
      cat "$dir/source/apt-get.log" >&2 2>/dev/null
      return 1
    }
    tree=$(find "$dir/source" -maxdepth 1 -mindepth 1 -type d -name 'mariadb-*' | head -n 1)
  fi
  [ -d "$tree/libmariadb" ] || { echo "no libmariadb/ in $tree" >&2; return 1; }
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  echo "building Connector/C from $(basename "$tree")/libmariadb" >&2
  cmake -S "$tree/libmariadb" -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF -DWITH_SSL=SCHANNEL >"$dir/configure.log" 2>&1 || {
    tail -n 40 "$dir/configure.log" >&2
    return 1
  }
  cmake --build "$dir/build" -j "$(nproc)" --target mariadbclient >"$dir/build.log" 2>&1 || {
    tail -n 40 "$dir/build.log" >&2
    return 1
  }
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include/mariadb"
  cp "$dir/build/libmariadb/libmariadbclient.a" "$prefix/lib/"
  cp "$tree/libmariadb/include/"*.h "$prefix/include/mariadb/"
  cp "$dir/build/include/"*.h "$prefix/include/mariadb/"
  local version
  version=$(sed -n 's/^#define MARIADB_PACKAGE_VERSION "\(.*\)"/\1/p' "$dir/build/include/mariadb_version.h")
  cat >"$prefix/lib/pkgconfig/libmariadb.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include/mariadb

Name: libmariadb
Description: MariaDB Connector/C, static, cross-built for Windows from Debian's mariadb source
Version: $version
Cflags: -I\${includedir}
Libs: -L\${libdir} -lmariadbclient -lws2_32 -ladvapi32 -lshlwapi -lcrypt32 -lsecur32
PC
  touch "$prefix/.complete"
  # The unpacked source package is some 700 MB; the library and its
  # headers are all that a later build needs.
  rm -rf "$dir/source" "$dir/build"
  echo "$prefix"
}

windows_wine_start() {
  local dir=$1
  WINE=$(command -v wine64 || true)
  [ -n "$WINE" ] || WINE=/usr/lib/wine/wine64
  [ -x "$WINE" ] || { echo "wine64 not found" >&2; return 1; }
  export WINE WINEPREFIX=$dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
  WINESERVER=$(command -v wineserver || true)
  [ -n "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver64
  export WINESERVER
}

windows_wine_stop() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  "${WINESERVER:-/usr/lib/wine/wineserver64}" -k >/dev/null 2>&1 || true
  "${WINESERVER:-/usr/lib/wine/wineserver64}" -w >/dev/null 2>&1 || true
}

# A German locale in ISO-8859-1: Wine maps it to the ANSI code page 1252,
# and its bytes for the umlauts are those of Windows-1252.
ZARNIK_WINDOWS_LOCALE=de_DE.ISO-8859-1
windows_german_locale() {
  locale -a | grep -qx 'de_DE.iso88591' && return 0
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo localedef -i de_DE -f ISO-8859-1 "$ZARNIK_WINDOWS_LOCALE"
}
