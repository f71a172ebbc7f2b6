#!/usr/bin/env bash
# How long Esc takes to be seen and heard: olf in its window and a general PC emulator (Debian's
# dosbox running ../shared/peer/PALCYC.COM, a 70 Hz palette loop that Esc ends with a return to
# text mode and the DOS prompt) side by side under one X display (an Xvfb of its own, which has
# no vertical sync: a picture shows as soon as the server has taken it), each with a PulseAudio
# server of its own on a null sink. Every round is a fresh run of both: at the emulator's 26th
# second and olf's 32nd (its frame loop) the probe (olf_latency_probe) types Esc and reads the
# window back (1000 to 3000 times a second) until the end picture shows (for olf, its green
# frame; for the emulator, text mode's black screen, held for longer than a refresh: the prompt
# follows some 60 ms later), and for olf it finds the closing sound in what its sound server
# played: the first sample in which a headless run with Esc differs from one without, and a
# tenth of a second from there, located by cross-correlation.
# Prints each round and the median and worst of each figure. The sound is measured as its sound
# server plays it to the null sink; a real card's output adds its own few milliseconds.
#
# Usage: bench/latency.sh [path/to/olf] [ROUNDS]   (defaults: build/olf 3; the probe is looked
# for beside olf, or set PROBE). Needs Debian's dosbox, pulseaudio and xvfb.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
olf=$(realpath "${1:-${OLF:-$root/build/olf}}")
rounds=${2:-3}
probe=${PROBE:-$(dirname "$olf")/olf_latency_probe}
peer=${PEER_DIR:-$root/../shared/peer}
key_at=32   # olf's second, well in the frame loop
peer_at=26  # the emulator's second, olf then in its frame loop too
for tool in dosbox pulseaudio Xvfb; do
  command -v "$tool" >/dev/null || { echo "latency: $tool is missing (apt-get install dosbox pulseaudio xvfb)" >&2; exit 1; }
done
[ -x "$probe" ] || { echo "latency: no probe at $probe (build the target olf_latency_probe, or set PROBE)" >&2; exit 1; }
[ -f "$peer/PALCYC.COM" ] || { echo "latency: no PALCYC.COM in $peer (set PEER_DIR)" >&2; exit 1; }

work=$(mktemp -d)
servers=()  # the display and the sound servers, for the whole run
programs=() # this round's olf and emulator
waiting=    # the probe or sleep being waited for
alive() {  # pid: running, not only waiting to be reaped
  [ -e "/proc/$1" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null
}
stop() {  # pid: asked to end, and made to after 5 s
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do alive "$1" || return 0; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
}
# The programs end before their display and sound servers do (a program whose display vanishes
# while it closes its window may never end).
cleanup() {
  local p
  [ -n "$waiting" ] && stop "$waiting"
  for p in "${programs[@]}" "${servers[@]}"; do stop "$p"; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The key's sound, as the headless run makes it: the same run with Esc and without.
for run in keyed unkeyed; do
  keys=()
  [ "$run" = keyed ] && keys=(--keys "$key_at:Esc")
  "$olf" --headless "${keys[@]}" --wav "$work/$run.wav" --until $((key_at + 2)) >/dev/null \
    2>"$work/headless.log" ||
    { echo "latency: the headless run failed:" >&2; cat "$work/headless.log" >&2; exit 1; }
done

# A display of its own, wide enough that the two windows do not overlap (olf's 960 x 720 is
# centred, the emulator's 960 x 600 at the corner): a number Xvfb picks and writes to the pipe.
Xvfb -displayfd 3 -screen 0 3200x1400x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
servers+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "latency: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n1 "$work/display")
export DISPLAY

start_pulse() {  # name: a sound server with a null sink, its socket in its own runtime folder
  local dir=$work/pulse-$1
  mkdir -p "$dir"
  PULSE_RUNTIME_PATH=$dir HOME=$dir pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --disallow-exit -L "module-null-sink sink_name=null rate=48000" \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" >"$dir/log" 2>&1 &
  servers=($! "${servers[@]}")
}
start_pulse olf
start_pulse peer
for side in olf peer; do
  for _ in $(seq 100); do [ -S "$work/pulse-$side/native" ] && break; sleep 0.1; done
  [ -S "$work/pulse-$side/native" ] ||
    { echo "latency: the $side sound server did not start:" >&2; cat "$work/pulse-$side/log" >&2; exit 1; }
done

# The waits run in the background, so that an interrupt ends the run at once (bash keeps a
# trap until the command in the foreground has ended, but not while it waits).
sleep_until() {  # a moment given as /proc/uptime seconds
  sleep "$(awk -v t="$1" '{ d = t - $1; print (d > 0 ? d : 0) }' /proc/uptime)" &
  waiting=$!
  wait $!
  waiting=
}
probe_into() {  # variable, the probe's options: its line into the variable
  local into=$1
  shift
  "$probe" "$@" >"$work/probe.line" &
  waiting=$!
  wait $! || { echo "latency: round $round: the probe failed (its word above)" >&2; exit 1; }
  waiting=
  printf -v "$into" '%s' "$(cat "$work/probe.line")"
}
field() {  # name, probe's line -> the value
  sed -n "s/.*$1=\([-0-9.]*\).*/\1/p" <<<"$2"
}

results=$work/results
: >"$results"
olf_line='' peer_line=''
printf '%-6s %14s %12s %14s %14s %7s %14s\n' round "olf picture" "olf sound" "sound-picture" \
  "peer picture" match "reads/s (peer)"
for round in $(seq 1 "$rounds"); do
  cp "$peer/PALCYC.COM" "$work/"
  (cd "$work" && HOME=$work PULSE_SERVER=unix:$work/pulse-peer/native SDL_AUDIODRIVER=pulse \
    exec dosbox -conf "$peer/dosbox.conf" -c "mount c $work" -c "c:" -c "PALCYC.COM" \
    >"$work/dosbox.log" 2>&1) &
  peer_pid=$!
  peer_start=$(awk '{ print $1 }' /proc/uptime)
  PULSE_SERVER=unix:$work/pulse-olf/native SDL_AUDIODRIVER=pulseaudio \
    "$olf" --until $((key_at + 5)) >/dev/null 2>"$work/olf.log" &
  olf_pid=$!
  olf_start=$(awk '{ print $1 }' /proc/uptime)
  programs=("$olf_pid" "$peer_pid")

  sleep_until "$(awk -v s="$peer_start" -v a="$peer_at" 'BEGIN { print s + a }')"
  alive "$peer_pid" ||
    { echo "latency: the emulator ended early:" >&2; tail -n 5 "$work/dosbox.log" >&2; exit 1; }
  # Text mode's black, held for 30 ms: the loop's colour is black too, but for one refresh in 64.
  probe_into peer_line --window DOSBox --region 0,100,64,16 --colour 000000 --tolerance 2 \
    --share 100 --hold 30

  sleep_until "$(awk -v s="$olf_start" -v a="$key_at" 'BEGIN { print s + a }')"
  alive "$olf_pid" || { echo "latency: olf ended early:" >&2; tail -n 5 "$work/olf.log" >&2; exit 1; }
  # The end picture's frame: its top edge, green (42C642 and 38AA38 in the sharp 960 x 720).
  probe_into olf_line --window OLF --region 300,99,200,2 --colour 40c040 --share 90 \
    --pulse "unix:$work/pulse-olf/native" --keyed "$work/keyed.wav" --unkeyed "$work/unkeyed.wav"

  picture=$(field key_to_picture_ms "$olf_line") sound=$(field key_to_sound_ms "$olf_line")
  apart=$(field sound_minus_picture_ms "$olf_line") peer_picture=$(field key_to_picture_ms "$peer_line")
  printf '%-6s %11s ms %9s ms %11s ms %11s ms %7s %6s (%s)\n' "$round" "$picture" "$sound" "$apart" \
    "$peer_picture" "$(field match "$olf_line")" "$(field polls_per_s "$olf_line")" \
    "$(field polls_per_s "$peer_line")"
  echo "$picture $sound $apart $peer_picture" >>"$results"
  wait "$olf_pid" || true
  stop "$peer_pid"
  wait "$peer_pid" 2>/dev/null || true
  programs=()
done

# Median and worst of each column; for sound - picture the worst is the one furthest from 0.
awk '{ for (c = 1; c <= 4; ++c) v[c, NR] = $c }
  END {
    n = NR
    for (c = 1; c <= 4; ++c) {
      for (i = 1; i <= n; ++i) s[i] = v[c, i]
      for (i = 2; i <= n; ++i)
        for (j = i; j > 1 && s[j - 1] + 0 > s[j] + 0; --j) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
      med[c] = n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
      worst[c] = s[n]
      if (c == 3 && -s[1] > s[n]) worst[c] = s[1]
    }
    printf "%-6s %11.1f ms %9.1f ms %11.1f ms %11.1f ms\n", "median", med[1], med[2], med[3], med[4]
    printf "%-6s %11.1f ms %9.1f ms %11.1f ms %11.1f ms\n", "worst", worst[1], worst[2], worst[3], worst[4]
  }' "$results"
