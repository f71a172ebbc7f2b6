#!/bin/sh
# The web page against the native window, a minute of the frame loop in the same run: processor
# time of chromium's renderer, its other processes and the page's own thread, of the native olf
# in its window (under Xvfb, a display of its own unless DISPLAY is set), and the page's frames
# dropped per minute. Usage: bench/web_cpu.sh [SITE] [NATIVE_BUILD] [SECONDS]
# (defaults build-web/site, build, 60; scripts/web builds the site).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
site=${1:-$root/build-web/site}
native=${2:-$(dirname "${OLF:-$root/build/olf}")}
seconds=${3:-60}
if [ ! -f "$site/olf.wasm" ] || ! command -v chromium >/dev/null || ! command -v npm >/dev/null; then
  echo "web_cpu: skipped: it needs the page built (scripts/web), chromium and npm"
  exit 0
fi
. "$root/bench/web_setup.sh"
node "$root/web/test/cpu.mjs" "$site" "$native" "$seconds"
