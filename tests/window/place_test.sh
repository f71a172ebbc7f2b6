#!/usr/bin/env bash
# The window's place is remembered: moved and resized, it opens there the next time, fullscreen
# if it was; a remembered place that fits no display any more, or a file that makes no sense,
# gives the usual window, centred. Skipped (77) where Xvfb or xdotool is missing.
# Usage: place_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
source "$(dirname "$0")/lib.sh"
needs Xvfb xdotool
in_xvfb
place=$XDG_STATE_HOME/olf/window

# run WHY: a window run that ends at its --until; sets win and pid.
start() {
  "$olf" --data "$data" --until 60 2>err.txt &
  pid=$!
  wait_until has_window "$pid" || fail "$1: no window: $(cat err.txt)"
}
end() {
  kill -TERM "$pid"
  finish "$pid"
}

start "first"
wait_until at "32 24 960 720" || fail "first: not the usual window, centred: $(geometry)"
xdotool windowsize "$win" 800 600 windowmove "$win" 100 50
wait_until at "100 50 800 600" || fail "first: not moved and resized: $(geometry)"
end
[[ $(cat "$place" 2>/dev/null) == "100 50 800 600 0" ]] || fail "remembered: '$(cat "$place" 2>/dev/null)'"

start "again"
wait_until at "100 50 800 600" || fail "again: not where it was: $(geometry)"
# Fullscreen, then the pause key: once the title says paused, the key before it was taken too.
xdotool key --window "$win" alt+Return Pause
expect_title "OLF — paused at *" "fullscreen, then paused"
end
[[ $(cat "$place") == "100 50 800 600 1" ]] || fail "fullscreen remembered: '$(cat "$place")'"

for kept in "5000 50 800 600 0" "not a place" "100 50 100 50 0" ""; do
  printf '%s\n' "$kept" >"$place"
  start "'$kept'"
  wait_until at "32 24 960 720" || fail "'$kept': not the usual window: $(geometry)"
  end
done
exit $failed
