#!/usr/bin/env bash
# End to end under Wine: the client's Windows build (logging input mode)
# against the Linux host simulator on loopback, on free ports with a temporary
# data folder. The simulator pairs (the client's command file answers "ja" and
# both sides must show the same six-digit code), logs in three times and holds
# a run with focus rounds; the client is then ended through its command file
# and must exit 0 with app.exit in its log. Assertions read the simulator's
# summary line, not only its exit code.
#
# Runs inside the Wine environment that scripts/windows-stage.sh prepares
# (WINEPREFIX with a running wineserver):
#
#   scripts/wine-e2e.sh <Windows build folder> <Linux build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
winbuild=$(realpath "$1")
linbuild=$(realpath -m "$2")
: "${WINEPREFIX:?scripts/wine-e2e.sh runs inside the Windows stage (WINEPREFIX unset)}"
started=$(date +%s)
# shellcheck source=wine-common.sh
. "$root/scripts/wine-common.sh"
wait_while_client=1  # a wait ends early once the client has ended

# --- the Linux host simulator ----------------------------------------------------
build_probehost "$root" "$linbuild" wine-e2e
client_exe="$winbuild/apps/trelvani-windows/trelvani-windows.exe"

# --- a free TCP and UDP port (bound on the dual-stack wildcard, as the client does) --
pick_free_ports

work=$(mktemp -d -p "$probe_tmp")
work_win=$(winepath -w "$work" 2>/dev/null)
befehle="$work/befehle.txt"
client_name=pc-wine
client_pid=""
probe_pid=""
probe_err=""

client_log() { find "$work/Trelvani/Logs" -name 'trelvani-diag-*.log' 2>/dev/null | head -n1 || true; }
cleanup() {
  if [ -n "$probe_pid" ]; then kill "$probe_pid" 2>/dev/null || true; fi
  stop_client
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wine-e2e FAILED: $*" >&2
  local log
  log=$(client_log)
  if [ -n "$log" ]; then
    echo "--- client log ($log, $(wc -l <"$log") lines), last 40 lines:" >&2
    tail -n 40 "$log" | cut -c1-400 >&2
  else
    echo "--- no client log" >&2
  fi
  # Wine's own words (a crash, a missing library) reach only standard error.
  echo "--- client standard error, last 15 lines not from its log mirror; client $(client_running && echo running || echo ended):" >&2
  grep -av $'\tEVT=\|^[a-z][a-z0-9_.]* [a-zA-Z]*=' "$work/client.err" 2>/dev/null | tail -n 15 | cut -c1-400 >&2 || true
  if [ -n "$probe_err" ] && [ -f "$probe_err" ]; then
    echo "--- simulator standard error ($(basename "$probe_err")), last 25 lines:" >&2
    tail -n 25 "$probe_err" | cut -c1-400 >&2
  fi
  exit 1
}

# The last mirror line of an event, and one field of it: the value runs up to
# the blank in front of the next "key=" (values may hold blanks).
expect_field() {  # line, key, wanted value
  local got
  got=$(field "$1" "$2")
  [ "$got" = "$3" ] || fail "$2 is '$got', expected '$3' in: $1"
}

# Starts the simulator with the common switches, cut after `seconds`; its
# output goes to $work/<name>.out and $work/<name>.err. probe_wait gives its
# exit code in $probe_rc.
probe_start() {
  local name=$1 seconds=$2
  shift 2
  probe_err="$work/$name.err"
  TMPDIR="$probe_tmp" timeout "$seconds" "$probehost" --ziel=127.0.0.1 --ziel-name="$client_name" --name=mac-e2e \
    --daten="$work/probe" --spiegeln --zahlencode-ins-protokoll \
    --tcp-port="$tcp_port" --udp-port="$udp_port" "$@" </dev/null >"$work/$name.out" 2>"$probe_err" &
  probe_pid=$!
}
probe_wait() {
  probe_rc=0
  wait "$probe_pid" || probe_rc=$?
  probe_pid=""
}

# --- the client under Wine -------------------------------------------------------------
# Wine sets LOCALAPPDATA from its own profile, so a batch file sets it inside
# the Windows process tree; every path the client is given is a Windows path.
printf '@set LOCALAPPDATA=%s\r\n@"%s" --eingabe=log --name=%s --datenordner=%s\\Daten --befehle=%s\\befehle.txt --koppeln --spiegeln --zahlencode-ins-protokoll --tcp-port=%s --udp-port=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' \
  "$work_win" "$(winepath -w "$client_exe" 2>/dev/null)" "$client_name" "$work_win" "$work_win" "$tcp_port" "$udp_port" \
  >"$work/client.cmd"
wine cmd /c "$work_win\\client.cmd" </dev/null >"$work/client.out" 2>"$work/client.err" &
client_pid=$!
listen_wait=$(date +%s)
wait_for "$work/client.err" "listen.up " 60 || fail "the client did not listen on TCP $tcp_port / UDP $udp_port within $(( $(date +%s) - listen_wait )) s"
echo "wine-e2e: the client listened $(( $(date +%s) - listen_wait )) s after its start"

# --- pairing: the client's user answers "ja" through the command file -------------------
probe_start pair 90 --koppeln
wait_for "$work/client.err" "pair.prompt.shown " 45 || fail "the client showed no pairing prompt"
echo ja >>"$befehle"
probe_wait
[ "$probe_rc" -eq 0 ] || fail "pairing: the simulator exited $probe_rc"
summary=$(last_line "$probe_err" probe.summary)
expect_field "$summary" mode pair
expect_field "$summary" result ok
code=$(grep -aoE 'Zahlencode: [0-9]{6}' "$work/pair.out" | grep -oE '[0-9]{6}' || true)
[ -n "$code" ] || fail "the simulator showed no six-digit code"
expect_field "$(last_line "$probe_err" pair.sas)" code "$code"
expect_field "$(last_line "$work/client.err" pair.sas)" code "$code"
echo "paired under Wine: both sides showed $code"

# --- logins ----------------------------------------------------------------------------------
probe_start login 90 --anmelden=3
probe_wait
[ "$probe_rc" -eq 0 ] || fail "logins: the simulator exited $probe_rc"
summary=$(last_line "$probe_err" probe.summary)
expect_field "$summary" mode login
expect_field "$summary" result ok
expect_field "$summary" ok 3
expect_field "$summary" of 3
expect_field "$summary" failed ""

# --- a run with focus rounds and UDP echoes -------------------------------------------------
probe_start run 120 --lauf=14 --wechsel=3
probe_wait
[ "$probe_rc" -eq 0 ] || fail "run: the simulator exited $probe_rc"
summary=$(last_line "$probe_err" probe.summary)
expect_field "$summary" mode run
expect_field "$summary" result ok
expect_field "$summary" end "probe: Lauf fertig"
expect_field "$summary" switchOk 3
expect_field "$summary" switchFail ""
expect_field "$summary" deadline ""
expect_field "$summary" idMismatch 0
expect_field "$summary" echoWrongPort 0
expect_field "$summary" unexpected ""
echo_rx=$(field "$summary" echoRx)
[[ "$echo_rx" =~ ^[0-9]+$ ]] && [ "$echo_rx" -ge 2 ] || fail "echoRx is '$echo_rx', expected at least 2"
echo "run under Wine: $(field "$summary" switchOk) focus rounds ok, $echo_rx echoes, rtt median $(field "$summary" rttUsMedian) us"

# --- the client ends through its command file -----------------------------------------------
probe_err=""
echo ende >>"$befehle"
end=$(( $(date +%s) + 30 ))
while client_running && [ "$(date +%s)" -lt "$end" ]; do sleep 0.2; done
client_running && fail "the client did not end within 30 s of \"ende\""
set +e
wait "$client_pid"
rc=$?
set -e
client_pid=""
[ "$rc" -eq 0 ] || fail "the client exited $rc after \"ende\""
log=$(client_log)
[ -n "$log" ] && grep -aq $'\tEVT=app.exit\t' "$log" || fail "no app.exit in the client's log"

echo "wine-e2e: pairing, 3 logins and a run with 3 focus rounds against trelvani-windows.exe under Wine, in $(( $(date +%s) - started )) s"
