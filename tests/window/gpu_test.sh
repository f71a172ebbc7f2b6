#!/usr/bin/env bash
# The window's picture read back from a real X server (Xvfb, whose OpenGL is Mesa's llvmpipe):
# the GpuWindow tests of olf_tests, then the program as a user starts it, where --renderer auto
# must choose the processor and --renderer gpu the card. The server does not reset when its last
# client leaves (-noreset): each test opens and closes windows. Skipped (77) where Xvfb is missing.
# Usage: gpu_test.sh OLF_TESTS OLF
set -u
tests=$1 olf=$2
source "$(dirname "$0")/lib.sh"
needs Xvfb
own_display 1600x1200x24 -noreset
export SDL_AUDIODRIVER=dummy
# Under AddressSanitizer the leak check is left out here (the address checks stay): Mesa's
# driver is unloaded at exit before the check runs, and what its own globals held then reads as
# leaked from an unknown module.
[[ -n ${ASAN_OPTIONS:-} ]] && export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
failed=0
OLF_WINDOW_TESTS=1 "$tests" --gtest_filter='GpuWindow.*' || failed=1
# The choice as the program reports it.
for want in "auto:the processor" "cpu:the processor" "gpu:the graphics card (opengl, llvmpipe"; do
  renderer=${want%%:*} said=${want#*:}
  err=$(OLF_REALTIME_REPORT=1 "$olf" --renderer "$renderer" --until 1 2>&1 >/dev/null)
  rc=$?
  [[ $rc == 0 ]] || { echo "FAIL: --renderer $renderer: exit code $rc: $err"; failed=1; }
  grep -qF "olf: the picture scaled by $said" <<<"$err" ||
    { echo "FAIL: --renderer $renderer: not scaled by $said: $err"; failed=1; }
done
exit $failed
