#!/usr/bin/env bash
# Playing speeds (Alt+Up faster, Alt+Down slower, from 1/4 to 4 times real time): the program's
# clock is paced at the speed, and the run on it stays the headless run (snapshots and the WAV,
# byte for byte), however often the speed changes. The title names a speed other than 1.
# Skipped (77) where Xvfb or xdotool is missing.
# Usage: speed_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
source "$(dirname "$0")/lib.sh"
needs Xvfb xdotool xprop cmp
in_xvfb

args=(--data "$data" --keys 1.2:s,9.5:x --until 12 --wav run.wav)
for t in 2 6.5 9 11.5; do args+=(--snapshot "$t:shot-$t.png"); done
# A sign that never came: the rest cannot be measured.
die() {
  fail "$*"
  kill "$pid" 2>/dev/null
  exit 1
}
"$olf" "${args[@]}" 2>err.txt &
pid=$!
wait_until has_window "$pid" || die "no window"
xdotool windowfocus --sync "$win" 2>/dev/null

# said SPEED: the run has said it plays at SPEED; sets at to the program's time it said (ms)
# and wall to when the line was seen (ms).
said() {
  local line
  line=$(grep "olf: playing at speed $1 from" err.txt | tail -1)
  if [[ -n $line ]]; then
    local clock=${line##* from } m s
    m=${clock%%:*} s=${clock#*:}
    at=$((10#$m * 60000 + 10#${s%.*} * 1000 + 10#${s#*.})) wall=$(now_ms)
    return 0
  fi
  gone && return 2
  return 1
}
shot() { [[ -f shot-$1.png ]] && return 0; gone && return 2; return 1; }

xdotool key --window "$win" alt+Up alt+Up
wait_until said 4 || die "no speed 4: $(cat err.txt)"
expect_title "OLF — speed 4" "at speed 4"
at4=$at wall4=$wall
wait_until shot 6.5 || die "no snapshot at 6.5 s"
xdotool key --window "$win" alt+Down alt+Down alt+Down
wait_until said 1/2 || die "no speed 1/2: $(cat err.txt)"
at_half=$at wall_half=$wall
# Four times real time at the least half as fast, since a busy machine only slows it.
((2 * (wall_half - wall4) < at_half - at4)) ||
  fail "at speed 4 the program went $((at_half - at4)) ms in $((wall_half - wall4)) ms"
wait_until shot 9 || die "no snapshot at 9 s"
xdotool key --window "$win" alt+Up
wait_until said 1 || die "no speed 1: $(cat err.txt)"
# Half of real time, never more.
((at - at_half < (wall - wall_half) * 8 / 10)) ||
  fail "at speed 1/2 the program went $((at - at_half)) ms in $((wall - wall_half)) ms"
expect_title "OLF" "at speed 1 again"
# The device softer (what is captured stays the run's: the WAV below), said for a moment.
xdotool key --window "$win" ctrl+Down ctrl+Down
expect_title "OLF — volume 80 %" "two tenths softer"
expect_title "OLF" "the volume said for a moment only"
finish "$pid"
((rc == 0)) || fail "exit code $rc: $(cat err.txt)"

mkdir headless
(cd headless && "$olf" --headless "${args[@]}" 2>/dev/null) || fail "headless: exit code $?"
for f in headless/*; do
  cmp -s "$f" "${f#*/}" || fail "${f#*/} differs between the window at its speeds and headless"
done
exit $failed
