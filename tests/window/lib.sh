# Shared by the window's test scripts (sourced). Nothing here waits a fixed time for the program
# to get somewhere: every wait looks for a sign (a window, its title, a file that grows, a line on
# stderr) until it shows, for at most $cap seconds, so that a busy machine is given time.
cap=${OLF_TEST_CAP:-60}
# The window's videos are written by replays of the whole session. Here they take a share of the
# machine as the tests do (a machine busy with other builds leaves no spare time, the lowest
# priority's), and a wait for one allows five times as long (cap=$replay_cap wait_until ...,
# cap=$replay_cap finish ...).
export OLF_VIDEO_PRIORITY=normal
replay_cap=$((cap * 5))

# needs TOOL...: the test is skipped (exit code 77) where one of them is missing.
needs() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
  done
}
# own_display SCREEN [XVFB_ARGS...]: an X server of the script's own (Xvfb) on a display number
# the server picks itself, so that servers started at once (tests side by side, other builds on
# the machine) never take the same one; DISPLAY names it, and it ends with the script.
own_display() {
  local screen=$1
  shift
  x_dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" 3>"$x_dir/display" 2>/dev/null &
  x_server=$!
  trap 'kill "$x_server" 2>/dev/null; rm -rf "$x_dir" ${dir:+"$dir"}' EXIT
  wait_until display_said || { echo "FAIL: Xvfb did not start"; exit 1; }
  export DISPLAY=:$(head -1 "$x_dir/display")
}
# display_said: own_display's server has said its display's number (status 2: it has ended).
display_said() {
  [[ -s $x_dir/display ]] && return 0
  ended "$x_server" && return 2
  return 1
}
# in_xvfb [SCREEN]: the script goes on under an X server of its own (its screen 1024x768x24
# unless said), with SDL's dummy sound device and a UTF-8 locale, in a folder of its own ($dir,
# removed when it ends), where the window's remembered place is kept too.
in_xvfb() {
  needs Xvfb
  dir=$(mktemp -d)
  # The server does not reset when its last client leaves (-noreset): a window opened just as
  # the last one closed would otherwise meet a server that takes no one meanwhile.
  own_display "${1:-1024x768x24}" -noreset
  export SDL_AUDIODRIVER=dummy LC_ALL=C.UTF-8
  cd "$dir" || exit 1
  export XDG_STATE_HOME=$dir/state XDG_CONFIG_HOME=$dir/config
}
failed=0
# start_paused: the program in its window ($olf with $data), paused at its start; sets pid and win.
start_paused() {
  "$olf" --data "$data" >out.txt 2>err.txt &
  pid=$!
  wait_until has_window "$pid" || { echo "FAIL: no window: $(cat err.txt)"; exit 1; }
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool key --window "$win" Pause
  expect_title "OLF — paused at *" "paused"
}
fail() {
  echo "FAIL: $*"
  failed=1
}
# wait_until COMMAND...: runs the command until it succeeds; false if it has not after $cap s,
# or at once when the command says (with status 2) that it never will.
wait_until() {
  local end=$((SECONDS + cap)) status
  while :; do
    "$@"
    status=$?
    ((status == 0)) && return 0
    ((status != 2 && SECONDS <= end)) || return 1
    sleep 0.05
  done
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
# larger FILE BYTES: the file holds more than that many bytes.
larger() { (($(size_of "$1") > $2)); }
# ended PID: the process has ended (it is not there, or is a zombie awaiting its wait).
ended() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  [[ ${stat%% *} == Z ]]
}
# has_window PID: sets win to the program's window, once it has one (status 2: it has ended).
has_window() {
  win=$(xdotool search --pid "$1" 2>/dev/null | head -1)
  [[ -n $win ]] && return 0
  ended "$1" && return 2
  return 1
}
# The looks below at the program ($pid) give up (status 2) once it has ended without the sign.
gone() { [[ -n ${pid:-} ]] && ended "$pid"; }
# grown FILE BYTES: the program's file holds more than that many bytes.
grown() {
  larger "$1" "$2" && return 0
  gone && return 2
  return 1
}
# geometry: the window's "X Y W H" as the X server has it.
geometry() {
  xdotool getwindowgeometry --shell "$win" 2>/dev/null |
    awk -F= '/^X=/ {x = $2} /^Y=/ {y = $2} /^WIDTH=/ {w = $2} /^HEIGHT=/ {h = $2}
             END {print x, y, w, h}'
}
# at "X Y W H": the window is there, that size.
at() { [[ $(geometry) == "$1" ]] && return 0; gone && return 2; return 1; }
title() { xprop -id "$win" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^"]*"\(.*\)"$/\1/p'; }
# titled PATTERN: the title matches it (a shell pattern: "OLF — paused at *").
titled() {
  # shellcheck disable=SC2053
  [[ $(title) == $1 ]] && return 0
  gone && return 2
  return 1
}
# expect_title TITLE WHY: waits for the window's title, as it says it once it has taken a key;
# false if it never does.
expect_title() {
  wait_until titled "$1" && return 0
  fail "title '$(title)', expected '$1' ($2)"
  return 1
}
# finish PID: waits for the program to end (killing it after $cap s) and sets rc to its code.
finish() {
  if ! wait_until ended "$1"; then
    fail "the program did not end within $cap s"
    kill -KILL "$1" 2>/dev/null
  fi
  wait "$1"
  rc=$?
}
u32() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }
# whole_wav FILE: the header's sizes are the file's own.
whole_wav() {
  local size
  size=$(size_of "$1")
  [[ $(od -An -c -N 4 "$1" | tr -d ' ') == RIFF ]] && (($(u32 "$1" 4) == size - 8)) &&
    (($(u32 "$1" 40) == size - 44))
}
# Where refresh n begins, in microseconds, as the program's frame clock places it (70.086 Hz).
frame_start() {
  awk -v n="$1" 'function at(t) { return int(t * 70.086 / 1e6) }
    BEGIN { t = n * 1e6 / 70.086; t = (t == int(t)) ? t : int(t) + 1
            while (at(t) < n) t++; while (t > 0 && at(t - 1) >= n) t--; printf "%d\n", t }'
}
clock_of() {  # microseconds as the title shows them: 0:11.043
  local ms=$(($1 / 1000))
  printf '%d:%02d.%03d' $((ms / 60000)) $((ms / 1000 % 60)) $((ms % 1000))
}
# The paused window ($win of $olf, run with stdout to out.txt in this folder) stepped and seeked
# to a refresh, its screen compared with the headless run's ($olf with $data) there:
# seek_to KEYS N: the keys, then the title at refresh N's time (false if it never says it).
seek_to() {
  # shellcheck disable=SC2086
  xdotool key --window "$win" $1
  expect_title "OLF — paused at $(clock_of "$(frame_start "$2")")" "'$1' to refresh $2"
}
# screenshot_is_headless N WHAT: a screenshot (Ctrl+F5) is the headless run's snapshot at N.
shots=0
screenshot_is_headless() {
  local t shot
  t=$(frame_start "$1")
  shots=$((shots + 1))
  shot=$(printf 'olf-%04d.png' "$shots")
  xdotool key --window "$win" ctrl+F5
  wait_until grown "$shot" 100 || { fail "no screenshot at refresh $1"; return 1; }
  wait_until grep -qx "$shot" out.txt || fail "the screenshot at refresh $1 is not said"
  # (also as a 960 x 720 window shows it: headless-N-960x720.png)
  "$olf" --headless --data "$data" --until "$(awk -v t="$t" 'BEGIN { printf "%.6f", t / 1e6 + 0.01 }')" \
    --snapshot "$(awk -v t="$t" 'BEGIN { printf "%.6f", t / 1e6 }'):headless-$1.png" \
    --snapshot-size 960x720 2>/dev/null
  cmp -s "$shot" "headless-$1.png" || fail "the screen at refresh $1 ($2) is not the headless one"
}
