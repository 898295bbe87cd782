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
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || { echo "cannot tell the distribution's code name" >&2; exit 1; }

# --- private APT configuration -------------------------------------------
apt="$work/apt"
rm -rf "$apt"
mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial"
: >"$apt/sources.list"

# One-line entries: "deb [options] URI SUITE COMPONENT..." become deb-src lines,
# keeping only this release's suites (CODENAME, CODENAME-updates, CODENAME-security…).
derive_list() {
  awk -v cn="$codename" '
    /^[ \t]*deb[ \t]/ {
      line = $0; sub(/^[ \t]*deb[ \t]+/, "", line)
      opts = ""
      if (line ~ /^\[/) { opts = substr(line, 1, index(line, "]")); line = substr(line, index(line, "]") + 1) }
      n = split(line, f, /[ \t]+/); i = 1; while (i <= n && f[i] == "") i++
      uri = f[i]; suite = f[i + 1]
      if (suite != cn && index(suite, cn "-") != 1) next
      rest = ""; for (j = i + 2; j <= n; j++) if (f[j] != "") rest = rest " " f[j]
      print "deb-src " (opts == "" ? "" : opts " ") uri " " suite rest
    }' "$1"
}

# deb822 stanzas: those whose Types include "deb" are copied with "Types: deb-src"
# and their Suites narrowed to this release; continuation lines (an inline
# Signed-By key) stay with their field.
derive_sources() {
  awk -v cn="$codename" '
    function flush(   i, out, keep, n, s, k) {
      if (nl == 0) return
      keep = (types ~ /(^|[ \t])deb([ \t]|$)/) && enabled
      out = ""
      for (i = 1; i <= nl; i++) {
        if (lines[i] ~ /^Types:/) { out = out "Types: deb-src\n"; continue }
        if (lines[i] ~ /^Suites:/) {
          n = split(substr(lines[i], 8), s, /[ \t]+/); k = ""
          for (j = 1; j <= n; j++) if (s[j] == cn || index(s[j], cn "-") == 1) k = k " " s[j]
          if (k == "") keep = 0
          out = out "Suites:" k "\n"; continue
        }
        out = out lines[i] "\n"
      }
      if (keep) printf "%s\n", out
      nl = 0; types = ""; enabled = 1
    }
    BEGIN { nl = 0; enabled = 1 }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    {
      lines[++nl] = $0
      if ($0 ~ /^Types:/) types = substr($0, 7)
      if (tolower($0) ~ /^enabled:[ \t]*no/) enabled = 0
    }
    END { flush() }' "$1"
}

for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  if [ -f "$f" ]; then derive_list "$f" >>"$apt/sources.list"; fi
done
for f in /etc/apt/sources.list.d/*.sources; do
  if [ -f "$f" ]; then derive_sources "$f" >"$apt/sources.list.d/$(basename "$f")"; fi
done
if [ ! -s "$apt/sources.list" ] && [ -z "$(cat "$apt"/sources.list.d/*.sources 2>/dev/null)" ]; then
  echo "no apt source for $codename found to derive deb-src entries from" >&2
  exit 1
fi

aptopts=(-o "Dir::Etc::SourceList=$apt/sources.list"
         -o "Dir::Etc::SourceParts=$apt/sources.list.d"
         -o "Dir::State=$apt/state"
         -o "Dir::Cache=$apt/cache"
         -o "APT::Sandbox::User=root"
         -o "Acquire::Languages=none")
# A suite whose sources cannot be fetched is tolerated as long as one works.
apt-get "${aptopts[@]}" -qq update || echo "apt-get update reported errors; going on with what arrived" >&2

# --- fetch and unpack the source -----------------------------------------
src="$work/src"
rm -rf "$src"
mkdir -p "$src"
if ! (cd "$src" && apt-get "${aptopts[@]}" -qq source icu); then
  echo "the newest icu source did not resolve; asking for the $codename suite's version" >&2
  rm -rf "$src" && mkdir -p "$src"
  (cd "$src" && apt-get "${aptopts[@]}" -qq source "icu/$codename")
fi
tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'icu-*' | head -n1)
[ -n "$tree" ] || { echo "icu source was not unpacked" >&2; exit 1; }
version=$(cd "$src" && ls icu_*.dsc | sed -e 's/^icu_//' -e 's/\.dsc$//')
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
