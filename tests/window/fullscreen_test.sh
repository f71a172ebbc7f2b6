#!/usr/bin/env bash
# Fullscreen on an X server with no window manager (one used for recording, a kiosk): the window
# covers the screen and the picture is laid out 4:3 in it, letterboxed, every pixel of it as the
# screenshot has it; back as a window, it is where it was and the picture fills it again, the
# same after the window was resized meanwhile. Skipped (77) where Xvfb, xdotool or ffmpeg (to
# read the screen back) is missing.
# Usage: fullscreen_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
source "$(dirname "$0")/lib.sh"
needs Xvfb xdotool ffmpeg
in_xvfb 1280x1024x24

# grab X Y W H FILE: the screen's pixels there, as the X server has them (RGB bytes).
grab() {
  ffmpeg -v error -f x11grab -draw_mouse 0 -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 \
    -vf "crop=$3:$4:$1:$2" -f rawvideo -pix_fmt rgb24 -y "$5" 2>/dev/null
}
# shows X Y W H PICTURE: the screen holds the picture (a PNG) there, pixel for pixel.
shows() {
  grab "$1" "$2" "$3" "$4" screen.rgb &&
    ffmpeg -v error -i "$5" -f rawvideo -pix_fmt rgb24 -y picture.rgb 2>/dev/null &&
    cmp -s screen.rgb picture.rgb && return 0
  gone && return 2
  return 1
}
# black X Y W H: nothing but black there.
black() { grab "$@" bar.rgb && [[ -s bar.rgb && -z $(tr -d '\0' <bar.rgb | head -c 1) ]]; }
# screenshot N: the picture as the window shows it (Shift+Ctrl+F5), olf-000N.png.
screenshot() {
  local shot
  shot=$(printf 'olf-%04d.png' "$1")
  xdotool key --window "$win" shift+ctrl+F5
  wait_until grep -qx "$shot" out.txt || fail "no screenshot $shot: $(cat err.txt)"
}
# is_shown WHAT X Y W H N: the window shows screenshot N there.
is_shown() {
  wait_until shows "$2" "$3" "$4" "$5" "$(printf 'olf-%04d.png' "$6")" ||
    fail "$1: the screen at $4x$5+$2+$3 is not the picture the window shows"
}

"$olf" --data "$data" --fullscreen >out.txt 2>err.txt &
pid=$!
wait_until has_window "$pid" || { echo "FAIL: no window: $(cat err.txt)"; exit 1; }
xdotool key --window "$win" Pause
expect_title "OLF — paused at *" "paused"
wait_until at "0 0 1280 1024" || fail "fullscreen: the window does not cover the screen: $(geometry)"
screenshot 1
is_shown "fullscreen" 0 32 1280 960 1
black 0 0 1280 32 && black 0 992 1280 32 || fail "fullscreen: the bars above and below are not black"

xdotool key --window "$win" alt+Return
wait_until at "160 152 960 720" || fail "back: the window is not where it was: $(geometry)"
screenshot 2
is_shown "back as a window" 160 152 960 720 2

xdotool windowsize "$win" 800 600
wait_until at "160 152 800 600" || fail "the window was not resized: $(geometry)"
xdotool key --window "$win" alt+Return
wait_until at "0 0 1280 1024" || fail "fullscreen again: $(geometry)"
is_shown "fullscreen again" 0 32 1280 960 1
xdotool key --window "$win" alt+Return
wait_until at "160 152 800 600" || fail "back again: the window is not as it was: $(geometry)"
screenshot 3
is_shown "back again, at its own size" 160 152 800 600 3

kill -TERM "$pid"
finish "$pid"
exit $failed
