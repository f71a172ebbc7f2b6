#!/usr/bin/env bash
# The window started with its standard output and error closed (olf >&- 2>&-), as a launcher
# may start it: the first files it opens must not take their places, or the names it says of a
# screenshot (Ctrl+F5) and a sound capture (Ctrl+F6) would go into whatever took them (the
# display connection). The run ends as asked, at --until or on SIGTERM, its files whole.
# Skipped (77) where Xvfb or xdotool is missing.
# Usage: closed_streams_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
source "$(dirname "$0")/lib.sh"
needs Xvfb xdotool xprop od
in_xvfb

# A PNG file to its end: the signature, and the image's end as its last chunk.
whole_png() {
  [[ $(od -An -tx1 -N 8 "$1" | tr -d ' \n') == 89504e470d0a1a0a ]] &&
    [[ $(tail -c 12 "$1" | od -An -tx1 | tr -d ' \n') == 0000000049454e44ae426082 ]]
}
for how in until SIGTERM; do
  mkdir "$how" && cd "$how" || exit 1
  if [[ $how == until ]]; then
    "$olf" --data "$data" --until 4 >&- 2>&- &
  else
    "$olf" --data "$data" >&- 2>&- &
  fi
  pid=$!
  wait_until has_window "$pid" || fail "$how: no window"
  xdotool key --delay 0 --window "$win" ctrl+F5 ctrl+F6
  if ! expect_title "OLF — recording" "$how: the screenshot taken and the capture begun"; then
    kill -KILL "$pid"  # stuck: not waited for again
  elif [[ $how == SIGTERM ]]; then
    wait_until grown olf-0001.wav 44 || fail "$how: the capture does not grow"
    kill -TERM "$pid"
  fi
  finish "$pid"
  want=0
  [[ $how == SIGTERM ]] && want=143
  [[ $rc == "$want" ]] || fail "$how: exit code $rc, not $want"
  whole_png olf-0001.png || fail "$how: olf-0001.png is not a whole PNG ($(size_of olf-0001.png) bytes)"
  whole_wav olf-0001.wav && larger olf-0001.wav 44 ||
    fail "$how: olf-0001.wav is not whole ($(size_of olf-0001.wav) bytes)"
  cd "$dir" || exit 1
done
exit $failed
