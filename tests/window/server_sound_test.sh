#!/usr/bin/env bash
# The window's sound through a sound server of the test's own (PulseAudio on a null sink, as a
# desktop's would be), written by the program's thread as it makes it: the server plays it from
# the start of the run at the level it was made, all of it, as the null sink's monitor hears.
# Skipped (77) where Xvfb, pulseaudio, parec (pulseaudio-utils) or sox is missing.
# Usage: server_sound_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
source "$(dirname "$0")/lib.sh"
needs pulseaudio pactl parec sox
in_xvfb
mkdir pulse
PULSE_RUNTIME_PATH=$dir/pulse HOME=$dir/pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --disallow-exit -L "module-null-sink sink_name=null rate=48000" \
  -L "module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1" >pulse/log 2>&1 &
server=$!
trap 'kill "$server" ${rec:-} 2>/dev/null; kill "$x_server" 2>/dev/null; rm -rf "$x_dir" "$dir"' EXIT
export PULSE_SERVER=unix:$dir/pulse/native SDL_AUDIODRIVER=pulseaudio
server_up() { pactl info >/dev/null 2>&1 && return 0; ended "$server" && return 2; return 1; }
wait_until server_up || { echo "FAIL: the sound server did not start: $(cat pulse/log)"; exit 1; }

parec -d null.monitor --raw --format=s16le --rate=48000 --channels=1 >heard.raw &
rec=$!
seconds=12  # the start picture and the countdown's beeps
OLF_REALTIME_REPORT=1 "$olf" --data "$data" --until "$seconds" --wav made.wav >out.txt 2>err.txt ||
  fail "exit code $?: $(cat err.txt)"
kill "$rec"
wait "$rec" 2>/dev/null

grep -q 'does not start' err.txt && fail "the server's stream did not start: $(cat err.txt)"
report=$(grep 'samples played' err.txt) || fail "no report of the sound: $(cat err.txt)"
stat_of() { sox "$@" -n stat 2>&1; }
field() { awk -v f="$1" -F: '$1 ~ f { gsub(/ /, "", $2); print $2 }'; }
played=$(sed -n 's/.* \([0-9]*\) samples played.*/\1/p' <<<"$report")
dropped=$(sed -n 's/.* \([0-9]*\) dropped.*/\1/p' <<<"$report")
slowest=$(sed -n 's/.*slowest \([0-9]*\) us.*/\1/p' <<<"$report")
made=$(stat_of made.wav | field '^Samples +read')
# The program's thread wrote all that the run made to the server, each sample once, but for the
# little it lets go to keep the server's queue short, and after a stall of its own (a frame that
# took longer than the 40 ms backlog it keeps, as a loaded machine or a sanitizer build brings)
# what it let go to stay close behind the picture: never most of it.
least=95
((slowest > 40000)) && least=80
((played > 0 && (played + dropped) * 100 >= made * 95 && (played + dropped) * 100 <= made * 101 &&
  played * 100 >= made * least)) || fail "$played samples played of the $made made: $report"
made_rms=$(stat_of made.wav | field '^RMS +amplitude')
heard_rms=$(stat_of -t raw -r 48000 -e signed -b 16 -c 1 heard.raw | field '^RMS +amplitude')
heard_s=$(stat_of -t raw -r 48000 -e signed -b 16 -c 1 heard.raw | field '^Length')
# What was heard over the recording (which began before the run and ends after it) against what
# was made over the run: the same level, within what the silence around it takes off.
awk -v m="$made_rms" -v h="$heard_rms" -v l="$heard_s" -v s="$seconds" 'BEGIN {
  expect = m * sqrt(s / l)
  exit !(m > 0 && h > 0.7 * expect && h < 1.3 * expect) }' ||
  fail "heard at RMS $heard_rms over ${heard_s} s, made at $made_rms over $seconds s"
exit $failed
