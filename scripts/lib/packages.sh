# Installs the Debian packages that are missing, with apt-get.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q >/dev/null
  # Another apt-get on the machine holds the lock for a while: wait for it.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# What building and testing zarnik needs.
ZARNIK_BUILD_PACKAGES=(cmake g++ make pkg-config libmariadb-dev libgtest-dev libbenchmark-dev time mariadb-server mariadb-client openssl
  clang libclang-rt-14-dev valgrind)

# What the cluster tests need besides: the Galera provider, rsync for the
# state transfer to a joining node (its script finds the listening rsync
# daemon with ss, from iproute2), and HAProxy in front of the nodes.
ZARNIK_CLUSTER_PACKAGES=(galera-4 rsync iproute2 haproxy)

# What scripts/check-package needs: the build without the test suite, then
# lintian, dpkg-shlibdeps (dpkg-dev, with file), the manual page tools and
# systemd-analyze (systemd; it verifies unit files also where systemd does
# not run).
ZARNIK_PACKAGE_PACKAGES=(cmake g++ make pkg-config libmariadb-dev lintian dpkg-dev file man-db groff-base systemd)
