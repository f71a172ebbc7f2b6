#!/usr/bin/env bash
# The window's own keys in a real window (Xvfb, SDL's dummy sound device), typed with xdotool:
# Ctrl+F6 captures what is made into olf-0001.wav (muted by Ctrl+F8 or not) and Ctrl+F7 the
# video into olf-0001.mkv, Pause stops the program's clock and the title says which; keys beyond
# ASCII typed while paused and while running are taken in their stride; --video in the window is
# the run on the program's clock, to its end or to a signal; --from starts later, the run up to
# there made at once. Skipped (77) where Xvfb or xdotool is missing; the videos' streams are
# looked at where ffprobe and ffmpeg are.
#
# No step waits a fixed time for the program: each waits for a sign of it (lib.sh). How much of
# the program's time a capture holds is bounded by what was seen of it: the clock of this
# script, taken before each key is sent and after its title shows.
# Usage: keys_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
source "$(dirname "$0")/lib.sh"
needs Xvfb xdotool xprop od
in_xvfb
bytes() { od -An -v -tu1 -j "$2" -N "$3" "$1" | tr -s ' \n' ' '; }
# Keys of national layouts and beyond Latin-1: ü é α я € (xdotool maps each onto a spare key
# for the moment it types it).
national_keys=(udiaeresis eacute Greek_alpha Cyrillic_ya EuroSign)
# When SIGTERM ended the run, in ms on the program's clock, from its word on stderr.
ended_at_ms() {
  local at
  at=$(sed -n 's/.*interrupted by SIGTERM at \([0-9]*\)\.\([0-9]*\) s.*/\1\2/p' "$1")
  [[ -n $at ]] && echo $((10#$at))
}

launched=$(now_ms)
"$olf" --data "$data" --wav all.wav >out.txt 2>err.txt &
pid=$!
wait_until has_window "$pid" || { echo "FAIL: no window: $(cat err.txt)"; kill "$pid"; exit 1; }
timeout "$cap" xdotool windowfocus --sync "$win" 2>/dev/null
# The countdown beeps once a second from the second second on: the capture begins once the run
# has made its first second (its WAV file takes its sound a second at a time), so that the
# second or more it holds has a beep in it.
wait_until grown all.wav 44 || fail "the run's WAV file does not grow"
# The two captures start (and below end) together: their keys at once, so that the window takes
# them in one look at its events (it looks every 12 ms; xdotool's own pace is 12 ms a key).
started_sent=$(now_ms)
xdotool key --delay 0 --window "$win" ctrl+F6 ctrl+F7 ctrl+F8
expect_title "OLF — recording, muted" "capturing, muted"
started_seen=$(now_ms)
# A second of the capture reaches its file before the pause.
wait_until grown olf-0001.wav 44 || fail "the capture does not grow"
paused_sent=$(now_ms)
xdotool key --window "$win" Pause
expect_title "OLF — paused at [0-9]:[0-5][0-9].[0-9][0-9][0-9], muted" "paused, at the program's time"
paused_seen=$(now_ms)
# Typed while paused: not the program's, and read by SDL at once (its wait for events wakes for
# each), while each key still means its character.
xdotool key --window "$win" "${national_keys[@]}"
# The pause's own length: real time that passes while the program's clock stands.
sleep 1.5
resumed_sent=$(now_ms)
xdotool key --window "$win" Pause
expect_title "OLF — recording, muted" "going on"
resumed_seen=$(now_ms)
xdotool key --window "$win" ctrl+F8
expect_title "OLF — recording" "no longer muted"
ended_sent=$(now_ms)
xdotool key --delay 0 --window "$win" ctrl+F6 ctrl+F7
expect_title "OLF" "capture ended"
ended_seen=$(now_ms)
# Typed while running, then the pause key, whose title says that the keys before it were taken.
xdotool key --window "$win" "${national_keys[@]}" Pause
expect_title "OLF — paused at *" "the keys beyond ASCII taken"
kill -TERM "$pid"
cap=$replay_cap finish "$pid"
wall_ms=$(($(now_ms) - launched))
[[ $rc == 143 ]] || fail "SIGTERM: exit code $rc: $(cat err.txt)"
# The clock stood for at least the time between the first pause's title and the key that ended
# it: the program's time at its end is that much short of the real time the run took.
stood_ms=$((resumed_sent - paused_seen))
program_ms=$(ended_at_ms err.txt)
[[ -n $program_ms ]] && ((program_ms <= wall_ms - stood_ms)) ||
  fail "the run took $wall_ms ms, paused at least $stood_ms ms, and ended at '$program_ms' ms of its own: the pause did not stop the clock"
grep -qx "olf-0001.wav" out.txt || fail "the capture's name is not said: $(cat out.txt)"
grep -qx "olf-0001.mkv" out.txt || fail "the video's name is not said: $(cat out.txt)"
# Each capture's beginning and end are said with the program's time.
for said in "olf-0001.wav: the sound capture begins at" "olf-0001.wav: the sound capture ends at" \
  "olf-0001.mkv: the video capture begins at" "olf-0001.mkv: the video capture ends at"; do
  grep -q "^olf: $said [0-9]:[0-5][0-9]\.[0-9]\{3\}$" err.txt || fail "not said: '$said T': $(cat err.txt)"
done
[[ -f olf-0001.wav ]] || { fail "no olf-0001.wav"; exit 1; }
rate=$(u32 olf-0001.wav 24) size=$(u32 olf-0001.wav 40)
ms=$((size / 2 * 1000 / rate))
# Captured: the program's time from the key that began it to the key that ended it, the pause
# left out. Each key was taken after it was sent and before its title showed; the capture's
# sound is whole pieces of what the mixer made, within a tenth of a second of those instants.
most=$((ended_seen - started_sent - (resumed_sent - paused_seen) + 100))
least=$((ended_sent - started_seen - (resumed_seen - paused_sent) - 100))
((ms >= least && ms <= most)) ||
  fail "the capture holds $ms ms of sound; from its keys and the pause's, $least to $most ms"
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
  # Started and stopped with the sound capture (their keys sent together, taken within the
  # same bounds): its frames as long as the program's time between them, the pause left out.
  n=$(frames olf-0001.mkv)
  video_ms=$((n * 1000000 / 70086))
  ((video_ms >= least && video_ms <= most)) ||
    fail "olf-0001.mkv has $n frames ($video_ms ms); from its keys and the pause's, $least to $most ms"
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
# A signal ends the run with the video finished: as long as the run was. It comes once the run
# has made its first second (its WAV file has taken it).
"$olf" --data "$data" --video term.mkv --video-size 320x240 --wav term.wav 2>err.txt &
pid=$!
wait_until grown term.wav 44 || fail "SIGTERM: the run's WAV file does not grow"
kill -TERM "$pid"
finish "$pid"
[[ $rc == 143 ]] || fail "SIGTERM: exit code $rc: $(cat err.txt)"
at=$(ended_at_ms err.txt)
if [[ -n $probing ]]; then
  n=$(frames term.mkv)
  [[ -n $at ]] && near "$n" "$at" || fail "SIGTERM at '$at' ms: $n frames in term.mkv"
fi

# --from 8: the text screen at 2 s (made on the way) is the headless one, and only the second
# from 8 s on is played in real time: the sound device, which plays from where real time begins,
# has played about a second's worth (not nine), whatever else the run's start took.
"$olf" --headless --data "$data" --keys 1:s --until 2 --snapshot 2:headless.png 2>/dev/null
OLF_REALTIME_REPORT=1 "$olf" --data "$data" --keys 1:s --from 8 --until 9 \
  --snapshot 2:window.png --wav from.wav 2>err.txt || fail "--from: exit code $?: $(cat err.txt)"
cmp -s headless.png window.png && cmp -s headless.png.bin window.png.bin ||
  fail "--from: the screen made on the way is not the headless one"
played=$(sed -n 's/.*sound: \([0-9]*\) samples played, \([0-9]*\) missing.*/\1 \2/p' err.txt)
read -r played missing <<<"$played"
rate=$(u32 from.wav 24)
[[ -n $played && -n $missing ]] && (((played + missing) * 1000 / rate < 5000)) ||
  fail "--from 8 --until 9: the sound device played '$played' and missed '$missing' samples at $rate Hz: $(cat err.txt)"
echo "capture: $ms ms, video ${video_ms:-?} ms (bounds $least..$most ms); run: $program_ms ms of its own in $wall_ms ms, paused $stood_ms ms or more; --from's device: $played played, $missing missing at $rate Hz"
exit $failed
