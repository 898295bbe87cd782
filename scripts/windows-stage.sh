#!/usr/bin/env bash
# The Windows stage: cross-builds the whole project for Windows x86-64 with
# MinGW-w64 in build-windows/, runs its test suite under Wine, starts the
# client executable once, then runs the Linux host simulator against it
# (scripts/wine-e2e.sh). Fails when the build breaks, a test fails, the client
# does not start or the end-to-end run fails.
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

# --- OpenSSL and ICU for MinGW (kept between runs) -------------------------------
"$root/scripts/build-openssl-mingw.sh" "$build/openssl"
"$root/scripts/build-icu-mingw.sh" "$build/icu"

# --- the Windows tree ------------------------------------------------------------
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DOPENSSL_ROOT_DIR="$build/openssl" \
      -DTRELVANI_ICU_ROOT="$build/icu" >/dev/null
cmake --build "$build"
echo "== Windows build done after $(( $(date +%s) - started )) s"

# --- Wine: a private prefix, a persistent server, a virtual display --------------
export WINEPREFIX="$build/wine"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer at first start.
# No desktop entries or file associations in the home (winemenubuilder).
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
mkdir -p "$WINEPREFIX"

xvfb_pid=""
halter_pid=""
cleanup() {
  if [ -n "$halter_pid" ]; then kill "$halter_pid" 2>/dev/null || true; fi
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
wineserver -k </dev/null >/dev/null 2>&1 || true  # one left from an earlier run
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
echo "== Wine ready after $(( $(date +%s) - started )) s"

# --- the tests under Wine ------------------------------------------------------------
# Test discovery starts every test program under Wine once to list its tests.
# A Wine start that fails there (an empty listing) would fail the whole run,
# so the listing is taken first, one program after another, with retries.
for _ in 1 2 3; do
  ctest --test-dir "$build" -N </dev/null >/dev/null 2>&1 && break
done
# Every test that fails or stalls gets one more run, and a stall is cut
# after 90 s. CTest's log of each run tells two kinds of failed first run
# apart:
#  - a test process that printed nothing at all, not even the test
#    framework's first line, and ended within a second: the program never
#    ran (Wine under load has been seen to lose a process start like this).
#    A harness fault; its second run is the real one.
#  - any other failure: a test that ran and failed (or stalled). When its
#    second run passes, the stage stays green, but it is named as a failed
#    test that passed only when run again: that is a fault of the test or
#    of the code.
ctest_rc=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 90 --repeat until-pass:2 "$@" </dev/null ||
  ctest_rc=$?
first_runs=$(awk '
  /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); name = $0; lines = 0; inside = 0; secs = 0; next }
  /^Output:$/ { inside = 1; next }
  inside && /^-+$/ && lines == 0 && !opened { opened = 1; next }
  /^<end of output>$/ { inside = 0; opened = 0; next }
  inside { lines++; next }
  /^Test time = / { secs = $4 + 0; next }
  /^Test Passed\./ {
    if (name != "" && kind[name] != "") print kind[name] " " name
    name = ""; next
  }
  /^Test (Failed|Timeout|Not Run)|^Test .*[Ff]ailed/ {
    if (name != "" && kind[name] == "") kind[name] = (lines == 0 && secs < 1) ? "unstarted" : "failed"
    name = ""
  }
' "$build/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u)
unstarted=$(printf '%s\n' "$first_runs" | sed -n 's/^unstarted //p')
retried=$(printf '%s\n' "$first_runs" | sed -n 's/^failed //p')
unstarted_count=$(printf '%s' "$unstarted" | grep -c . || true)
retried_count=$(printf '%s' "$retried" | grep -c . || true)
echo "== Test processes under Wine that never ran (no output, ended within 1 s) and were started again: $unstarted_count"
[ -n "$unstarted" ] && printf '  %s\n' $unstarted
echo "== Tests under Wine that FAILED on their first run and passed only on their second: $retried_count"
[ -n "$retried" ] && printf '  %s\n' $retried
[ "$ctest_rc" -eq 0 ] || exit "$ctest_rc"

# --- the client once: it opens its log under a temporary LOCALAPPDATA and ends -------
# Wine sets LOCALAPPDATA from its own profile, so a small batch file sets it
# inside the Windows process tree.
smoke=$(mktemp -d)
smoke_win=$(winepath -w "$smoke" 2>/dev/null)
exe_win=$(winepath -w "$build/apps/trelvani-windows/trelvani-windows.exe" 2>/dev/null)
# The help text exits 0 at once.
set +e
timeout 60 wine "$build/apps/trelvani-windows/trelvani-windows.exe" --hilfe </dev/null >"$smoke/hilfe.txt" 2>&1
rc=$?
set -e
if [ "$rc" -ne 0 ] || ! grep -qF -- 'trelvani-windows [Schalter]' "$smoke/hilfe.txt"; then
  echo "trelvani-windows.exe --hilfe under Wine: exit code $rc" >&2
  head -n5 "$smoke/hilfe.txt" >&2
  rm -rf "$smoke"
  exit 1
fi
# A real start: it opens its log and logs "app.start"; then it is stopped.
# Wine overwrites LOCALAPPDATA from its own profile, so a .cmd file sets it
# inside the Windows process tree.
# Free ports of its own: another client on this machine may hold the defaults.
. "$root/scripts/wine-common.sh"
pick_free_ports
printf '@set LOCALAPPDATA=%s\r\n@"%s" --datenordner=%s\\Daten --befehle=%s\\befehle.txt --tcp-port=%s --udp-port=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' \
  "$smoke_win" "$exe_win" "$smoke_win" "$smoke_win" "$tcp_port" "$udp_port" >"$smoke/smoke.cmd"
wine cmd /c "$smoke_win\\smoke.cmd" </dev/null >"$smoke/out.txt" 2>&1 &
client=$!
client_started=no
for _ in $(seq 1 60); do
  logfile=$(find "$smoke/Trelvani/Logs" -name 'trelvani-diag-*.log' 2>/dev/null | head -n1 || true)
  if [ -n "$logfile" ] && grep -q $'\tEVT=app.start' "$logfile"; then client_started=yes; break; fi
  kill -0 "$client" 2>/dev/null || break
  sleep 1
done
# Ended through its command file: killing the batch's Wine process would
# leave the client itself running in the prefix.
client_pid=$client befehle="$smoke/befehle.txt" stop_client
if [ "$client_started" != yes ] || ! head -n1 "$logfile" | grep -q $'\tEVT=log.open\t'; then
  echo "trelvani-windows.exe under Wine did not start: log ${logfile:-none}" >&2
  [ -n "${logfile:-}" ] && head -n5 "$logfile" >&2
  head -n5 "$smoke/out.txt" >&2
  rm -rf "$smoke"
  exit 1
fi
rm -rf "$smoke"
echo "trelvani-windows.exe under Wine: help text, then a start that logged log.open and app.start"

# --- the checks with the client run in a session whose desktop stays up -------------
# Wine ends its desktop process a moment after the last process that used it,
# and starts it again with the next first window; a client whose window opens
# while it goes down can wait past its own start bound. A real PC's desktop
# is always there: a process that holds it keeps it up between the checks.
wine "$build/tests/e2e/sitzungshalter.exe" </dev/null >/dev/null 2>&1 &
halter_pid=$!

# --- end to end: the Linux host simulator against the client under Wine -------------
# Builds the Linux simulator in build/ if it is not there.
"$root/scripts/wine-e2e.sh" "$build" "$root/build"
"$root/scripts/wine-input.sh" "$build" "$root/build"
"$root/scripts/wine-window.sh" "$build"
"$root/scripts/wine-dienste.sh" "$build"
"$root/scripts/wine-mdns.sh" "$build"

echo "== Windows stage done in $(( $(date +%s) - started )) s; test processes that never ran and were started again:" \
     "$unstarted_count; tests that failed and passed only on their second run: $retried_count"
