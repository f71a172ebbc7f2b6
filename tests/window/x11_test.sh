#!/usr/bin/env bash
# The XWindowKeys tests of olf_tests, under an X server of their own (Xvfb): the window's keys
# as the server delivers them. Skipped (77) where Xvfb is missing.
# Usage: x11_test.sh OLF_TESTS
set -u
tests=$1
command -v xvfb-run >/dev/null || { echo "no xvfb-run: skipped"; exit 77; }
if [[ -z ${OLF_IN_XVFB:-} ]]; then
  OLF_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$0" "$@"
fi
# A UTF-8 locale, as a desktop has: Xlib then looks keys up in UTF-8 unless told otherwise.
export SDL_AUDIODRIVER=dummy LC_ALL=C.UTF-8
OLF_WINDOW_TESTS=1 exec "$tests" --gtest_filter='XWindowKeys.*'
