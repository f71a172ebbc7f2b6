# Sourced by the page's benchmarks (with root set to the repository): a display of the
# script's own unless DISPLAY is set (an Xvfb, ended with the script), and the browser test's
# node modules, which the benchmarks' scripts share.
if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + $$ % 9))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  own_xvfb=$!
  trap 'kill "$own_xvfb" 2>/dev/null || true' EXIT
  sleep 1
  DISPLAY=$display
  export DISPLAY
fi
[ -d "$root/web/test/node_modules" ] || (cd "$root/web/test" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
