#!/bin/sh
# How fast a headless run is captured to video, as a multiple of real time: the whole run (the
# countdown, the intro, the frame loop until Esc at 50 s, the end picture until a key at 55 s)
# for each kind and frame size, with the frames a second it made and the file's size.
# Usage: bench/video_speed.sh [path/to/olf] (or the program in $OLF); OLF_VIDEO_BENCH_SIZES
# overrides the sizes ("960x720 1440x1080").
set -eu
olf=${1:-${OLF:-build/olf}}
sizes=${OLF_VIDEO_BENCH_SIZES:-"960x720 1440x1080"}
run_s=55
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo "video capture of a ${run_s} s run on $(nproc) cores ($(uptime | sed 's/.*load average: /load /'))"
for kind in mkv mp4; do
  for size in $sizes; do
    file="$dir/run.$kind"
    if ! /usr/bin/time -f "%e %U %S" -o "$dir/time" "$olf" --headless --keys 50:Esc,55:x \
        --video "$file" --video-size "$size" >/dev/null 2>"$dir/err"; then
      echo "$kind $size: failed: $(cat "$dir/err")"
      continue
    fi
    read -r wall user sys < "$dir/time"
    frames=$(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets \
      -of default=nw=1:nk=1 "$file" 2>/dev/null || echo 0)
    bytes=$(stat -c %s "$file")
    awk -v k="$kind" -v s="$size" -v w="$wall" -v u="$user" -v y="$sys" -v r="$run_s" \
        -v f="$frames" -v b="$bytes" 'BEGIN {
      printf "%s %-9s %6.2f s = %5.1fx real time, %5.0f frames/s, %.1f cores busy, %6.1f MB\n",
             k, s, w, r / w, f / w, (u + y) / w, b / 1e6 }'
  done
done
