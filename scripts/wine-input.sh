#!/usr/bin/env bash
# The injecting input mode on real Windows code, witnessed from the Windows
# side: trelvani-windows.exe --eingabe=system --kommando=win under Wine on the
# stage's X display, driven by the Linux host simulator, beside a witness
# window (eingabezeuge.exe) that covers the whole screen, holds the
# foreground and writes one line per pointer, button, wheel and key message
# it receives. The client is another Windows process, so the witness shows
# what Windows delivered of the client's SendInput records. (Wine leaves the
# X pointer where it is while a low-level mouse hook is installed, and the
# client always has its hooks; the messages are the witness, not the X
# pointer.)
#
# Each step sends simulator commands and waits for the witness lines they
# must cause, in order, with exact values: pointer positions that this script
# works out itself, the wheel deltas the steering computes (one fine unit per
# host scroll point), and each key's scan code and extended bit from the key
# table. Focus lines, and pointer moves on the way from the position before
# to the one due, are passed over; any other line out of place, or a line
# that does not come within 10 s, fails the check. After the last step the simulator and the client end, and the
# witness, asked to stop, must have seen nothing more than focus changes.
# The output lists what the witness saw.
#
# The positions come from the X screen (its size as the X server reports it,
# which the witness window must cover) and from the grant the simulator sends
# (the right edge, the height 300, the placement "edge" and an overshoot of
# 5 points): the landing rule puts the pointer min(120, width / 3) plus the
# overshoot in from the edge it came through, never past the far inset, at
# the grant's height clamped onto the screen. A relative move then lands at
# the sum of the moves, clamped to the screen's first and last pixel; one
# point is one pixel on the stage's 96-DPI screen. A position may be one
# pixel off: the client hands Windows an absolute position on the 0...65535
# scale, and the system reads that back as a pixel with its own rounding.
# Wine 8 reports the virtual-key code of scan-code input as 0, so the witness
# checks scan codes and extended bits; the virtual-key codes are left to the
# Linux tests.
#
# What Wine cannot show here: integrity levels (a lower-level injector,
# UIPI), the secure desktop, a locked session or UAC, and a person's own hand
# at the X server (the local-hand path of the hooks). Those paths are covered
# on the Linux stand-in.
#
# Runs inside the Wine environment of scripts/windows-stage.sh (WINEPREFIX,
# a running wineserver and DISPLAY):
#
#   scripts/wine-input.sh <Windows build folder> <Linux build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
winbuild=$(realpath "$1")
linbuild=$(realpath -m "$2")
: "${WINEPREFIX:?scripts/wine-input.sh runs inside the Windows stage (WINEPREFIX unset)}"
: "${DISPLAY:?scripts/wine-input.sh needs the X display of the Windows stage (DISPLAY unset)}"
started=$(date +%s)
# shellcheck source=wine-common.sh
. "$root/scripts/wine-common.sh"

install_tools xdpyinfo:x11-utils
build_probehost "$root" "$linbuild" wine-input
client_exe="$winbuild/apps/trelvani-windows/trelvani-windows.exe"
zeuge_exe="$winbuild/tests/e2e/eingabezeuge.exe"
[ -f "$zeuge_exe" ] || { echo "wine-input FAILED: $zeuge_exe is not built" >&2; exit 1; }

pick_free_ports

work=$(mktemp -d -p "$probe_tmp")
work_win=$(winepath -w "$work" 2>/dev/null)
befehle="$work/befehle.txt"
probe_befehle="$work/probe-befehle.txt"
zeuge="$work/zeuge.txt"
client_name=pc-wine-input
client_pid=""
zeuge_pid=""
probe_pid=""

cleanup() {
  if [ -n "$probe_pid" ]; then kill "$probe_pid" 2>/dev/null || true; fi
  stop_client
  if [ -n "$zeuge_pid" ]; then kill "$zeuge_pid" 2>/dev/null || true; fi
  [ -n "$zeuge_pid" ] && { wait "$zeuge_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

show_witness() {
  echo "--- what the witness saw (eingabezeuge.exe, $(wc -l <"$zeuge" 2>/dev/null || echo 0) lines):"
  tr -d '\r' <"$zeuge" 2>/dev/null | sed 's/^/    /' || true
}
fail() {
  echo "wine-input FAILED: $*" >&2
  show_witness >&2
  echo "--- client standard error, last 30 lines:" >&2
  tail -n 30 "$work/client.err" 2>/dev/null | cut -c1-400 >&2 || true
  for f in "$work"/*.perr; do
    [ -f "$f" ] || continue
    echo "--- simulator $(basename "$f"), last 15 lines:" >&2
    tail -n 15 "$f" | cut -c1-400 >&2
  done
  exit 1
}
probe_start() {  # name, seconds, switches...
  local name=$1 seconds=$2
  shift 2
  TMPDIR="$probe_tmp" timeout "$seconds" "$probehost" --ziel=127.0.0.1 --ziel-name="$client_name" --name=mac-input \
    --daten="$work/probe" --spiegeln --tcp-port="$tcp_port" --udp-port="$udp_port" "$@" \
    </dev/null >"$work/$name.pout" 2>"$work/$name.perr" &
  probe_pid=$!
}
host() { printf '%s\n' "$@" >>"$probe_befehle"; }

# --- the client's log: the next line of an event after the last one taken -------------------
declare -A taken=()
client_next() {  # event, seconds; prints the line
  local event=$1 end=$(( $(date +%s) + $2 )) have line
  local want=$(( ${taken[$event]:-0} + 1 ))
  while :; do
    have=$(grep -ac "^$event " "$work/client.err" 2>/dev/null || true)
    if [ "${have:-0}" -ge "$want" ]; then
      line=$(grep -a "^$event " "$work/client.err" | sed -n "${want}p" | tr -d '\r')
      taken[$event]=$want
      printf '%s\n' "$line"
      return 0
    fi
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.1
  done
}
# Marks every line of an event logged so far as taken.
client_skip() { taken[$1]=$(grep -ac "^$1 " "$work/client.err" 2>/dev/null || true); }
rounded() { printf '%.0f' "$1"; }
near() { [ $(( $1 - $2 )) -le 1 ] && [ $(( $2 - $1 )) -le 1 ]; }  # within one pixel

# --- where the pointer must be: the screen and the grant, not the client's log ------------
# The grant of the simulator's "fokus-ruhig".
grant_edge=right grant_height=300 grant_placement=edge grant_overshoot=5
# The landing of an edge grant through the right or left edge on a single
# screen of width w and height h at the origin: the point, then the nearest
# pixel (half away from zero).
landing() {  # edge, height, overshoot, w, h; prints "x y"
  perl -e 'my ($edge, $lage, $rest, $w, $h) = @ARGV;
    sub min { $_[0] < $_[1] ? $_[0] : $_[1] } sub max { $_[0] > $_[1] ? $_[0] : $_[1] }
    my $inset = min(120, $w / 3);
    my $d = min($inset + max(0, $rest), max($inset, $w - $inset));
    my $x = $edge eq "right" ? $d : $w - $d;
    my $y = min(max($lage, 0), $h - 1);
    printf "%d %d\n", int($x + 0.5), int($y + 0.5);' "$@"
}
clamp_x() { local v=$1; [ "$v" -lt 0 ] && v=0; [ "$v" -gt $(( screen_w - 1 )) ] && v=$(( screen_w - 1 )); echo "$v"; }
clamp_y() { local v=$1; [ "$v" -lt 0 ] && v=0; [ "$v" -gt $(( screen_h - 1 )) ] && v=$(( screen_h - 1 )); echo "$v"; }
move_by() { x=$(clamp_x $(( x + $1 ))); y=$(clamp_y $(( y + $2 ))); }  # dx, dy: moves the expected pointer
# The landing: the client took the grant as sent, its log puts the pointer
# there, and the witness sees the pointer arrive there.
expect_landing() {  # what
  local active land lx ly
  active=$(client_next client.active 10) || fail "the client logged no $1 focus"
  [ "$(field "$active" edge)/$(field "$active" y)/$(field "$active" placement)/$(field "$active" overshoot)" = \
    "$grant_edge/$grant_height/$grant_placement/$grant_overshoot" ] ||
    fail "the client did not take the grant as the simulator sends it ($grant_edge, height $grant_height, $grant_placement, overshoot $grant_overshoot): $active"
  land=$(client_next cursor.land 10) || fail "the client logged no $1 landing"
  read -r x y < <(landing "$grant_edge" "$grant_height" "$grant_overshoot" "$screen_w" "$screen_h")
  lx=$(rounded "$(field "$land" x)"); ly=$(rounded "$(field "$land" y)")
  near "$lx" "$x" && near "$ly" "$y" || fail "the client's $1 landing is at $lx,$ly, the landing rule gives $x,$y"
  from=any
  expect_move "$x" "$y"
}

# --- the witness: its lines, taken in order ----------------------------------------------
seen=0
matched=""
# Where the pointer was before the position now due ($x $y), or "any" before
# a landing: the moves passed over on the way must lie between the two, one
# pixel either way.
from=any
within() {  # v, a, b: v between a and b, one pixel either way
  local lo=$2 hi=$3
  [ "$lo" -gt "$hi" ] && { lo=$3; hi=$2; }
  [ "$1" -ge $(( lo - 1 )) ] && [ "$1" -le $(( hi + 1 )) ]
}
on_the_way() {  # line
  [ "$from" = any ] && return 0
  [[ "$1" =~ ^move\ (-?[0-9]+)\ (-?[0-9]+)$ ]] || return 1
  within "${BASH_REMATCH[1]}" "${from% *}" "$x" && within "${BASH_REMATCH[2]}" "${from#* }" "$y"
}
# Takes the witness's next lines until one satisfies the test command (the
# line is left in $matched);
# passes over focus lines, and pointer moves on the way from $from to $x $y
# when $2 is "pass-moves"; fails on any other line.
witness_next() {  # description, pass-moves|strict, test command...
  local what=$1 moves=$2 end=$(( $(date +%s) + 10 )) n line
  shift 2
  while :; do
    n=$(wc -l <"$zeuge")
    while [ "$seen" -lt "$n" ]; do
      seen=$(( seen + 1 ))
      line=$(sed -n "${seen}p" "$zeuge" | tr -d '\r')
      if "$@" "$line"; then
        echo "  $what: $line"
        matched=$line
        return 0
      fi
      case "$line" in
        focus\ *|ready\ *) continue ;;
        move\ *) [ "$moves" = pass-moves ] && on_the_way "$line" && continue ;;
      esac
      fail "$what: the witness saw '$line' (line $seen) where it was due"
    done
    [ "$(date +%s)" -lt "$end" ] || fail "$what: no witness line within 10 s (after line $seen)"
    sleep 0.1
  done
}
is_move_near() {  # x, y, line
  [[ "$3" =~ ^move\ (-?[0-9]+)\ (-?[0-9]+)$ ]] && near "${BASH_REMATCH[1]}" "$1" && near "${BASH_REMATCH[2]}" "$2"
}
is_button() {  # kind, button, x, y, line
  [[ "$5" =~ ^$1\ $2\ (-?[0-9]+)\ (-?[0-9]+)$ ]] && near "${BASH_REMATCH[1]}" "$3" && near "${BASH_REMATCH[2]}" "$4"
}
is_line() { [[ "$2" =~ $1 ]]; }  # regex, line
expect_move() { witness_next "pointer at $1,$2" pass-moves is_move_near "$1" "$2"; from="$1 $2"; }
expect_click() {  # button, x, y: a press and a release there
  witness_next "$1 button down" pass-moves is_button down "$1" "$2" "$3"
  witness_next "$1 button up" pass-moves is_button up "$1" "$2" "$3"
}
# A key message: down or up, the scan code and the extended bit. The message
# kind (WM_KEY* or WM_SYSKEY*) is Windows' own choice and may be either.
expect_key() {  # down|up, scan, ext, name
  witness_next "$4 key $1 (scan $2, ext $3)" strict is_line "^(sys)?key$1 scan=$2 ext=$3 vk=[0-9]+$"
}
expect_wheel() { witness_next "wheel $1 $2" strict is_line "^wheel $1 $2$"; }

# --- the witness window, then the client --------------------------------------------------
wine "$zeuge_exe" "$work_win\\zeuge.txt" </dev/null >"$work/zeuge.out" 2>&1 &
zeuge_pid=$!
wait_for "$zeuge" "ready " 60 || fail "eingabezeuge.exe did not start"
read -r _ zx zy zw zh < <(grep -a "^ready " "$zeuge" | head -n1 | tr -d '\r')
echo "wine-input: the witness covers $zw x $zh at $zx,$zy"
read -r screen_w screen_h < <(xdpyinfo 2>/dev/null | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
[ -n "${screen_h:-}" ] || fail "xdpyinfo gave no screen size for $DISPLAY"
[ "$zx $zy $zw $zh" = "0 0 $screen_w $screen_h" ] ||
  fail "the witness covers $zw x $zh at $zx,$zy, not the X screen of $screen_w x $screen_h at 0,0"

printf '@set LOCALAPPDATA=%s\r\n@"%s" --eingabe=system --kommando=win --name=%s --datenordner=%s\\Daten --befehle=%s\\befehle.txt --koppeln --spiegeln --tcp-port=%s --udp-port=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' \
  "$work_win" "$(winepath -w "$client_exe" 2>/dev/null)" "$client_name" "$work_win" "$work_win" "$tcp_port" "$udp_port" \
  >"$work/client.cmd"
wine cmd /c "$work_win\\client.cmd" </dev/null >"$work/client.out" 2>"$work/client.err" &
client_pid=$!
wait_for "$work/client.err" "listen.up " 60 || fail "the client did not start in the injecting input mode"
start=$(grep -a '^app.start ' "$work/client.err" | tail -n1 | tr -d '\r')
[ "$(field "$start" sink)" = sendinput ] || fail "sink is not sendinput: $start"
[ "$(field "$start" hooks)" = 1 ] || fail "no hooks: $start"

probe_start pair 90 --koppeln
wait_for "$work/client.err" "pair.prompt.shown " 45 || fail "the client showed no pairing prompt"
echo ja >>"$befehle"
wait "$probe_pid" || fail "pairing failed"
probe_pid=""

touch "$probe_befehle"
probe_start halten 100 --halten=90 --befehle="$probe_befehle"
wait_for "$work/halten.perr" "conn.up " 30 || fail "the simulator did not connect"

# --- the pointer: the landing after the grant and relative moves --------------------------
# A holding round without keys: the grant, then the round's own ten steps of
# (+30, +2) points; one point is one pixel on the stage's 96-DPI screen.
host fokus-ruhig
wait_for "$work/halten.perr" "focus.acquired " 15 || fail "the host's focus grant was not taken"
expect_landing first
move_by 300 20
expect_move "$x" "$y"

# --- buttons: where the pointer is due, and where the client's log puts them -----------------
client_skip rx.button
host "klick links"
b=$(client_next rx.button 10) || fail "the client logged no button"
bx=$(rounded "$(field "$b" x)"); by=$(rounded "$(field "$b" y)")
near "$bx" "$x" && near "$by" "$y" || fail "the client's button is at $bx,$by, the pointer is due at $x,$y"
expect_click left "$x" "$y"

host "bewege 40 -25"
move_by 40 -25
expect_move "$x" "$y"
for knopf in rechts:right mitte:middle x1:x1 x2:x2; do
  client_skip rx.button
  host "klick ${knopf%%:*}"
  b=$(client_next rx.button 10) || fail "the client logged no ${knopf#*:} button"
  bx=$(rounded "$(field "$b" x)"); by=$(rounded "$(field "$b" y)")
  near "$bx" "$x" && near "$by" "$y" || fail "the client's ${knopf#*:} button is at $bx,$by, not at $x,$y"
  expect_click "${knopf#*:}" "$x" "$y"
done
# A double click: the second press arrives as a double click.
host "klick links 2"
witness_next "double click, first down" pass-moves is_button down left "$x" "$y"
witness_next "double click, first up" pass-moves is_button up left "$x" "$y"
witness_next "double click, second down" pass-moves is_button dblclk left "$x" "$y"
witness_next "double click, second up" pass-moves is_button up left "$x" "$y"

# --- the wheel: vertical as the host's dy, horizontal as its -dx ---------------------------
host "rollen -120 1 0 40"
expect_wheel v -120
expect_wheel h -40
host "rollen 60 2 0"
expect_wheel v 60
expect_wheel v 60
host "rollen 0 1 0 -90"
expect_wheel h 90

# --- keys, each by the scan code and extended bit of the key table --------------------------
host "taste-unten 0" "taste-oben 0"                      # the letter A
expect_key down 30 0 A; expect_key up 30 0 A
host "taste-unten 18" "taste-oben 18"                    # the digit 1
expect_key down 2 0 1; expect_key up 2 0 1
host "taste-unten 0 1" "taste-oben 0 1" "modifier 0"     # Shift with A
expect_key down 42 0 shift; expect_key down 30 0 A; expect_key up 30 0 A; expect_key up 42 0 shift
host "modifier 2" "modifier 0"                           # Control
expect_key down 29 0 control; expect_key up 29 0 control
host "taste-unten 123 4" "taste-oben 123 4" "modifier 0" # Option with the left arrow: Alt
expect_key down 56 0 alt; expect_key down 75 1 left-arrow; expect_key up 75 1 left-arrow; expect_key up 56 0 alt
host "modifier 8" "modifier 0"                           # Command, configured as the Windows key
expect_key down 91 1 command; expect_key up 91 1 command
host "taste-unten 126" "taste-oben 126"                  # the up arrow, an extended key
expect_key down 72 1 up-arrow; expect_key up 72 1 up-arrow

# --- a key held while the host takes the focus back is released ------------------------------
host "taste-unten 0"
expect_key down 30 0 "held A"
host zurueck
expect_key up 30 0 "held A, focus taken back"
wait_for "$work/halten.perr" "focus.takeback.tx " 10 || fail "the simulator did not take the focus back"

# --- a push past the outer left edge hands the focus back -------------------------------------
client_skip focus.release.rx
host fokus-ruhig
expect_landing second
move_by 300 20
expect_move "$x" "$y"
client_skip edge.transfer
host "bewege -3000 0"
move_by -3000 0
witness_next "pointer at the left edge" pass-moves is_line "^move [01] $y$"
from="$x $y"
edge=$(client_next edge.transfer 10) || fail "the client reported no edge"
[ "$(field "$edge" edge)" = left ] || fail "the client's edge is not the left one: $edge"
read -r _ wx _ <<<"$matched"
near "$(rounded "$(field "$edge" x)")" "$wx" || fail "the client's edge report is at x=$(field "$edge" x), the witness saw x=$wx"
wait_for "$work/halten.perr" "focus.release.rx " 10 || fail "the simulator saw no release"
release=$(grep -a '^focus.release.rx ' "$work/halten.perr" | tail -n1 | tr -d '\r')
[ "$(field "$release" edge)" = left ] || fail "the simulator saw a release at another edge: $release"
echo "  the simulator saw the focus come back: $release"

client_running || fail "the client ended during the check"
grep -aq '^input.fail ' "$work/client.err" && fail "the client's injection failed: $(grep -a '^input.fail ' "$work/client.err" | tail -n1)"

# --- nothing after the last step ----------------------------------------------------------
# The simulator and then the client end, so no more input can be injected;
# the witness, asked to stop, writes "end" once every message queued before
# has been written. Only focus lines may come between.
host ende
wait "$probe_pid" || true
probe_pid=""
echo ende >>"$befehle"
for _ in $(seq 1 600); do client_running || break; sleep 0.1; done
client_running && fail "the client did not end after \"ende\""
: >"$zeuge.stop"
end=$(( $(date +%s) + 60 ))
until tr -d '\r' <"$zeuge" | grep -qx end; do
  [ "$(date +%s)" -lt "$end" ] || fail "the witness did not end within 60 s of being asked to"
  sleep 0.1
done
while :; do
  seen=$(( seen + 1 ))
  line=$(sed -n "${seen}p" "$zeuge" | tr -d '\r')
  case "$line" in
    end) break ;;
    focus\ *) continue ;;
  esac
  fail "after the last step the witness saw '$line' (line $seen)"
done
echo "  nothing after the last step: the witness ended at line $seen"
show_witness
echo "wine-input: every witness line came, in order, in $(( $(date +%s) - started )) s"
