#!/bin/sh
# The processor time of the demo in its window in real time: olf runs for SECONDS (default 60)
# under Xvfb (a display of its own unless DISPLAY is set) and the share of one core it used is
# printed. Where pulseaudio is installed the sound goes to a server of its own on a null sink (as
# a desktop's would), else to SDL's dummy device. With OLF_SDL_CPU_VIDEO=1 the same run is
# measured again while capturing it with --video (the master, .mkv) at 960x720 and at the default
# 1440x1080 (OLF_SDL_CPU_VIDEO_SIZES overrides the sizes), with the frames the file holds. With
# OLF_SDL_CPU_INSPECTOR=1 (and xdotool, pgrep) it is measured again with the inspector (Ctrl+F11) open
# from the moment the window appears. Where olf says its window's own processor time (it does
# once its videos are written after the run, from a replay), that is the share printed, and the
# time the video took to be written after the run's end, with its processor time, beside it.
# Usage: bench/sdl_cpu.sh [path/to/olf] [SECONDS] (or the program in $OLF)
set -eu
olf=${1:-${OLF:-build/olf}}
seconds=${2:-60}
work=$(mktemp -d)
# The window remembers its place in a folder of the run's own, never the user's.
XDG_STATE_HOME=$work/state
export XDG_STATE_HOME
pids=
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  # The servers end before their folder goes: a sound server still closing writes into it.
  for p in $pids; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + $$ % 9))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  pids="$pids $!"
  sleep 1
  DISPLAY=$display
  export DISPLAY
fi
if command -v pulseaudio >/dev/null; then
  mkdir -p "$work/pulse"
  PULSE_RUNTIME_PATH=$work/pulse HOME=$work/pulse pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 --disallow-exit -L "module-null-sink sink_name=null" \
    -L "module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" \
    >"$work/pulse/log" 2>&1 &
  pids="$pids $!"
  sleep 2
  PULSE_SERVER=unix:$work/pulse/native SDL_AUDIODRIVER=pulseaudio
  echo "sound: pulseaudio on a null sink"
else
  SDL_AUDIODRIVER=dummy
  echo "sound: SDL's dummy device (no pulseaudio)"
fi
export PULSE_SERVER SDL_AUDIODRIVER

# One run: what it says of its frames and sound, and its processor time. With inspect=1 the
# inspector is opened as soon as the window is there.
measure() {  # label, then olf's own options
  label=$1
  shift
  report=$work/report
  OLF_REALTIME_REPORT=1 /usr/bin/time -f "%U %S %e" -o "$report.time" \
    "$olf" --until "$seconds" "$@" 2>"$report" >/dev/null &
  run=$!
  if [ "${inspect:-}" = 1 ]; then
    # The window of olf, the child of time.
    win=
    while [ -z "$win" ] && kill -0 "$run" 2>/dev/null; do
      child=$(pgrep -P "$run" | head -1)
      [ -n "$child" ] && win=$(xdotool search --pid "$child" 2>/dev/null | head -1)
      [ -n "$win" ] || sleep 0.05
    done
    if [ -n "$win" ]; then
      xdotool windowfocus --sync "$win" 2>/dev/null || true
      xdotool key --window "$win" ctrl+F11
    fi
  fi
  wait "$run" || true
  echo "$label:"
  grep '^olf: [0-9]* frames' "$report" || true
  grep -i 'sound device\|cannot write\|fell behind\|written,' "$report" || true
  read -r user sys wall <"$report.time"
  own=$(sed -n "s/^olf: the window's processor time: \([0-9.]*\) s user + \([0-9.]*\) s system in \([0-9.]*\) s$/\1 \2 \3/p" "$report")
  if [ -n "$own" ]; then
    # shellcheck disable=SC2086
    set -- $own
    awk -v u="$1" -v s="$2" -v w="$3" -v tu="$user" -v ts="$sys" -v tw="$wall" 'BEGIN {
      printf "cpu: %.2f s user + %.2f s system in %.2f s = %.1f%% of one core\n",
             u, s, w, 100 * (u + s) / w
      if (tw - w > 0.5)
        printf "after the run: %.2f s more, %.2f s of processor time (the videos written)\n",
               tw - w, tu + ts - u - s }'
  else
    awk -v u="$user" -v s="$sys" -v w="$wall" 'BEGIN {
      printf "cpu: %.2f s user + %.2f s system in %.2f s = %.1f%% of one core\n",
             u, s, w, 100 * (u + s) / w }'
  fi
}

measure "window"
if [ "${OLF_SDL_CPU_INSPECTOR:-}" = 1 ]; then
  inspect=1
  measure "window with the inspector open"
  inspect=
fi
if [ "${OLF_SDL_CPU_VIDEO:-}" = 1 ]; then
  for size in ${OLF_SDL_CPU_VIDEO_SIZES:-960x720 1440x1080}; do
    measure "window with --video at $size" --video "$work/run.mkv" --video-size "$size"
    if command -v ffprobe >/dev/null; then
      frames=$(ffprobe -v error -count_packets -select_streams v \
        -show_entries stream=nb_read_packets -of csv=p=0 "$work/run.mkv" 2>/dev/null || echo 0)
      echo "video: $frames frames ($(stat -c %s "$work/run.mkv") bytes)"
    fi
    rm -f "$work/run.mkv"
  done
fi
