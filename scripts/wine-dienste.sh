#!/usr/bin/env bash
# The client's services on the real build, under Wine:
#  1. its own version: trelvani-windows.exe reads its version resource back
#     ("update.watch" have=) and it is the project's version from CMake;
#  2. the update check against a loopback HTTPS feed whose self-signed
#     certificate Wine does not trust: the check ends as a logged TLS
#     refusal ("update.check" result=error why=net), never a verdict, and no
#     request reaches the feed;
#  3. the update check against a server that accepts and never answers:
#     "ende" through the command file ends the client within 2 s (the stop
#     cancels the WinHTTP request in flight), without an "update.check";
#  4. an orderly stop from outside: `wine taskkill /im trelvani-windows.exe`
#     (without /f) ends the client in the injecting input mode in order, with
#     exit code 0 and "app.exit".
# The feed and the silent server are python3 on loopback; the certificate is
# made with openssl for this run.
#
# Runs inside the Wine environment of scripts/windows-stage.sh (WINEPREFIX,
# a running wineserver and DISPLAY):
#
#   scripts/wine-dienste.sh <Windows build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
winbuild=$(realpath "$1")
: "${WINEPREFIX:?scripts/wine-dienste.sh runs inside the Windows stage (WINEPREFIX unset)}"
: "${DISPLAY:?scripts/wine-dienste.sh needs the X display of the Windows stage (DISPLAY unset)}"
started=$(date +%s)
# shellcheck source=wine-common.sh
. "$root/scripts/wine-common.sh"
install_tools python3:python3 openssl:openssl

client_exe="$winbuild/apps/trelvani-windows/trelvani-windows.exe"
version=$(sed -n 's/^project(Trelvani VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "wine-dienste FAILED: no project version in CMakeLists.txt" >&2; exit 1; }

work=$(mktemp -d)
work_win=$(winepath -w "$work" 2>/dev/null)
befehle="$work/befehle.txt"
client_pid=""
server_pids=()

cleanup() {
  stop_client
  for p in "${server_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${server_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wine-dienste FAILED: $*" >&2
  echo "--- client standard error, last 30 lines:" >&2
  tail -n 30 "$work/client.err" 2>/dev/null | cut -c1-400 >&2 || true
  for f in "$work"/*.log; do
    [ -f "$f" ] || continue
    echo "--- $(basename "$f"):" >&2
    tail -n 10 "$f" >&2
  done
  exit 1
}
now_ms() { date +%s%3N; }

# --- the loopback servers ------------------------------------------------------------------
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/feed.key" -out "$work/feed.pem" >/dev/null 2>&1 ||
  fail "openssl made no certificate"
cat >"$work/server.py" <<'EOF'
# feed: a TLS server that answers every request with a newer version and
# logs each handshake and request; silent: accepts and never answers, and
# logs when the client hangs up.
import socket, ssl, sys, threading
mode, portfile, logfile = sys.argv[1], sys.argv[2], sys.argv[3]
def log(text):
    with open(logfile, "a") as f:
        f.write(text + "\n")
lauscher = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
lauscher.bind(("127.0.0.1", 0))
lauscher.listen(8)
if mode == "feed":
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[4], sys.argv[5])
def feed(conn):
    try:
        tls = ctx.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError) as e:
        log("tls-refused " + str(e))
        conn.close()
        return
    anfrage = b""
    try:
        while b"\r\n\r\n" not in anfrage:
            teil = tls.recv(4096)
            if not teil:
                break
            anfrage += teil
    except (ssl.SSLError, OSError) as e:
        log("tls-refused " + str(e))
        tls.close()
        return
    if not anfrage:
        # TLS 1.3: the client checks the certificate after the server
        # has finished its part of the handshake, and then hangs up.
        log("tls-refused hung up after the handshake, nothing sent")
        tls.close()
        return
    log("request " + anfrage.decode("latin-1").replace("\r\n", " | "))
    body = b'{"version":"99.0.0","download_url":"https://127.0.0.1/x.msi"}'
    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                b"Connection: close\r\n\r\n" % len(body) + body)
    tls.close()
def silent(conn):
    log("accepted")
    while conn.recv(4096):
        pass
    log("closed")
    conn.close()
with open(portfile + ".neu", "w") as f:
    f.write(str(lauscher.getsockname()[1]))
import os
os.rename(portfile + ".neu", portfile)
while True:
    conn, _ = lauscher.accept()
    threading.Thread(target=feed if mode == "feed" else silent, args=(conn,), daemon=True).start()
EOF
python3 "$work/server.py" feed "$work/feed.port" "$work/feed.log" "$work/feed.pem" "$work/feed.key" </dev/null \
  >/dev/null 2>&1 &
server_pids+=($!)
python3 "$work/server.py" silent "$work/silent.port" "$work/silent.log" </dev/null >/dev/null 2>&1 &
server_pids+=($!)
for _ in $(seq 1 50); do [ -s "$work/feed.port" ] && [ -s "$work/silent.port" ] && break; sleep 0.1; done
[ -s "$work/feed.port" ] && [ -s "$work/silent.port" ] || fail "the loopback servers did not start"
: >"$work/feed.log"
: >"$work/silent.log"

# --- the client under Wine -----------------------------------------------------------------
# Starts the client with the common switches and the given ones; waits for
# it to listen. Wine sets LOCALAPPDATA from its own profile, so a batch file
# sets it inside the Windows process tree.
client_start() {
  local run=$1
  shift
  pick_free_ports
  rm -f "$befehle"
  printf '@set LOCALAPPDATA=%s\r\n@"%s" --name=pc-dienste --datenordner=%s\\Daten --befehle=%s\\befehle.txt --spiegeln --tcp-port=%s --udp-port=%s %s\r\n@exit /b %%ERRORLEVEL%%\r\n' \
    "$work_win" "$(winepath -w "$client_exe" 2>/dev/null)" "$work_win" "$work_win" "$tcp_port" "$udp_port" "$*" \
    >"$work/client.cmd"
  : >"$work/client.err"
  wine cmd /c "$work_win\\client.cmd" </dev/null >"$work/client.out" 2>"$work/client.err" &
  client_pid=$!
  wait_for "$work/client.err" "listen.up " 60 || fail "$run: the client did not start"
  for _ in $(seq 1 50); do [ -f "$befehle" ] && break; sleep 0.1; done
  [ -f "$befehle" ] || fail "$run: the client made no command file"
}
# Waits up to `seconds` for the client to end; sets client_rc.
client_wait() {
  local end=$(( $(now_ms) + $1 * 1000 ))
  while client_running && [ "$(now_ms)" -lt "$end" ]; do sleep 0.05; done
  client_running && return 1
  client_rc=0
  wait "$client_pid" || client_rc=$?
  client_pid=""
}

# --- 1 and 2: own version, and the untrusted feed ----------------------------------------------
feed_port=$(cat "$work/feed.port")
client_start version --eingabe=log --update-pruefung=an "--update-feed=https://127.0.0.1:$feed_port/feed"
wait_for "$work/client.err" "update.watch " 20 || fail "the client did not start its update check"
line=$(last_line "$work/client.err" update.watch)
[ "$(field "$line" state)" = on ] || fail "the update check is not on: $line"
[ "$(field "$line" have)" = "$version" ] || fail "the client read its own version as '$(field "$line" have)', not $version"
echo "wine-dienste: trelvani-windows.exe reads its own version $version from its version resource"

echo update >>"$befehle"
wait_for "$work/client.err" "update.check " 30 || fail "the update check against the untrusted feed gave no answer"
line=$(last_line "$work/client.err" update.check)
[ "$(field "$line" result)" = error ] && [ "$(field "$line" why)" = net ] ||
  fail "the untrusted feed was not refused: $line"
# WinHTTP's TLS failures: 12175 (ERROR_WINHTTP_SECURE_FAILURE) on Windows;
# Wine reports the untrusted root as 12157 (ERROR_WINHTTP_SECURE_CHANNEL_ERROR).
code=$(field "$line" code)
case "$code" in
  12157 | 12175) ;;
  *) fail "the feed's check failed with $code, not a TLS refusal: $line" ;;
esac
grep -aq '^tls-refused ' "$work/feed.log" || fail "the feed saw no refused handshake"
grep -aq '^request ' "$work/feed.log" && fail "a request reached the untrusted feed: $(grep -a '^request ' "$work/feed.log")"
echo "wine-dienste: the untrusted feed is refused: result=error why=net code=$code; feed: $(head -n1 "$work/feed.log")"
echo ende >>"$befehle"
client_wait 20 || fail "the client did not end after the version check"
[ "$client_rc" -eq 0 ] || fail "the client exited $client_rc after the version check"

# --- 3: "ende" while the request waits for a silent server ---------------------------------------
silent_port=$(cat "$work/silent.port")
client_start silent --eingabe=log --update-pruefung=an "--update-feed=https://127.0.0.1:$silent_port/feed"
wait_for "$work/client.err" "update.watch " 20 || fail "the client did not start its update check"
echo update >>"$befehle"
wait_for "$work/silent.log" "accepted" 20 || fail "the update check did not reach the silent server"
sleep 0.5  # the request now waits for the handshake's answer
begin=$(now_ms)
echo ende >>"$befehle"
client_wait 10 || fail "the client still runs 10 s after \"ende\" with a request in flight"
took=$(( $(now_ms) - begin ))
[ "$client_rc" -eq 0 ] || fail "the client exited $client_rc with a request in flight"
[ "$took" -le 2000 ] || fail "the client took $took ms to end with a request in flight (limit 2000)"
grep -aq '^app.exit ' "$work/client.err" || fail "no app.exit with a request in flight"
grep -aq '^update.check ' "$work/client.err" && fail "a cancelled check gave a verdict: $(last_line "$work/client.err" update.check)"
echo "wine-dienste: \"ende\" with a request in flight ended the client in $took ms; silent server: $(tr '\n' ' ' <"$work/silent.log")"

# --- 4: taskkill without /f -----------------------------------------------------------------------
client_start taskkill --eingabe=system --zwischenablage=an
wait_for "$work/client.err" "desk.watch " 20 || fail "taskkill: the desktop watch did not start"
begin=$(now_ms)
wine taskkill /im trelvani-windows.exe </dev/null >"$work/taskkill.out" 2>&1 || true
client_wait 15 || fail "taskkill without /f did not end the client: $(tr -d '\r' <"$work/taskkill.out")"
took=$(( $(now_ms) - begin ))
[ "$client_rc" -eq 0 ] || fail "taskkill: the client exited $client_rc"
line=$(last_line "$work/client.err" app.exit)
[ -n "$line" ] || fail "taskkill: no app.exit"
why=$(field "$line" why)
case "$why" in
  window-close | desk-close) ;;
  *) fail "taskkill: the client ended for '$why', not for a closed window" ;;
esac
for event in desk.watch clip.device; do
  grep -a "^$event " "$work/client.err" | grep -q ' state=down' || fail "taskkill: no orderly stop of $event"
done
echo "wine-dienste: taskkill without /f ended the client in order in $took ms (app.exit why=$why, exit code 0)"

echo "wine-dienste: version, update check and orderly stops under Wine in $(( $(date +%s) - started )) s"
