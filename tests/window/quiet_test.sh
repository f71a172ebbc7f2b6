#!/usr/bin/env bash
# Where no sound device is found, olf says so in one line of its own: the sound libraries'
# complaints on the way (ALSA's, a line for each device tried) stay off stderr unless
# OLF_SOUND_DEBUG asks for them. Skipped (77) where Xvfb is missing.
# Usage: quiet_test.sh OLF DATA_DIR
set -u
olf=$1 data=$2
source "$(dirname "$0")/lib.sh"
needs Xvfb
in_xvfb

# ALSA's own device, where this machine may have no card at all.
SDL_AUDIODRIVER=alsa "$olf" --data "$data" --until 0.3 2>err.txt || fail "exit code $?: $(cat err.txt)"
others=$(grep -v '^olf: ' err.txt)
[[ -z $others ]] || fail "lines not of olf's own on stderr: $others"
grep -q '^olf: stopped at 0.300 s' err.txt || fail "the run did not end as asked: $(cat err.txt)"
if grep -q '^olf: no sound device' err.txt; then
  # Asked for, the libraries' words are there.
  OLF_SOUND_DEBUG=1 SDL_AUDIODRIVER=alsa "$olf" --data "$data" --until 0.3 2>debug.txt
  (($(grep -vc '^olf: ' debug.txt) > 0)) || echo "note: the sound library said nothing of its own"
fi
exit $failed
