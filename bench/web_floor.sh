#!/bin/sh
# What headless chromium with software compositing costs by itself for what the web page asks of
# it (a canvas of its size drawn at every animation frame, a sound output), with no program:
# the floor under bench/web_cpu.sh's renderer and GPU process figures.
# Usage: bench/web_floor.sh [SECONDS] [WIDTH HEIGHT ROWS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v chromium >/dev/null || ! command -v npm >/dev/null; then
  echo "web_floor: skipped: it needs chromium and npm"
  exit 0
fi
. "$root/bench/web_setup.sh"
node "$root/web/test/floor.mjs" "$@"
