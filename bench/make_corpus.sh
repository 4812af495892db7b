#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes the benchmark clips with the ffmpeg command, each only when it is missing.
set -euo pipefail
out=${1:-$(dirname "$0")/corpus}
mkdir -p "$out"
export SVT_LOG=1  # SVT-AV1 prints its whole configuration otherwise

# Moving, detailed pictures with some noise, so that every codec spends real bits.
source_of() {  # size rate seconds
    echo "testsrc2=size=$1:rate=$2,noise=alls=3:allf=t"
}

make() {  # name size seconds ffmpeg-output-options...
    local name=$1 size=$2 seconds=$3
    shift 3
    [[ -s $out/$name ]] && return
    echo "making $name" >&2
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "$(source_of "$size" 25)" -t "$seconds" \
        "$@" "$out/$name.tmp.${name##*.}"
    mv "$out/$name.tmp.${name##*.}" "$out/$name"
}

make h264_high_1080p.mp4 1920x1080 2 -c:v libx264 -profile:v high -preset fast -bf 3 \
    -g 50 -b:v 8M -pix_fmt yuv420p
make h264_main_720p.mp4 1280x720 4 -c:v libx264 -profile:v main -preset fast -bf 0 \
    -g 50 -b:v 4M -pix_fmt yuv420p
make mpeg4_720p.mp4 1280x720 4 -c:v mpeg4 -bf 2 -g 50 -b:v 4M -pix_fmt yuv420p
make mpeg2_1080p.m2v 1920x1080 3 -c:v mpeg2video -bf 2 -g 15 -b:v 12M -pix_fmt yuv420p
make mjpeg420_720p.avi 1280x720 2 -c:v mjpeg -q:v 3 -pix_fmt yuvj420p
make mjpeg422_720p.avi 1280x720 2 -c:v mjpeg -q:v 3 -pix_fmt yuvj422p
make mjpeg422_1080p.avi 1920x1080 2 -c:v mjpeg -q:v 3 -pix_fmt yuvj422p
make huffyuv422_480p.avi 640x480 3 -c:v huffyuv -pix_fmt yuv422p
make huffyuv422_1080p.avi 1920x1080 1 -c:v huffyuv -pix_fmt yuv422p
make huffyuvrgb_480p.avi 640x480 3 -c:v huffyuv -pix_fmt rgb24
make huffyuvrgb_1080p.avi 1920x1080 1 -c:v huffyuv -pix_fmt rgb24
make magicyuvrgb_1080p.avi 1920x1080 1 -c:v magicyuv -pix_fmt gbrp
make ffv1rgb_1080p.avi 1920x1080 1 -c:v ffv1 -pix_fmt bgr0
make ffv1_480p.avi 640x480 3 -c:v ffv1 -pix_fmt yuv420p
make hevc_main_1080p.mp4 1920x1080 2 -c:v libx265 -preset fast -b:v 6M -pix_fmt yuv420p \
    -tag:v hvc1 -x265-params log-level=error:bframes=3:keyint=50
make hevc_main10_1080p.mp4 1920x1080 2 -c:v libx265 -preset fast -b:v 6M -pix_fmt yuv420p10le \
    -tag:v hvc1 -x265-params log-level=error:bframes=3:keyint=50
make hevc_main10_2160p.mp4 3840x2160 1 -c:v libx265 -preset ultrafast -b:v 12M \
    -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error:bframes=3:keyint=25
make av1_10bit_1080p.mp4 1920x1080 2 -c:v libsvtav1 -preset 10 -b:v 4M -g 50 -pix_fmt yuv420p10le
make vp9_profile2_1080p.webm 1920x1080 2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 6M \
    -g 50 -profile:v 2 -pix_fmt yuv420p10le
make prores422hq_1080p.mov 1920x1080 1 -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le
make dnxhr_hqx_1080p.mov 1920x1080 1 -c:v dnxhd -profile:v dnxhr_hqx -pix_fmt yuv422p10le
make prores4444_1080p.mov 1920x1080 1 -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le
make magicyuv444_1080p.avi 1920x1080 1 -c:v magicyuv -pix_fmt yuv444p
make h264_444_1080p.mp4 1920x1080 2 -c:v libx264 -profile:v high444 -preset fast -bf 3 \
    -g 50 -b:v 8M -pix_fmt yuv444p
# DV has a fixed size and rate: NTSC is 720x480 at 30000/1001.
if [[ ! -s $out/dv_ntsc_480p.mov ]]; then
    echo "making dv_ntsc_480p.mov" >&2
    ffmpeg -nostdin -loglevel error -y -f lavfi \
        -i "testsrc2=size=720x480:rate=30000/1001,noise=alls=3:allf=t" -t 4 -c:v dvvideo \
        -pix_fmt yuv411p "$out/dv_ntsc.tmp.mov"
    mv "$out/dv_ntsc.tmp.mov" "$out/dv_ntsc_480p.mov"
fi
make av1_1080p.mp4 1920x1080 2 -c:v libsvtav1 -preset 10 -b:v 4M -g 50 -pix_fmt yuv420p
make vp9_1080p.webm 1920x1080 2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 6M -g 50 \
    -pix_fmt yuv420p
# The whole-command benchmark: 1080p clips of 10 s (250 pictures), so that the start of a
# process weighs little, one per codec by reference, and the formats with goals of their own.
make cmd_h264_1080p.mp4 1920x1080 10 -c:v libx264 -profile:v high -preset fast -bf 3 -g 50 \
    -b:v 8M -pix_fmt yuv420p
make cmd_hevc_1080p.mp4 1920x1080 10 -c:v libx265 -preset fast -b:v 6M -pix_fmt yuv420p \
    -tag:v hvc1 -x265-params log-level=error:bframes=3:keyint=50
make cmd_mpeg2_1080p.mpg 1920x1080 10 -c:v mpeg2video -bf 2 -g 15 -b:v 12M -pix_fmt yuv420p
make cmd_mpeg4_1080p.mp4 1920x1080 10 -c:v mpeg4 -bf 2 -g 50 -b:v 8M -pix_fmt yuv420p
make cmd_vp8_1080p.webm 1920x1080 10 -c:v libvpx -deadline realtime -cpu-used 8 -b:v 6M -g 50 \
    -pix_fmt yuv420p
make cmd_vp9_1080p.webm 1920x1080 10 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 6M \
    -g 50 -pix_fmt yuv420p
make cmd_av1_1080p.mp4 1920x1080 10 -c:v libsvtav1 -preset 10 -b:v 4M -g 50 -pix_fmt yuv420p
make cmd_mjpeg422_1080p.avi 1920x1080 4 -c:v mjpeg -q:v 3 -pix_fmt yuvj422p
make cmd_hevc_main10_1080p.mp4 1920x1080 10 -c:v libx265 -preset fast -b:v 6M \
    -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error:bframes=3:keyint=50
make cmd_hevc_main10_2160p.mp4 3840x2160 4 -c:v libx265 -preset ultrafast -b:v 16M \
    -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error:bframes=3:keyint=25
# The start-code scan reads a raw Annex B stream, its SPS taken out so that the SPS search
# reads all of it.
if [[ ! -s $out/h264_high_1080p_no_sps.h264 ]]; then
    ffmpeg -nostdin -loglevel error -y -i "$out/h264_high_1080p.mp4" -c copy \
        -bsf:v h264_mp4toannexb,filter_units=remove_types=7 "$out/h264_no_sps.tmp.h264"
    mv "$out/h264_no_sps.tmp.h264" "$out/h264_high_1080p_no_sps.h264"
fi
