#!/bin/sh
# Installs the Debian package with apt-get into a fresh, throwaway Debian 12 root and runs the
# compiler there: the package's declared dependencies must be all it needs. Then installs man-db
# there too and reads the package's manual page with `man tarnwick_asset_compiler`, as a user
# would. Never touches the machine's own package set. Needs root, debootstrap and a reachable
# Debian mirror; not part of `make test`.
#   scripts/check_debian_package.sh [build/release/tarnwick-asset-compiler_<version>_amd64.deb]
set -eu

deb=${1:-$(ls build/release/tarnwick-asset-compiler_*_amd64.deb | tail -n 1)}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
page=usr/share/man/man1/tarnwick_asset_compiler.1.gz
dpkg-deb --contents "$deb" | grep -q " \./$page\$" || {
  echo "$deb does not hold /$page"; exit 1; }

root=$(mktemp -d /tmp/tarnwick-deb-root.XXXXXX)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"  # apt in the root downloads as user _apt

debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 || {
  cat "$root.log"; rm -f "$root.log"; exit 1; }
rm -f "$root.log"
cp "$deb" "$root/tmp/package.deb"
cp samples/horse.png "$root/tmp/horse.png"
chroot "$root" /bin/sh -eu -c '
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends ./tmp/package.deb >/dev/null
  dpkg -s tarnwick-asset-compiler | grep -E "^(Version|Depends):"
  tarnwick_asset_compiler --version
  cd /tmp
  tarnwick_asset_compiler horse.png horse_bc7.ktx
  tarnwick_asset_compiler horse.png horse_astc.ktx --format astc
  dpkg -L tarnwick-asset-compiler | grep -qx /'"$page"'
  apt-get install -y -qq --no-install-recommends man-db >/dev/null
  man -P cat tarnwick_asset_compiler | grep -A 1 "^NAME"'
echo "package installs and runs in a fresh Debian 12 root, and its manual page reads with man"
