#!/usr/bin/env bash
# The window's clock is the program's own, real time only pacing it: a window run given keys at
# program times is the headless run given the same keys (every snapshot's pixels, palette and
# text bytes, and the WAV, byte for byte), from the start and from --from; and a session typed
# into the window and recorded with --record replays headless to the same frames and sound.
# Skipped (77) where Xvfb, xdotool or ffmpeg is missing.
# Usage: exact_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
source "$(dirname "$0")/lib.sh"
needs Xvfb xdotool xprop od cmp ffmpeg
in_xvfb

# same NAME ARGS...: the window (with $window_only beside) and a headless run with the same
# arguments; their snapshots (NAME-*.png and their text bytes) must be the same bytes.
same() {
  local name=$1 shots=() f
  shift
  for t in "${snap_times[@]}"; do shots+=(--snapshot "$t:$name-$t.png"); done
  mkdir -p "window-$name" "headless-$name"
  # shellcheck disable=SC2086
  (cd "window-$name" && "$olf" --data "$data" $window_only "$@" "${shots[@]}" --wav run.wav \
    2>err.txt) ||
    fail "$name: the window run ended with $?: $(cat "window-$name/err.txt")"
  (cd "headless-$name" && "$olf" --headless --data "$data" "$@" "${shots[@]}" --wav run.wav \
    2>/dev/null) || fail "$name: the headless run ended with $?"
  for f in "headless-$name"/*.png "headless-$name"/*.bin; do
    cmp -s "$f" "window-$name/${f#*/}" || fail "$name: ${f#*/} differs between the window and headless"
  done
}

# From the start, in the countdown's text mode, with a key that silences the music.
snap_times=(0.5 1.7 2.9)
window_only=
same start --keys 1.2:s --until 3 --snapshot-size 640x480
[[ -f window-start/start-0.5-640x480.png ]] || fail "start: no picture as shown"
cmp -s headless-start/run.wav window-start/run.wav || fail "start: the WAV differs"

# From --from into the graphics: what is made on the way and what follows in real time.
snap_times=(10.5 12 13.9)
window_only="--from 10"
same from --keys 11:x --until 14
# The window's WAV holds what is heard from --from on (from where the sound stood then, the
# resampler's look-ahead behind the clock): the end of the headless one, sample for sample.
rate=$(u32 headless-from/run.wav 24)
heard_bytes=$(($(size_of window-from/run.wav) - 44))
((heard_bytes >= 4 * rate * 2 && heard_bytes <= (4 * rate + rate / 20) * 2)) ||
  fail "from: the window's WAV holds $heard_bytes bytes for the 4 s from 10 s on"
cmp -s <(tail -c +45 window-from/run.wav) <(tail -c "$heard_bytes" headless-from/run.wav) ||
  fail "from: the window's WAV is not the headless run's from 10 s on"

# A session typed into the window with the clock shown, recorded, replayed headless.
# A --keys key goes into the recording too: it holds every key the program was given. The run
# lasts long enough for the keys below to reach it on a busy machine, where each look at the
# screen takes a while.
"$olf" --data "$data" --until 30 --keys 0.3:Up --record typed.keys --video window.mkv \
  --video-size 320x240 >out.txt 2>err.txt &
pid=$!
wait_until has_window "$pid" || fail "record: no window"
xdotool windowfocus --sync "$win" 2>/dev/null
wait_until grown typed.keys 0 || fail "record: no key recording"
# The clock over the picture (Ctrl+F10): on the screen, in its own pale yellow, and (below) in
# none of the captures, which are the headless run's own frames.
xdotool key --window "$win" ctrl+F10
ink_pixels() {
  ffmpeg -v error -f x11grab -video_size 1024x768 -i "$DISPLAY" -frames:v 1 -f rawvideo \
    -pix_fmt rgb24 - 2>/dev/null | od -An -v -tx1 -w3 | grep -c ' ff f0 a0$'
}
clock_shown() { (($(ink_pixels) > 200)) && return 0; gone && return 2; return 1; }
wait_until clock_shown || fail "the clock is not shown over the picture ($(ink_pixels) pixels)"
# The keys' help (Ctrl+F1) beside it, as many more pixels of ink: in no capture either.
xdotool key --window "$win" ctrl+F1
help_shown() { (($(ink_pixels) > 3000)) && return 0; gone && return 2; return 1; }
wait_until help_shown || fail "the keys' help is not shown over the picture ($(ink_pixels) pixels)"
xdotool key --window "$win" s
wait_until grown typed.keys 80 || fail "record: the key is not recorded: $(cat typed.keys)"
xdotool key --window "$win" x Down shift+ctrl+F5
cap=$replay_cap finish "$pid"
# The screenshot as shown: the picture's size in the window (960 x 720), square pixels.
png_size() { od -An -tu1 -j 16 -N 8 "$1" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}'; }
[[ -f olf-0001.png && $(png_size olf-0001.png) == 960x720 ]] ||
  fail "the screenshot as shown: $(ls) $(png_size olf-0001.png 2>/dev/null)"
((rc == 0)) || fail "record: exit code $rc: $(cat err.txt)"
keys=$(grep -vc '^#' typed.keys)
((keys >= 4)) || fail "record: $keys keys recorded: $(cat typed.keys)"
grep -qx "0.300000:Up" typed.keys || fail "record: the --keys key is not recorded: $(cat typed.keys)"
"$olf" --headless --data "$data" --until 30 --keys @typed.keys --video replay.mkv \
  --video-size 320x240 2>/dev/null || fail "replay: exit code $?"
frames() { ffmpeg -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }
heard() { ffmpeg -v error -i "$1" -map 0:a -f s16le -; }
n=$(frames window.mkv | wc -l)
((n > 300)) || fail "record: the window's video has $n frames"
cmp -s <(frames window.mkv) <(frames replay.mkv) ||
  fail "replay: the frames differ from the window's ($n there, $(frames replay.mkv | wc -l) here)"
cmp -s <(heard window.mkv) <(heard replay.mkv) || fail "replay: the sound differs from the window's"
exit $failed
