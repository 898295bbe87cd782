#!/usr/bin/env bash
# Sourced by the scripts that cross-build a library from Debian's own source
# package (scripts/build-openssl-mingw.sh, scripts/build-icu-mingw.sh).
#
#   install_missing PACKAGE...        installs the Debian packages not yet there
#   fetch_debian_source NAME WORK     fetches and unpacks the source package NAME
#                                     under WORK/src; sets tree (the unpacked
#                                     folder) and version (the package version)
#
# The source comes through a private APT configuration under WORK/apt whose
# deb-src entries are derived from this machine's own apt sources, so
# /etc/apt stays untouched.

install_missing() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

fetch_debian_source() {
  local name=$1 work=$2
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
  if ! (cd "$src" && apt-get "${aptopts[@]}" -qq source "$name"); then
    echo "the newest $name source did not resolve; asking for the $codename suite's version" >&2
    rm -rf "$src" && mkdir -p "$src"
    (cd "$src" && apt-get "${aptopts[@]}" -qq source "$name/$codename")
  fi
  tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n1)
  [ -n "$tree" ] || { echo "$name source was not unpacked" >&2; exit 1; }
  version=$(cd "$src" && ls "$name"_*.dsc | sed -e "s/^${name}_//" -e 's/\.dsc$//')
}
