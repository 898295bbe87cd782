#!/usr/bin/env bash
# The Windows stage: cross-builds the whole project for Windows x86-64 with
# MinGW-w64 in build-windows/, runs its test suite under Wine, and starts the
# client executable once. Fails when the build breaks, a test fails or the
# client does not start.
#
#   scripts/windows-stage.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="$root/build-windows"
started=$(date +%s)

# --- packages ----------------------------------------------------------------
packages=(cmake ninja-build nlohmann-json3-dev googletest
          gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
          wine wine64 xvfb)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- OpenSSL for MinGW (kept between runs) -------------------------------------
"$root/scripts/build-openssl-mingw.sh" "$build/openssl"

# --- the Windows tree ------------------------------------------------------------
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DOPENSSL_ROOT_DIR="$build/openssl" >/dev/null
cmake --build "$build"
echo "== Windows build done after $(( $(date +%s) - started )) s"

# --- Wine: a private prefix, a persistent server, a virtual display --------------
export WINEPREFIX="$build/wine"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer at first start.
export WINEDLLOVERRIDES="mscoree=;mshtml="
mkdir -p "$WINEPREFIX"

xvfb_pid=""
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$displayfile" </dev/null >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -s "$displayfile" ] && break
    sleep 0.1
  done
  if [ -s "$displayfile" ]; then
    export DISPLAY=":$(head -n1 "$displayfile")"
  else
    echo "Xvfb did not start; Wine runs without a display" >&2
  fi
  rm -f "$displayfile"
fi

# Started apart from CTest, with no inherited pipes: a wineserver that holds
# CTest's output pipe open keeps CTest waiting for ever.
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
echo "== Wine ready after $(( $(date +%s) - started )) s"

# --- the tests under Wine ------------------------------------------------------------
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 "$@" </dev/null

# --- the client once: it opens its log under a temporary LOCALAPPDATA and ends -------
# Wine sets LOCALAPPDATA from its own profile, so a small batch file sets it
# inside the Windows process tree.
smoke=$(mktemp -d)
smoke_win=$(winepath -w "$smoke" 2>/dev/null)
exe_win=$(winepath -w "$build/apps/trelvani-windows/trelvani-windows.exe" 2>/dev/null)
printf '@set LOCALAPPDATA=%s\r\n@"%s"\r\n@exit /b %%ERRORLEVEL%%\r\n' "$smoke_win" "$exe_win" >"$smoke/smoke.cmd"
set +e
timeout 120 wine cmd /c "$smoke_win\\smoke.cmd" </dev/null
rc=$?
set -e
logfile=$(find "$smoke/Trelvani/Logs" -name 'trelvani-diag-*.log' 2>/dev/null | head -n1)
if [ "$rc" -ne 0 ] || [ -z "$logfile" ] || ! head -n1 "$logfile" | grep -q $'\tEVT=log.open\t'; then
  echo "trelvani-windows.exe under Wine: exit code $rc, log: ${logfile:-none}" >&2
  [ -n "$logfile" ] && head -n3 "$logfile" >&2
  rm -rf "$smoke"
  exit 1
fi
rm -rf "$smoke"
echo "trelvani-windows.exe under Wine: started, opened its log, exit code 0"

echo "== Windows stage done in $(( $(date +%s) - started )) s"
