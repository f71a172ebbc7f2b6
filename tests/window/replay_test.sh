#!/usr/bin/env bash
# A video capture in the window (Ctrl+F7) codes nothing while it runs: once it ends, its file is
# written from the run made again headless on the keys the program was given (and the machine's
# settings: volumes, sound filter), while the window goes on. Begun after a seek and at double speed, across a pause and a change back to speed 1,
# its frames and sound are those of a headless run of those keys (--keys and a key recording,
# Ctrl+F9), frame for frame and sample for sample, from the first refresh of the capture on. A run
# that ends while a video is still to be written waits for it; a signal during that wait gives it
# up and leaves no file, neither the video nor a temporary one.
# Skipped (77) where Xvfb, xdotool or ffmpeg is missing.
# Usage: replay_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
source "$(dirname "$0")/lib.sh"
needs Xvfb xdotool xprop cmp ffmpeg ffprobe awk chrt
in_xvfb

# said TEXT: the run's stderr (err.txt) has a line with it.
said() { grep -qF -- "$1" err.txt && return 0; gone && return 2; return 1; }
# ms_of CLOCK: "0:21.043" in milliseconds.
ms_of() {
  local m=${1%%:*} s=${1#*:}
  echo $((10#$m * 60000 + 10#${s%.*} * 1000 + 10#${s#*.}))
}
# capture_ms WHAT: when the video capture WHAT ("begins", "ends") was said to, in ms.
capture_ms() { ms_of "$(sed -n "s/^olf: olf-0001.mkv: the video capture $1 at //p" err.txt)"; }
# past MS: the run, paused a moment, says in its title that its time is past MS (it goes on
# again either way): how far a capture has come, at whatever speed it plays.
past() {
  local t
  xdotool key --window "$win" Pause
  wait_until titled "OLF — paused at *" || return 2
  t=$(title)
  t=${t#OLF — paused at }
  xdotool key --window "$win" Pause
  wait_until titled "OLF — recording*" || return 2
  (($(ms_of "${t%%,*}") > $1))
}
# shot N: a screenshot (Ctrl+F5), olf-000N.png, has been written: the run has gone on to there.
shot() {
  xdotool key --window "$win" ctrl+F5
  wait_until grown "olf-000$1.png" 100 || fail "no screenshot $1"
}

# The machine's own settings go with the session into the replay.
machine=(--volume 70 --card-volume 80 --sound-filter authentic)
"$olf" --data "$data" "${machine[@]}" --keys 0.3:Up >out.txt 2>err.txt &
pid=$!
wait_until has_window "$pid" || { fail "no window: $(cat err.txt)"; exit 1; }
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --window "$win" Pause
expect_title "OLF — paused at *" "paused"
# A seek: the run made again to refresh 1402 (20 s, in the graphics), and on from there.
seek_to Home 0 && seek_to "Prior Prior" 1402 || exit 1
xdotool key --window "$win" Pause ctrl+F9
expect_title "OLF — recording" "the keys recorded"
xdotool key --window "$win" alt+Up ctrl+F7
expect_title "OLF — recording, speed 2" "at double speed"
wait_until said "olf-0001.mkv: the video capture begins at" || fail "the capture's start is not said"
begun=$(capture_ms begins)
xdotool key --window "$win" x
wait_until grown olf-0001.keys 80 || fail "the key is not recorded: $(cat olf-0001.keys)"
xdotool key --window "$win" Pause
expect_title "OLF — paused at *, speed 2" "paused in the capture"
xdotool key --window "$win" Pause
wait_until past $((begun + 1000)) || fail "the capture does not go on at double speed"
xdotool key --window "$win" alt+Down
expect_title "OLF — recording" "at speed 1 again"
wait_until past $((begun + 2000)) || fail "the capture does not go on at speed 1"
shot 1
xdotool key --window "$win" ctrl+F7
wait_until said "olf-0001.mkv: being written" || fail "the capture's writing is not said"
# Written while the window goes on: the run is still there to take a screenshot after it.
cap=$replay_cap wait_until said "olf-0001.mkv: written" || fail "olf-0001.mkv is not written: $(cat err.txt)"
shot 2
xdotool key --window "$win" ctrl+F9
expect_title "OLF" "the recording ended"
# A second capture, still going when the run ends: the run waits for its file.
xdotool key --window "$win" ctrl+F7
wait_until said "olf-0002.mkv: the video capture begins at" || fail "the second capture's start"
shot 3
kill -TERM "$pid"
cap=$replay_cap finish "$pid"
((rc == 143)) || fail "SIGTERM: exit code $rc: $(cat err.txt)"
grep -qF "waiting for its videos to be written" err.txt || fail "the wait is not said: $(cat err.txt)"
grep -qF "olf-0002.mkv: written" err.txt || fail "olf-0002.mkv is not written: $(cat err.txt)"
[[ -s olf-0002.mkv ]] || fail "no olf-0002.mkv"
grep -qx olf-0001.mkv out.txt && grep -qx olf-0002.mkv out.txt || fail "the names: $(cat out.txt)"

# The session as the program was given it: the --keys key, then those recorded after the seek.
{
  echo 0.3:Up
  grep -v '^#' olf-0001.keys
} >session.keys
ended=$(capture_ms ends)
"$olf" --headless --data "$data" "${machine[@]}" --keys @session.keys --until $((ended / 1000 + 1)) \
  --video headless.mkv 2>/dev/null || fail "the headless run: exit code $?"
md5s() { ffmpeg -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#' | awk -F, '{print $6}'; }
md5s olf-0001.mkv >capture.md5
md5s headless.mkv >headless.md5
ffmpeg -v error -i olf-0001.mkv -map 0:a -f s16le capture.raw
ffmpeg -v error -i headless.mkv -map 0:a -f s16le headless.raw
rate=$(ffprobe -v error -select_streams a -show_entries stream=sample_rate -of csv=p=0 olf-0001.mkv)
frames=$(wc -l <capture.md5) bytes=$(size_of capture.raw)
# The capture holds the program's time between its keys (the pause added nothing): a frame a
# refresh, and the sound made, within the millisecond the times are said to.
span=$((ended - begun))
((frames >= span * 70086 / 1000000 - 2 && frames <= span * 70086 / 1000000 + 2)) ||
  fail "$frames frames for the $span ms between the capture's keys"
((bytes >= (span - 40) * rate / 500 && bytes <= (span + 1) * rate / 500)) ||
  fail "$bytes bytes of sound for the $span ms between the capture's keys"
# Its first frame is the first refresh at or after its start, said to the millisecond: the
# first to begin in or after that millisecond, or the next where one begins within it. From
# there, the headless run's frames and sound, from the sample at that refresh's start.
first=$(awk -v t="$begun" 'BEGIN { print int(t * 70.086 / 1000) }')
while (($(frame_start "$first") < begun * 1000)); do first=$((first + 1)); done
candidates=("$first")
(($(frame_start "$first") < (begun + 1) * 1000)) && candidates+=($((first + 1)))
match=
for n in "${candidates[@]}"; do
  from=$((($(frame_start "$n") * rate + 999999) / 1000000))
  cmp -s capture.md5 <(tail -n +$((n + 1)) headless.md5 | head -n "$frames") &&
    cmp -s capture.raw <(tail -c +$((2 * from + 1)) headless.raw | head -c "$bytes") && match=$n
done
[[ -n $match ]] ||
  fail "the capture ($frames frames from about refresh $first) is not the headless run's"

# --video names its file: one there already is replaced (no numbered name is taken instead).
echo "not a video" >over.mkv
"$olf" --data "$data" --until 1 --video over.mkv --video-size 320x240 2>err.txt ||
  fail "--video over a file: exit code $?: $(cat err.txt)"
[[ $(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 over.mkv | tr '\n' ' ') == "ffv1 flac " ]] ||
  fail "--video over a file: it is not replaced: $(cat err.txt)"
[[ ! -e olf-0003.mkv ]] || fail "--video over a file took a numbered name"

# A replay as the window starts one (this shell its window): on the machine's spare time, the
# lowest priority, unless OLF_VIDEO_PRIORITY=normal asks for the usual one.
# scheduling: the replay's ($pid) policy and niceness ("SCHED_IDLE 19").
scheduling() {
  local policy stat fields
  policy=$(chrt -p "$pid" 2>/dev/null | sed -n 's/.*policy: //p')
  stat=$(cat "/proc/$pid/stat" 2>/dev/null)
  read -ra fields <<<"${stat##*) }"  # from the state on: the niceness is the 17th
  echo "$policy ${fields[16]:-}"
}
# settled: the replay has taken its priority: the lowest, or it is under way, telling its
# progress on stdout ("at T_US"), and kept the one it was started with.
settled() {
  [[ -s progress.txt || $(scheduling) == "SCHED_IDLE 19" ]] && return 0
  gone && return 2
  return 1
}
for case in "-u OLF_VIDEO_PRIORITY:SCHED_IDLE 19" "OLF_VIDEO_PRIORITY=normal:SCHED_OTHER 0"; do
  environment=${case%%:*} want=${case#*:}
  # shellcheck disable=SC2086
  env $environment "$olf" --headless --data "$data" --until 60 --video priority.mkv \
    --video-size 320x240 --replay-for=$$ >progress.txt 2>err.txt &
  pid=$!
  if wait_until settled; then
    got=$(scheduling)
    [[ $got == "$want" ]] || fail "env $environment: the replay runs at '$got', not '$want'"
  else
    fail "env $environment: the replay does not start: $(cat err.txt)"
  fi
  # Ended at once (the shell's word of it aside): at the lowest priority on a busy machine, it
  # would give up only slowly.
  kill -KILL "$pid"
  finish "$pid" 2>/dev/null
done

# A signal while the run waits for its video: nothing is left of it.
"$olf" --data "$data" --until 4 --video gone.mkv 2>err.txt &
pid=$!
wait_until said "waiting for its videos to be written" || fail "the --video run does not wait"
kill -TERM "$pid"
finish "$pid"
((rc == 143)) || fail "SIGTERM in the wait: exit code $rc: $(cat err.txt)"
grep -qF "gone.mkv: not written" err.txt || fail "the video given up is not said: $(cat err.txt)"
shopt -s nullglob
leftovers=(gone.mk[v] .gone.mkv.*)
shopt -u nullglob
((${#leftovers[@]} == 0)) || fail "left of the video given up: ${leftovers[*]}"
echo "capture: $frames frames and $((bytes / 2)) samples for the $span ms from $begun ms, the headless run's from refresh ${match:-?}"
exit $failed
