#!/usr/bin/env bash
# The window's own keys in a real window (Xvfb, SDL's dummy sound device), typed with xdotool:
# Ctrl+F6 captures what is made into olf-0001.wav (muted by Ctrl+F8 or not) and Ctrl+F7 the video into olf-0001.mkv,
# Pause stops the program's clock and the title says which; --video in the window is the run on the program's clock,
# to its end or to a signal; --from starts later, the run up to there made at once. Skipped (77) where Xvfb or
# xdotool is missing; the videos' streams are looked at where ffprobe and ffmpeg are.
# Usage: keys_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
for tool in xvfb-run xdotool xprop od; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
if [[ -z ${OLF_IN_XVFB:-} ]]; then
  OLF_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
export SDL_AUDIODRIVER=dummy LC_ALL=C.UTF-8
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
title() { xprop -id "$win" _NET_WM_NAME | sed -n 's/^[^"]*"\(.*\)"$/\1/p'; }
# The title as the window says it once it has taken the key: looked at until it shows, for at
# most 5 s, so that a busy machine is given time.
expect_title() {
  local t
  for _ in $(seq 50); do
    t=$(title)
    [[ $t == "$1" ]] && return 0
    sleep 0.1
  done
  fail "title '$t', expected '$1' ($2)"
}
bytes() { od -An -v -tu1 -j "$2" -N "$3" "$1" | tr -s ' \n' ' '; }
u32() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }

start=$(date +%s%N)
"$olf" --data "$data" --until 5 --wav all.wav >out.txt 2>err.txt &
pid=$!
win=
for _ in $(seq 100); do
  win=$(xdotool search --pid "$pid" 2>/dev/null | head -1)
  [[ -n $win ]] && break
  sleep 0.05
done
[[ -n $win ]] || { echo "FAIL: no window"; kill "$pid"; exit 1; }
xdotool windowfocus --sync "$win" 2>/dev/null
sleep 1.3
# The two captures start (and below end) together: their keys at once, so that the window takes
# them in one look at its events (it looks every 12 ms; xdotool's own pace is 12 ms a key).
xdotool key --delay 0 --window "$win" ctrl+F6 ctrl+F7 ctrl+F8
expect_title "OLF — recording" "capturing, muted"
sleep 0.3
xdotool key --window "$win" Pause
expect_title "OLF — paused" "paused"
sleep 0.3
sleep 1.5
xdotool key --window "$win" Pause
expect_title "OLF — recording" "going on"
sleep 0.3
xdotool key --window "$win" ctrl+F8
sleep 0.6
xdotool key --delay 0 --window "$win" ctrl+F6 ctrl+F7
expect_title "OLF" "capture ended"
wait "$pid"
rc=$?
wall_ms=$((($(date +%s%N) - start) / 1000000))
[[ $rc == 0 ]] || fail "exit code $rc: $(cat err.txt)"
# The clock stood for at least the 1.5 s between the two Pause keys: 5 s of the program take
# that much longer.
((wall_ms >= 6400)) || fail "the run took $wall_ms ms: the pause did not stop the clock"
grep -qx "olf-0001.wav" out.txt || fail "the capture's name is not said: $(cat out.txt)"
grep -qx "olf-0001.mkv" out.txt || fail "the video's name is not said: $(cat out.txt)"
[[ -f olf-0001.wav ]] || { fail "no olf-0001.wav"; exit 1; }
rate=$(u32 olf-0001.wav 24) size=$(u32 olf-0001.wav 40)
# Captured: about 0.3 + 0.3 + 0.3 + 0.6 s of the program's time and what the titles took to
# show, not the 1.5 s and more that the clock stood.
ms=$((size / 2 * 1000 / rate))
((ms >= 900 && ms <= 3500)) || fail "the capture holds $ms ms of sound"
# It is what was heard: a stretch of it stands in the run's own WAV file, sample for sample.
# The probe: 400 bytes where the capture is not silent (the countdown beeps once a second).
probe=
for ((at = 44; at + 400 <= 44 + size; at += rate / 20 * 2)); do
  probe=$(bytes olf-0001.wav "$at" 400)
  [[ $probe =~ [1-9] ]] && break
  probe=
done
[[ -n $probe ]] || fail "the capture is silent"
bytes all.wav 44 "$(u32 all.wav 40)" | grep -qF -- "$probe" ||
  fail "the capture is not a stretch of what the run made"

# The videos: their streams, frames and sound.
probing=1
command -v ffprobe >/dev/null && command -v ffmpeg >/dev/null || probing=
streams() { ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$1" | tr '\n' ' '; }
frames() {
  ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets \
    -of csv=p=0 "$1"
}
heard() { ffmpeg -v error -i "$1" -map 0:a -f s16le -y "$2"; }
# Frames to the run's length in ms, at 70.086 a second, within two.
near() { (($1 >= $2 * 70086 / 1000000 - 2 && $1 <= $2 * 70086 / 1000000 + 2)); }
[[ -f olf-0001.mkv ]] || fail "no olf-0001.mkv"
if [[ -n $probing && -f olf-0001.mkv ]]; then
  [[ $(streams olf-0001.mkv) == "ffv1 flac " ]] || fail "olf-0001.mkv holds $(streams olf-0001.mkv)"
  # Started and stopped with the sound capture: as long as it, the pause left out of both.
  n=$(frames olf-0001.mkv)
  near "$n" "$ms" || fail "olf-0001.mkv has $n frames for the capture's $ms ms"
  heard olf-0001.mkv key.raw
  od -An -v -tu1 key.raw | tr -s ' \n' ' ' | grep -qF -- "$probe" ||
    fail "the video's sound is not what the sound capture holds"
fi

# --video: the whole run to --until, its sound the run's own from the first sample on.
"$olf" --data "$data" --until 3 --video run.mkv --video-size 320x240 --wav run.wav 2>err.txt ||
  fail "--video: exit code $?: $(cat err.txt)"
if [[ -n $probing ]]; then
  n=$(frames run.mkv)
  near "$n" 3000 || fail "--video --until 3 made $n frames"
  heard run.mkv run.raw
  size=$(stat -c %s run.raw)
  ((size >= 3 * $(u32 run.wav 24))) || fail "--video holds $size bytes of sound for 3 s"
  cmp -s -n "$size" run.raw <(tail -c +45 run.wav) || fail "--video's sound is not the run's"
fi
# A signal ends the run with the video finished: as long as the run was.
"$olf" --data "$data" --video term.mkv --video-size 320x240 2>err.txt &
pid=$!
sleep 2
kill -TERM "$pid"
wait "$pid"
rc=$?
[[ $rc == 143 ]] || fail "SIGTERM: exit code $rc: $(cat err.txt)"
at=$(sed -n 's/.*interrupted by SIGTERM at \([0-9]*\)\.\([0-9]*\) s.*/\1\2/p' err.txt)
if [[ -n $probing ]]; then
  n=$(frames term.mkv)
  [[ -n $at ]] && near "$n" "$((10#$at))" || fail "SIGTERM at '$at' ms: $n frames in term.mkv"
fi

# --from 3: the text screen at 2 s (made on the way) is the headless one, and the run takes
# about one second of real time, not four.
"$olf" --headless --data "$data" --keys 1:s --until 2 --snapshot 2:headless.png 2>/dev/null
start=$(date +%s%N)
"$olf" --data "$data" --keys 1:s --from 3 --until 4 --snapshot 2:window.png 2>err.txt ||
  fail "--from: exit code $?: $(cat err.txt)"
wall_ms=$((($(date +%s%N) - start) / 1000000))
((wall_ms < 3800)) || fail "--from 3 --until 4 took $wall_ms ms"
cmp -s headless.png window.png && cmp -s headless.png.bin window.png.bin ||
  fail "--from: the screen made on the way is not the headless one"
exit $failed
