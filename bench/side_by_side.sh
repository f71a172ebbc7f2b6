#!/usr/bin/env bash
# olf in its window against a general PC emulator running a trivial 70 Hz palette loop, side by
# side: both at the same time under one X display (Xvfb unless DISPLAY is set), each with a
# PulseAudio server of its own on a null sink, so that each side's sound-server time is its own.
# For every round it prints the processor time of each program and of its sound server as a
# share of one core, over the countdown (olf's seconds 1..11) and over SECONDS of the frame loop
# (from olf's second 31 on), and the ratio olf / emulator with the sound servers included.
#
# Usage: bench/side_by_side.sh [path/to/olf] [ROUNDS] [SECONDS]   (defaults: build/olf 3 60)
# Needs Debian's dosbox, pulseaudio and xvfb; the peer program and its settings are in
# ../shared/peer (or PEER_DIR).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
olf=${1:-${OLF:-$root/build/olf}}
rounds=${2:-3}
seconds=${3:-60}
peer=${PEER_DIR:-$root/../shared/peer}
for tool in dosbox pulseaudio Xvfb; do
  command -v "$tool" >/dev/null || { echo "side_by_side: $tool is missing (apt-get install dosbox pulseaudio xvfb)" >&2; exit 1; }
done
[ -f "$peer/PALCYC.COM" ] || { echo "side_by_side: no PALCYC.COM in $peer (set PEER_DIR)" >&2; exit 1; }

work=$(mktemp -d)
# The window remembers its place in a folder of the run's own, never the user's.
XDG_STATE_HOME=$work/state
export XDG_STATE_HOME
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # A display number nobody else holds: Xvfb picks it and writes it to the pipe.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "side_by_side: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(head -n1 "$work/display")
fi

# One sound server for each side.
start_pulse() {  # name -> prints the server's pid
  local dir=$work/pulse-$1
  mkdir -p "$dir"
  PULSE_RUNTIME_PATH=$dir HOME=$dir pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --disallow-exit -L "module-null-sink sink_name=null" \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" >"$dir/log" 2>&1 &
  echo $!
}
pulse_olf=$(start_pulse olf)
pulse_peer=$(start_pulse peer)
pids+=("$pulse_olf" "$pulse_peer")
sleep 2

hz=$(getconf CLK_TCK)
ticks() {  # pid -> user + system clock ticks of all its threads, 0 once it is gone
  awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
share() {  # ticks_before ticks_after seconds -> percent of one core
  awk -v a="$1" -v b="$2" -v s="$3" -v hz="$hz" 'BEGIN { printf "%.1f", 100 * (b - a) / hz / s }'
}
sleep_until() {  # monotonic seconds since the start mark
  local now
  now=$(awk '{ print $1 }' /proc/uptime)
  awk -v n="$now" -v t="$1" 'BEGIN { d = t - n; if (d > 0) system("sleep " d) }'
}

printf '%-6s %-10s %8s %8s %8s %8s %7s\n' round phase olf "olf-snd" peer "peer-snd" ratio
for round in $(seq 1 "$rounds"); do
  cp "$peer/PALCYC.COM" "$work/"
  # The emulator gets three tries to start (a display that resets when its last client leaves
  # refuses connections for a moment: ours does not, but DISPLAY may be another).
  for try in 1 2 3; do
    (cd "$work" && HOME=$work PULSE_SERVER=unix:$work/pulse-peer/native SDL_AUDIODRIVER=pulse \
      exec dosbox -conf "$peer/dosbox.conf" -c "mount c $work" -c "c:" -c "PALCYC.COM" \
      >"$work/dosbox.log" 2>&1) &
    dosbox_pid=$!
    sleep 3
    kill -0 "$dosbox_pid" 2>/dev/null && break
  done
  pids+=("$dosbox_pid")
  start=$(awk '{ print $1 }' /proc/uptime)
  PULSE_SERVER=unix:$work/pulse-olf/native SDL_AUDIODRIVER=pulseaudio \
    "$olf" --until $((31 + seconds + 1)) >/dev/null 2>"$work/olf.log" &
  olf_pid=$!
  pids+=("$olf_pid")
  for phase in countdown frameloop; do
    if [ "$phase" = countdown ]; then from=1 length=10; else from=31 length=$seconds; fi
    sleep_until "$(awk -v s="$start" -v f="$from" 'BEGIN { print s + f }')"
    o0=$(ticks "$olf_pid") d0=$(ticks "$dosbox_pid") po0=$(ticks "$pulse_olf") pp0=$(ticks "$pulse_peer")
    sleep "$length"
    o1=$(ticks "$olf_pid") d1=$(ticks "$dosbox_pid") po1=$(ticks "$pulse_olf") pp1=$(ticks "$pulse_peer")
    o=$(share "$o0" "$o1" "$length") d=$(share "$d0" "$d1" "$length")
    po=$(share "$po0" "$po1" "$length") pp=$(share "$pp0" "$pp1" "$length")
    ratio=$(awk -v a="$o" -v b="$po" -v c="$d" -v e="$pp" 'BEGIN { if (c + e > 0) printf "%.2f", (a + b) / (c + e); else print "-" }')
    printf '%-6s %-10s %7s%% %7s%% %7s%% %7s%% %7s\n' "$round" "$phase" "$o" "$po" "$d" "$pp" "$ratio"
  done
  wait "$olf_pid" || true
  kill -0 "$dosbox_pid" 2>/dev/null || { echo "side_by_side: the emulator ended early:" >&2; tail -n 5 "$work/dosbox.log" >&2; }
  kill "$dosbox_pid" 2>/dev/null || true
  wait "$dosbox_pid" 2>/dev/null || true
done
