#!/usr/bin/env bash
# Stepping and seeking while paused: Home goes to the start, Right and Left one refresh, Up and
# Down about a second (70 refreshes), PgUp and PgDn about ten (701), forward and back; the run is
# made again from the start in virtual time, so that the screen shown then is the headless
# run's at that refresh, pixel for pixel (a screenshot there equals the headless snapshot).
# Skipped (77) where Xvfb or xdotool is missing.
# Usage: seek_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
source "$(dirname "$0")/lib.sh"
needs Xvfb xdotool xprop od cmp awk
in_xvfb

# Where refresh n begins, in microseconds, as the program's frame clock places it (70.086 Hz).
frame_start() {
  awk -v n="$1" 'function at(t) { return int(t * 70.086 / 1e6) }
    BEGIN { t = n * 1e6 / 70.086; t = (t == int(t)) ? t : int(t) + 1
            while (at(t) < n) t++; while (t > 0 && at(t - 1) >= n) t--; printf "%d\n", t }'
}
clock_of() {  # microseconds as the title shows them: 0:11.043
  local ms=$(($1 / 1000))
  printf '%d:%02d.%03d' $((ms / 60000)) $((ms / 1000 % 60)) $((ms % 1000))
}

"$olf" --data "$data" >out.txt 2>err.txt &
pid=$!
wait_until has_window "$pid" || { echo "FAIL: no window: $(cat err.txt)"; exit 1; }
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --window "$win" Pause
expect_title "OLF — paused at *" "paused"
shots=0
# goto KEYS REFRESH: the keys, then the title at that refresh's time; a screenshot there must be
# the headless snapshot at that refresh.
goto() {
  local keys=$1 n=$2 t
  t=$(frame_start "$n")
  # shellcheck disable=SC2086
  xdotool key --window "$win" $keys
  expect_title "OLF — paused at $(clock_of "$t")" "'$keys' to refresh $n" || return
  shots=$((shots + 1))
  local shot
  shot=$(printf 'olf-%04d.png' "$shots")
  xdotool key --window "$win" ctrl+F5
  wait_until grown "$shot" 100 || { fail "no screenshot at refresh $n"; return; }
  wait_until grep -qx "$shot" out.txt || fail "the screenshot at refresh $n is not said"
  "$olf" --headless --data "$data" --until "$(awk -v t="$t" 'BEGIN { printf "%.6f", t / 1e6 + 0.01 }')" \
    --snapshot "$(awk -v t="$t" 'BEGIN { printf "%.6f", t / 1e6 }'):headless-$n.png" 2>/dev/null
  cmp -s "$shot" "headless-$n.png" || fail "the screen at refresh $n ('$keys') is not the headless one"
}
goto Home 0
goto "Right Right Right" 3
goto Up 73
goto "Prior Prior" 1475   # PgUp twice: into the graphics
goto "Next Left" 773      # back: PgDn, then one refresh
goto Down 703
# Going on from there runs in real time again. Alt+Left, while it runs, goes back about ten
# seconds (701 refreshes) and plays on: paused again soon after, it stands well before 10 s.
xdotool key --window "$win" Pause
expect_title "OLF" "going on"
xdotool key --window "$win" alt+Left Pause
expect_title "OLF — paused at 0:0[0-9].*" "ten seconds back from 10.03 s, then paused"
kill -TERM "$pid"
finish "$pid"
((rc == 143)) || fail "SIGTERM: exit code $rc: $(cat err.txt)"
exit $failed
