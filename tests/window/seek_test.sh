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

start_paused
# goto KEYS REFRESH: the keys, then the title at that refresh's time; a screenshot there must be
# the headless snapshot at that refresh.
goto() {
  seek_to "$1" "$2" && screenshot_is_headless "$2" "'$1'"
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
