#!/bin/sh
# The processor time of the demo in its window in real time: olf runs for SECONDS (default 60)
# under Xvfb (a display of its own unless DISPLAY is set) and the share of one core it used is
# printed. Usage: bench/sdl_cpu.sh [path/to/olf] [SECONDS] (or the program in $OLF)
set -eu
olf=${1:-${OLF:-build/olf}}
seconds=${2:-60}
xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + $$ % 9))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  sleep 1
  DISPLAY=$display
  export DISPLAY
fi
report=$(mktemp)
OLF_REALTIME_REPORT=1 /usr/bin/time -f "%U %S %e" -o "$report.time" \
  "$olf" --until "$seconds" 2>"$report" >/dev/null || true
grep '^olf: [0-9]* frames' "$report" || true
grep -i 'sound device' "$report" || true
read -r user sys wall < "$report.time"
awk -v u="$user" -v s="$sys" -v w="$wall" \
  'BEGIN { printf "cpu: %.2f s user + %.2f s system in %.2f s = %.1f%% of one core\n", u, s, w, 100 * (u + s) / w }'
rm -f "$report" "$report.time"
