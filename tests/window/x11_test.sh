#!/usr/bin/env bash
# The XWindowKeys tests of olf_tests, under an X server of their own (Xvfb): the window's keys
# as the server delivers them. Skipped (77) where Xvfb is missing.
# Usage: x11_test.sh OLF_TESTS
set -u
tests=$1
source "$(dirname "$0")/lib.sh"
needs Xvfb
own_display 1024x768x24 -noreset
# A UTF-8 locale, as a desktop has: Xlib then looks keys up in UTF-8 unless told otherwise.
export SDL_AUDIODRIVER=dummy LC_ALL=C.UTF-8
OLF_WINDOW_TESTS=1 "$tests" --gtest_filter='XWindowKeys.*'
