#!/usr/bin/env bash
# The inspector (Ctrl+F11) over the picture, never in it. Paused and stepped, the window shows it
# beside the clock: its swatches are the headless run's palette at the refresh shown, and the
# colours framed are those that changed since the refresh shown before (it stays open over a step
# or seek); a screenshot there is the headless snapshot. Open while a run plays, its snapshot and
# video are the headless run's.
# Skipped (77) where Xvfb, xdotool or ffmpeg is missing.
# Usage: inspector_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
source "$(dirname "$0")/lib.sh"
needs Xvfb xdotool xprop od cmp awk grep ffmpeg
in_xvfb

# The window's picture, 960 x 720 pixels of rgb24, into FILE.
grab() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$win")"
  ffmpeg -v error -f x11grab -video_size 960x720 -i "$DISPLAY+$X,$Y" -frames:v 1 -f rawvideo \
    -pix_fmt rgb24 -y "$1" 2>/dev/null
}
# The inspector's DAC table in a grab, as inspector_layout places it: swatch i's top left pixel
# at (29 + 56 (i mod 16), 38 + 12 (i div 16)), its frame one pixel up and left of it.
# swatches FILE: the 256 swatches' colours, "rr gg bb" a line.
swatches() {
  local row
  for row in {0..15}; do
    od -An -v -tx1 -w2880 -j $(((38 + row * 12) * 2880)) -N 2880 "$1" |
      awk '{ for (c = 0; c < 16; c++) { x = 29 + c * 56; print $(3 * x + 1), $(3 * x + 2), $(3 * x + 3) } }'
  done
}
# framed FILE: for each colour, 1 where its swatch is framed in white, else 0.
framed() {
  local row
  for row in {0..15}; do
    od -An -v -tx1 -w2880 -j $(((37 + row * 12) * 2880)) -N 2880 "$1" |
      awk '{ for (c = 0; c < 16; c++) { x = 28 + c * 56
             print ($(3 * x + 1) $(3 * x + 2) $(3 * x + 3) == "ffffff") ? 1 : 0 } }'
  done
}
# palette PNG: its 256 colours, "rr gg bb" a line.
palette() {
  local at
  at=$(grep -obUa PLTE "$1" | head -1 | cut -d: -f1)
  od -An -v -tx1 -w3 -j $((at + 4)) -N 768 "$1" | awk '{ print $1, $2, $3 }'
}
# changed A B: for each colour, 1 where the two palettes differ, else 0.
changed() { paste -d '|' <(palette "$1") <(palette "$2") | awk -F'|' '{ print ($1 != $2) ? 1 : 0 }'; }
# ink FILE X0 Y0 X1 Y1: the pixels of the inspector's and the clock's pale yellow ink in a grab,
# from X0, Y0 to X1, Y1 (the demo draws none of it).
ink() {
  od -An -v -tx1 -w3 -j $(($3 * 2880)) -N $((($5 - $3 + 1) * 2880)) "$1" |
    awk -v x0="$2" -v x1="$4" '{ x = (NR - 1) % 960 } x >= x0 && x <= x1 && $0 == " ff f0 a0" { n++ }
      END { print n + 0 }'
}

# around FILE: the pixels of a 960 x 720 rgb24 picture beside and below the inspector (944 x 672
# at its top left), the ones not under it.
around() {
  od -An -v -tx1 -w2880 "$1" |
    awk 'NR <= 672 { s = ""; for (i = 944 * 3 + 1; i <= 2880; i++) s = s " " $i; print s; next }
      { print }'
}
# shows N: the window shows the inspector at refresh N (its swatches the headless palette there)
# and the clock at the left of its top line (its own words are at the right).
shows() {
  grab grab.rgb && cmp -s <(swatches grab.rgb) <(palette "headless-$1.png") &&
    (($(ink grab.rgb 0 0 299 13) > 200)) && return 0
  gone && return 2
  return 1
}
# inspect KEY N BEFORE: stepped or seeked by the key to refresh N (the inspector stays open; the
# clock, which does not, opened again), the window shows the inspector there, its colours framed
# where they differ from refresh BEFORE, the one shown before (none: not looked at); a screenshot
# there is the headless snapshot.
inspect() {
  local key=$1 n=$2 before=$3
  seek_to "$key" "$n" || return
  xdotool key --window "$win" ctrl+F10
  screenshot_is_headless "$n" "$key with the inspector and the clock open" || return
  wait_until shows "$n" ||
    { fail "the window does not show the inspector and the clock at refresh $n"; return; }
  # Beside and below it, the picture of the headless run there.
  ffmpeg -v error -i "headless-$n-960x720.png" -f rawvideo -pix_fmt rgb24 -y shown.rgb
  cmp -s <(around grab.rgb) <(around shown.rgb) ||
    fail "at refresh $n the picture beside and below the inspector is not the headless one"
  [[ $before == none ]] && return
  cmp -s <(framed grab.rgb) <(changed "headless-$before.png" "headless-$n.png") ||
    fail "at refresh $n the colours framed are not those changed since $before:" \
      "$(framed grab.rgb | tr -d '\n') against" \
      "$(changed "headless-$before.png" "headless-$n.png" | tr -d '\n')"
  echo "refresh $n: $(framed grab.rgb | grep -c 1) colours framed, changed since $before"
}

start_paused
xdotool key --window "$win" ctrl+F11
inspect Home 0 none
# PgUp (about ten seconds on) four times, to the frame loop at 40 s; a key pressed before the
# last one's screen was shown passes it over, so the refresh shown before is not known.
for n in 701 1402 2103; do seek_to Prior "$n"; done
inspect Prior 2804 none
inspect Right 2805 2804
inspect Left 2804 2805
kill -TERM "$pid"
finish "$pid"
((rc == 143)) || fail "SIGTERM: exit code $rc: $(cat err.txt)"

# Open while the run plays (from a pause near its start): the snapshot after it and the video
# are the headless run's.
rm -f out.txt
args=(--data "$data" --until 11 --snapshot 10:shot.png --video run.mkv --video-size 320x240)
mkdir window headless
(cd window && exec "$olf" "${args[@]}" >out.txt 2>err.txt) &
pid=$!
wait_until has_window "$pid" || fail "no window: $(cat window/err.txt)"
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --window "$win" Pause
expect_title "OLF — paused at *" "paused near the start"
paused=$(title)
[[ $paused < "OLF — paused at 0:10" ]] || fail "paused at ${paused#*at } only, after the snapshot's time"
xdotool key --window "$win" ctrl+F11 ctrl+F10
# Its words in their ink below its top line: the inspector is shown.
table_shown() {
  grab grab.rgb && (($(ink grab.rgb 0 14 959 719) > 3000)) && return 0
  gone && return 2
  return 1
}
wait_until table_shown || fail "the inspector is not shown while the run plays"
xdotool key --window "$win" Pause
expect_title "OLF — recording" "going on, recording the video"
cap=$replay_cap finish "$pid"
((rc == 0)) || fail "the window's run ended with $rc: $(cat window/err.txt)"
(cd headless && "$olf" --headless "${args[@]}" 2>/dev/null) || fail "the headless run ended with $?"
cmp -s window/shot.png headless/shot.png || fail "the snapshot differs from the headless one"
frames() { ffmpeg -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }
n=$(frames window/run.mkv | wc -l)
((n > 700)) || fail "the window's video has $n frames"
cmp -s <(frames window/run.mkv) <(frames headless/run.mkv) ||
  fail "the video's frames differ from the headless run's"
exit $failed
