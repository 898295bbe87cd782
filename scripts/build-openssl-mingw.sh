#!/usr/bin/env bash
# Builds static OpenSSL 3 (libcrypto, libssl) for x86_64-w64-mingw32 from
# Debian's own source package and installs headers and libraries into PREFIX.
#
#   scripts/build-openssl-mingw.sh PREFIX
#
# The source comes through a private APT configuration under PREFIX/../ whose
# deb-src entries are derived from this machine's own apt sources, so /etc/apt
# stays untouched. A finished build is kept: a second run returns at once.
set -euo pipefail

prefix=${1:?usage: build-openssl-mingw.sh PREFIX}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
work="$prefix.work"
stamp="$prefix/.built"
# The random generator is seeded from the system's preferred generator
# (BCryptGenRandom). OpenSSL picks it only for Microsoft's compiler; for MinGW
# it would take the legacy CryptoAPI path, which looks up a registered crypto
# provider in the registry and loads its DLL at every seeding.
# A build made the old way is made again.
options="seed=bcrypt"
if [ -f "$stamp" ] && [ "$(sed -n 2p "$stamp")" = "$options" ] &&
   [ -f "$prefix/lib/libcrypto.a" ] && [ -f "$prefix/lib/libssl.a" ]; then
  echo "OpenSSL for MinGW: $(head -n1 "$stamp") already built in $prefix"
  exit 0
fi

# What this script calls, installed when missing.
needed=(dpkg-dev patch perl make xz-utils gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
        mingw-w64-x86-64-dev)
# shellcheck source=debian-source.sh
. "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
install_missing "${needed[@]}"
fetch_debian_source openssl "$work"

# --- configure, build the libraries, install headers and libraries -------
# The compiler's chatter goes to a log that is shown only when a step fails.
cd "$tree"
log="$work/build.log"
if ! { CC=gcc-posix CXX=g++-posix ./Configure mingw64 no-shared no-tests -DUSE_BCRYPTGENRANDOM \
         --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$prefix" --libdir=lib &&
       make -j"$(nproc)" build_libs && make install_dev; } >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "OpenSSL for MinGW: build failed (whole log: $log)" >&2
  exit 1
fi
printf '%s\n%s\n' "$version" "$options" >"$stamp"
rm -rf "$work"
echo "OpenSSL for MinGW: $version built in $prefix"
