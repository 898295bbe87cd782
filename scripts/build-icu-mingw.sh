#!/usr/bin/env bash
# Builds static ICU (common, i18n, data) for x86_64-w64-mingw32 from Debian's
# own source package and installs headers and libraries into PREFIX.
#
#   scripts/build-icu-mingw.sh PREFIX
#
# ICU cross-builds only against a native build of itself: that one is made
# first in a folder of its own, then the MinGW build points at it. The source
# comes through a private APT configuration under PREFIX.work whose deb-src
# entries are derived from this machine's own apt sources, so /etc/apt stays
# untouched. A finished build is kept: a second run returns at once.
set -euo pipefail

prefix=${1:?usage: build-icu-mingw.sh PREFIX}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
work="$prefix.work"
stamp="$prefix/.built"
jobs=${JOBS:-6}
if [ -f "$stamp" ] && [ -f "$prefix/lib/libsicuuc.a" ] && [ -f "$prefix/lib/libsicuin.a" ] &&
   [ -f "$prefix/lib/libsicudt.a" ]; then
  echo "ICU for MinGW: $(cat "$stamp") already built in $prefix"
  exit 0
fi

# What this script calls, installed when missing.
needed=(dpkg-dev make python3 xz-utils gcc g++ gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
        binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev)
# shellcheck source=debian-source.sh
. "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
install_missing "${needed[@]}"
fetch_debian_source icu "$work"
source_dir="$tree/source"

# --- native build, then the cross build ------------------------------------
# The compiler's chatter goes to a log that is shown only when a step fails.
log="$work/build.log"
native="$work/native"
cross="$work/cross"
mkdir -p "$native" "$cross" "$prefix/bin"
if ! { (cd "$native" && CC=gcc CXX=g++ "$source_dir/configure" --disable-tests --disable-samples \
          --disable-extras && make -j"$jobs") &&
       (cd "$cross" && CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
          "$source_dir/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" --enable-static --disable-shared \
          --disable-tests --disable-samples --disable-extras --disable-tools --with-data-packaging=static \
          --with-cross-build="$native" && make -j"$jobs" && make install); } >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "ICU for MinGW: build failed (whole log: $log)" >&2
  exit 1
fi
# The install leaves a stub where the data archive belongs and the real one
# under bin/.
if [ -f "$prefix/bin/sicudt.a" ]; then mv -f "$prefix/bin/sicudt.a" "$prefix/lib/libsicudt.a"; fi
for l in libsicuuc.a libsicuin.a libsicudt.a; do
  [ -f "$prefix/lib/$l" ] || { echo "ICU for MinGW: $l missing after the install" >&2; exit 1; }
done
echo "$version" >"$stamp"
rm -rf "$work"
echo "ICU for MinGW: $version built in $prefix"
