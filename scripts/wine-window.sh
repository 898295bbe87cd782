#!/usr/bin/env bash
# The set-up window under Wine on the virtual display: the client's Windows
# build starts with its window shown, the X server finds that window by its
# title (xdotool), a picture of it is kept as an artifact, and a click on the
# "start at sign-in" box through xdotool writes the autostart value into
# Wine's registry (read back with `wine reg query`); the client then ends
# through its command file.
#
# Runs inside the Wine environment that scripts/windows-stage.sh prepares
# (WINEPREFIX with a running wineserver, DISPLAY on Xvfb):
#
#   scripts/wine-window.sh <Windows build folder>
#
# The picture goes to <Windows build folder>/artifacts/einrichtungsfenster.png
# (and the raw .xwd beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
winbuild=$(realpath "$1")
: "${WINEPREFIX:?scripts/wine-window.sh runs inside the Windows stage (WINEPREFIX unset)}"
: "${DISPLAY:?scripts/wine-window.sh needs an X display (Xvfb)}"
started=$(date +%s)

# --- tools for the X side -----------------------------------------------------------
# shellcheck source=wine-common.sh
. "$root/scripts/wine-common.sh"
wait_while_client=1  # a wait ends early once the client has ended
install_tools xdotool:xdotool xwd:x11-apps

client_exe="$winbuild/apps/trelvani-windows/trelvani-windows.exe"
artifacts="$winbuild/artifacts"
mkdir -p "$artifacts"
title="Trelvani – Einrichtung"
key='HKCU\Software\TrelvaniTest'

pick_free_ports

work=$(mktemp -d)
work_win=$(winepath -w "$work" 2>/dev/null)
befehle="$work/befehle.txt"
client_pid=""
cleanup() {
  stop_client
  wine reg delete "$key" /f </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wine-window FAILED: $*" >&2
  echo "--- client standard error, last 30 lines:" >&2
  tail -n 30 "$work/client.err" | cut -c1-300 >&2 || true
  exit 1
}


autostart_value() { wine reg query "$key" /v Trelvani </dev/null 2>/dev/null | tr -d '\r' | grep -a "Trelvani" || true; }

# XWD (ZPixmap, 24 or 32 bits per pixel) to PNG with the standard library only.
xwd_to_png() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", data[:100])
header_size, width, height = h[0], h[4], h[5]
bits_per_pixel, bytes_per_line, ncolors = h[11], h[12], h[19]
byte_order = h[7]
pixels = data[header_size + ncolors * 12:]
step = bits_per_pixel // 8
rows = bytearray()
for y in range(height):
    rows.append(0)
    line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
    for x in range(width):
        p = line[x * step:x * step + step]
        if byte_order == 0:  # LSB first: B G R (x)
            rows += bytes((p[2], p[1], p[0]))
        else:
            rows += bytes((p[step - 3], p[step - 2], p[step - 1]))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
PY
}

# --- the client with its window shown -----------------------------------------------------
wine reg delete "$key" /f </dev/null >/dev/null 2>&1 || true
printf '@set LOCALAPPDATA=%s\r\n@"%s" --eingabe=log --name=pc-fenster --datenordner=%s\\Daten --befehle=%s\\befehle.txt --oberflaeche --fenster --sprache=de --spiegeln --tcp-port=%s --udp-port=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' \
  "$work_win" "$(winepath -w "$client_exe" 2>/dev/null)" "$work_win" "$work_win" "$tcp_port" "$udp_port" \
  >"$work/client.cmd"
wine cmd /c "$work_win\\client.cmd" </dev/null >"$work/client.out" 2>"$work/client.err" &
client_pid=$!
wait_for "$work/client.err" "ui.start " 60 || fail "the window thread did not report"
grep -aq "ui.start .*state=up" "$work/client.err" || fail "the window did not start: $(grep -a 'ui.start ' "$work/client.err")"

# --- the X server sees it ---------------------------------------------------------------
wid=""
for _ in $(seq 1 100); do
  wid=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1 || true)
  [ -n "$wid" ] && break
  client_running || break
  sleep 0.2
done
[ -n "$wid" ] || fail "no visible X window named '$title'"
echo "the set-up window is open under Wine: X window $wid"
sleep 1  # let Wine paint the controls

xwd -silent -id "$wid" >"$artifacts/einrichtungsfenster.xwd" || fail "xwd could not take the window"
xwd_to_png "$artifacts/einrichtungsfenster.xwd" "$artifacts/einrichtungsfenster.png" ||
  fail "the picture could not be converted"
echo "picture: $artifacts/einrichtungsfenster.png"

# --- a click on the autostart box changes the registry -------------------------------------
[ -z "$(autostart_value)" ] || fail "the autostart value exists before the click"
eval "$(xdotool getwindowgeometry --shell "$wid")"  # WIDTH, HEIGHT of the X window
# The client area is 460 units wide at 96 dpi; what is left is Wine's own
# frame, the same on the left, right and bottom, the caption on top. With
# nothing below the settings that changes size, the box's top edge is
# 208 units above the client area's bottom (check box 22 high, starting at
# the inner left edge 28).
frame=$(( (WIDTH - 460) / 2 ))
[ "$frame" -ge 0 ] || frame=0
click_x=$(( frame + 28 + 8 ))
click_y=$(( HEIGHT - frame - 208 + 11 ))
xdotool mousemove --window "$wid" "$click_x" "$click_y" click 1
value=""
for _ in $(seq 1 50); do
  value=$(autostart_value)
  [ -n "$value" ] && break
  sleep 0.2
done
[ -n "$value" ] || fail "the click at $click_x,$click_y (window ${WIDTH}x${HEIGHT}) left $key without the value"
echo "$value" | grep -aq -- "--autostart" || fail "the autostart value lacks the switch: $value"
grep -aq "ui.setting .*id=autostart.*state=an" "$work/client.err" || fail "the client did not log the autostart change"
echo "autostart under Wine: $(echo "$value" | sed 's/^ *//')"

# --- the client ends through its command file ------------------------------------------------
end_by_command 30
grep -aq "ui.stop ok=1" "$work/client.err" || fail "the window thread was not stopped in order"

# --- a start as the installer makes it: --produkt, with Wine's own data folder ---------------
# Window and tray icon, injected input, the real announcement and the update
# check; only the ports are the stage's free ones. The data folder is the
# prefix's %LOCALAPPDATA%\Trelvani, as on a PC: it must not exist before and
# is removed afterwards.
tray_shown() {
  local w
  for w in $(xdotool search --name '^Wine System Tray$' 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
lad_win=$(wine cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null | tr -d '\r' | tail -n1)
lad=$(winepath -u "$lad_win" 2>/dev/null)
[ -n "$lad" ] && [ -d "$lad" ] || fail "Wine's %LOCALAPPDATA% ($lad_win) is no folder"
produkt_daten="$lad/Trelvani"
rm -rf "$produkt_daten"
cleanup_produkt() { rm -rf "$produkt_daten"; cleanup; }
trap cleanup_produkt EXIT
tray_shown && fail "a tray window is shown before the product start"
wine "$(winepath -w "$client_exe" 2>/dev/null)" --produkt --befehle="$work_win\\befehle.txt" \
  --tcp-port="$tcp_port" --udp-port="$udp_port" </dev/null >"$work/produkt.out" 2>"$work/produkt.err" &
client_pid=$!
wait_for "$work/produkt.out" "läuft: TCP $tcp_port" 60 || fail "the product start did not report: $(tail -n3 "$work/produkt.out" "$work/produkt.err")"
grep -aq "Eingabe system" "$work/produkt.out" || fail "the product start does not inject: $(cat "$work/produkt.out")"
grep -aq "(echt)" "$work/produkt.out" || fail "the product start does not announce under the real type: $(cat "$work/produkt.out")"
wid=""
for _ in $(seq 1 100); do
  wid=$(xdotool search --onlyvisible --name '^Trelvani – (Einrichtung|Setup)$' 2>/dev/null | head -n1 || true)
  [ -n "$wid" ] && tray_shown && break
  client_running || break
  sleep 0.2
done
[ -n "$wid" ] || fail "the product start shows no set-up window"
tray_shown || fail "the product start shows no tray icon (no visible 'Wine System Tray')"
[ -f "$produkt_daten/identitaet.json" ] || fail "no identity in $produkt_daten"
ls "$produkt_daten/Logs/"trelvani-diag-*.log >/dev/null 2>&1 || fail "no log in $produkt_daten/Logs"
produkt_log=$(ls "$produkt_daten/Logs/"trelvani-diag-*.log | head -n1)
grep -aq "EVT=ui.start.*state=up.*window=1" "$produkt_log" || fail "the log has no window start"
grep -aq "EVT=update.watch.*state=on" "$produkt_log" || fail "the log has no update check"
echo "product start under Wine: window $wid, tray icon, data folder $lad_win\\Trelvani ($(ls "$produkt_daten" | tr '\n' ' '))"
end_by_command 30
grep -aq "EVT=app.exit.*why=command" "$produkt_log" || fail "the product start did not end in order"
echo "== wine-window done in $(( $(date +%s) - started )) s"
