#!/usr/bin/env bash
# The display server ends in the middle of a run in a window (its X server, Xvfb, is killed)
# while --video and a sound capture (Ctrl+F6) are being written, running or paused: the run ends
# in order, with a line that says why and exit code 1, the video whole and readable to its last
# frame, and the WAV files' headers true to their sizes. Skipped (77) where Xvfb, xdotool or
# ffprobe is missing.
# Usage: display_lost_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
for tool in Xvfb xdotool xprop od ffprobe ffmpeg; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
source "$(dirname "$0")/lib.sh"
export SDL_AUDIODRIVER=dummy LC_ALL=C.UTF-8
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
export XDG_STATE_HOME=$dir/state XDG_CONFIG_HOME=$dir/config

frames() {
  ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets \
    -of csv=p=0 "$1"
}
for how in running paused; do
  mkdir "$how" && cd "$how" || exit 1
  # A server of this run's own, which does not reset when its last client leaves: a look for
  # the window that ends just as the program connects would otherwise have it turned away.
  own_display 1024x768x24 -noreset
  "$olf" --data "$data" --video run.mkv --video-size 320x240 --wav run.wav >out.txt 2>err.txt &
  pid=$!
  wait_until has_window "$pid" || { fail "$how: no window: $(cat err.txt)"; break; }
  xdotool key --window "$win" ctrl+F6
  expect_title "OLF — recording" "$how: capturing"
  # A second of sound in the capture's file and the run's: both are under way, with a header
  # written, when the server goes.
  wait_until grown olf-0001.wav 44 || fail "$how: the capture does not grow"
  wait_until grown run.wav 44 || fail "$how: --wav does not grow"
  if [[ $how == paused ]]; then
    xdotool key --window "$win" Pause
    expect_title "OLF — paused at *" "$how"
  fi
  kill -KILL "$x_server"
  wait "$x_server" 2>/dev/null
  rm -rf "$x_dir"
  cap=$replay_cap finish "$pid"
  [[ $rc == 1 ]] || fail "$how: exit code $rc, not 1: $(cat err.txt)"
  grep -q "^olf: the display connection was lost at [0-9.]* s" err.txt ||
    fail "$how: no word of the lost display: $(cat err.txt)"
  ! grep -q "X connection to" err.txt || fail "$how: Xlib ended the run: $(cat err.txt)"
  # The video is whole: read to its end without an error, its frames as long as the run was
  # when the display went (70.086 a second, within two).
  at=$(sed -n 's/.*display connection was lost at \([0-9]*\)\.\([0-9]*\) s.*/\1\2/p' err.txt)
  errors=$(ffmpeg -v error -i run.mkv -f null - 2>&1)
  [[ -z $errors ]] || fail "$how: run.mkv does not read to its end: $errors"
  n=$(frames run.mkv)
  expected=$((10#${at:-0} * 70086 / 1000000))
  [[ -n $at && -n $n ]] && ((n >= expected - 2 && n <= expected + 2)) ||
    fail "$how: lost at '$at' ms: '$n' frames in run.mkv"
  for f in olf-0001.wav run.wav; do
    whole_wav "$f" || fail "$how: $f's header does not tell its size ($(size_of "$f") bytes)"
  done
  cd "$dir" || exit 1
done
exit $failed
