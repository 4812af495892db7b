#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes sample.mp4, the clip zorbit-decode decodes when given no file: 3 s of the ffmpeg
# test pattern, 320x240 at 25 pictures per second, H.264 (with B-frames) in MP4.
set -euo pipefail
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 \
  -c:v libx264 -preset medium -crf 30 -pix_fmt yuv420p -g 25 -bf 2 \
  -map_metadata -1 -fflags +bitexact -movflags +faststart sample.mp4
