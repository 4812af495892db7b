# SPDX-License-Identifier: BSD-2-Clause
"""Times zorbit-decode against the ffmpeg command (and GStreamer) as whole processes on one core.

    bench/run --command [--rounds N] [--only CLIP]      (builds, makes the corpus, runs this)
    python3 bench/command_bench.py ZORBIT_DECODE CORPUS [--rounds N] [--cpu N] [--only CLIP]

Each pair runs in interleaved rounds (A B A B ...) after a warm-up of each; a row gives the
median of the pairwise speed ratios (the other command's wall time over ours), so that a
machine whose speed drifts still compares like with like. The peak memory is the largest
resident set of each command's runs. Before a pair is timed, the two Y4M outputs are compared
byte for byte: a row whose outputs differ says so (and the exit status is 1). The time to the
first picture is taken from the start of each command until its first whole picture has come
through a pipe.
"""
import argparse
import atexit
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# clip, what it is, the goal of zorbit-decode's speed over ffmpeg's
CLIPS = [
    ("cmd_h264_1080p.mp4", "H.264 High 1080p", 1.0),
    ("cmd_hevc_1080p.mp4", "HEVC Main 1080p", 1.0),
    ("cmd_mpeg2_1080p.mpg", "MPEG-2 1080p", 1.0),
    ("cmd_mpeg4_1080p.mp4", "MPEG-4 Visual 1080p", 1.0),
    ("cmd_vp8_1080p.webm", "VP8 1080p", 1.0),
    ("cmd_vp9_1080p.webm", "VP9 1080p", 1.0),
    ("cmd_av1_1080p.mp4", "AV1 1080p", 1.0),
    ("cmd_mjpeg422_1080p.avi", "MJPEG 4:2:2 1080p", 1.4),
    ("cmd_hevc_main10_1080p.mp4", "HEVC Main 10 1080p", 1.05),
    ("cmd_hevc_main10_2160p.mp4", "HEVC Main 10 2160p", 1.05),
]
# Time to the first picture is a goal on these.
FIRST_PICTURE_CLIPS = ["cmd_h264_1080p.mp4", "cmd_hevc_main10_2160p.mp4"]

# GStreamer's pipeline per container, with libav's decoder on one thread.
GST_DEMUX = {".mp4": "qtdemux", ".webm": "matroskademux", ".avi": "avidemux",
             ".mpg": "mpegpsdemux"}
ONE_THREAD = " max-threads=1"
GST_DECODER = {"H.264": ("h264parse", "avdec_h264" + ONE_THREAD),
               "HEVC": ("h265parse", "avdec_h265" + ONE_THREAD),
               "MPEG-2": ("mpegvideoparse", "avdec_mpeg2video" + ONE_THREAD),
               "MPEG-4": ("mpeg4videoparse", "avdec_mpeg4" + ONE_THREAD),
               "VP8": (None, "avdec_vp8" + ONE_THREAD), "VP9": (None, "avdec_vp9" + ONE_THREAD),
               "MJPEG": ("jpegparse", "avdec_mjpeg")}  # one thread, and no such property


def run_once(command):
    """Runs a command to its end; returns (wall seconds, peak resident kB, exit status)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_maxrss, process.returncode


def first_picture_seconds(command, frame_bytes):
    """Seconds from the start of a command writing Y4M to a pipe to its first whole picture."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    wanted = None
    got = b""
    while True:
        chunk = process.stdout.read1(1 << 20)
        if not chunk:
            seconds = None
            break
        got += chunk
        if wanted is None and b"\n" in got:
            wanted = got.index(b"\n") + 1 + len(b"FRAME\n") + frame_bytes
        if wanted is not None and len(got) >= wanted:
            seconds = time.perf_counter() - start
            break
    process.kill()
    process.stdout.close()
    process.wait()
    return seconds


def pin(cpu, command):
    return ["taskset", "-c", str(cpu)] + command


def remove(paths):
    for path in paths:
        if os.path.exists(path):
            os.remove(path)


def pair(a, b, rounds, outputs=()):
    """Interleaved runs of two commands; returns the medians and the ratios b/a. The outputs
    are removed before every run, so that each command writes a new file, as the other does."""
    def run(command):
        remove(outputs)
        return run_once(command)
    run(a)
    run(b)
    walls_a, walls_b, peak_a, peak_b, ratios = [], [], 0, 0, []
    for _ in range(rounds):
        wa, ma, _ = run(a)
        wb, mb, _ = run(b)
        walls_a.append(wa)
        walls_b.append(wb)
        peak_a, peak_b = max(peak_a, ma), max(peak_b, mb)
        ratios.append(wb / wa)
    return {"a": statistics.median(walls_a), "b": statistics.median(walls_b),
            "ratio": statistics.median(ratios), "low": min(ratios), "high": max(ratios),
            "peak_a": peak_a, "peak_b": peak_b}


def same_file(first, second):
    if os.path.getsize(first) != os.path.getsize(second):
        return False
    with open(first, "rb") as one, open(second, "rb") as other:
        while True:
            x, y = one.read(1 << 20), other.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def picture_bytes(path):
    probe = subprocess.run(["ffprobe", "-v", "quiet", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", path],
                           capture_output=True, text=True, check=True)
    width, height = (int(x) for x in probe.stdout.split()[0].split(",")[:2])
    return width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)


def gst_command(clip, label, output):
    if shutil.which("gst-launch-1.0") is None:
        return None
    family = label.split()[0]
    if family not in GST_DECODER or os.path.splitext(clip)[1] not in GST_DEMUX:
        return None
    parser, decoder = GST_DECODER[family]
    chain = [GST_DEMUX[os.path.splitext(clip)[1]]]
    chain += [parser] if parser else []
    chain += [decoder, "videoconvert n-threads=1",
              "video/x-raw,format=I420", output]
    return "gst-launch-1.0 -q filesrc location=" + clip + " ! " + " ! ".join(chain)


def gst_works():
    if shutil.which("gst-inspect-1.0") is None:
        return False
    for element in ("avdec_h264", "videoconvert"):
        if subprocess.run(["gst-inspect-1.0", "--exists", element]).returncode != 0:
            return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zorbit_decode")
    parser.add_argument("corpus")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=2)
    parser.add_argument("--only")
    parser.add_argument("--work", default="/dev/shm" if os.path.isdir("/dev/shm") else None,
                        help="where the Y4M outputs go (default /dev/shm)")
    args = parser.parse_args()
    ffmpeg = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-filter_threads", "1"]
    version = subprocess.run(["ffmpeg", "-version"], capture_output=True,
                             text=True).stdout.splitlines()[0]
    print(f"Y4M outputs in {args.work or tempfile.gettempdir()}; "
          "zorbit-decode against `ffmpeg -threads 1 -filter_threads 1 -i FILE -pix_fmt yuv420p`"
          f" ({' '.join(version.split()[:3])}), one core (taskset -c {args.cpu}),"
          f" {args.rounds} interleaved rounds, medians; speed = ffmpeg's wall time / ours.")
    gst = gst_works()
    if not gst:
        print("GStreamer with gstreamer1.0-libav not found: its column is left out.")
    print()
    print("| stream | goal | -o /dev/null vs -f null | -o file.y4m vs -f yuv4mpegpipe "
          "| same Y4M bytes | peak memory, ours / ffmpeg's (MB)"
          + (" | GStreamer avdec + videoconvert, speed over it" if gst else "") + " |")
    print("|---|---|---|---|---|---" + ("|---" if gst else "") + "|")
    # Memory, not the disk: what is timed is the commands' work, not the disk's writeback.
    work = tempfile.mkdtemp(prefix="command_bench.", dir=args.work)
    # Gigabytes in memory: gone however the run ends (SIGTERM from a time bound too).
    atexit.register(shutil.rmtree, work, True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    ours_y4m, theirs_y4m = os.path.join(work, "ours.y4m"), os.path.join(work, "theirs.y4m")
    failed = False
    for clip, label, goal in CLIPS:
        if args.only and clip != args.only:
            continue
        path = os.path.join(args.corpus, clip)
        if not os.path.exists(path):
            print(f"| {label} | missing: {path} |")
            continue
        print(f"{clip}...", file=sys.stderr)
        ours_null = pin(args.cpu, [args.zorbit_decode, "--quiet", path, "-o", "/dev/null"])
        theirs_null = pin(args.cpu, ffmpeg + ["-i", path, "-pix_fmt", "yuv420p", "-f", "null",
                                              "-"])
        ours_file = pin(args.cpu, [args.zorbit_decode, "--quiet", "-y", path, "-o", ours_y4m])
        theirs_file = pin(args.cpu, ffmpeg + ["-i", path, "-pix_fmt", "yuv420p",
                                              "-f", "yuv4mpegpipe", theirs_y4m])
        remove((ours_y4m, theirs_y4m))
        run_once(ours_file)
        run_once(theirs_file)
        same = same_file(ours_y4m, theirs_y4m)
        remove((ours_y4m, theirs_y4m))
        failed |= not same
        null = pair(ours_null, theirs_null, args.rounds)
        y4m = pair(ours_file, theirs_file, args.rounds, (ours_y4m, theirs_y4m))
        peak = max(null["peak_a"], y4m["peak_a"]) / 1024
        peak_theirs = max(null["peak_b"], y4m["peak_b"]) / 1024
        row = (f"| {label} | {goal:.2f} | {null['ratio']:.2f} ({null['a']:.2f} s vs "
               f"{null['b']:.2f} s) | {y4m['ratio']:.2f} ({y4m['a']:.2f} s vs {y4m['b']:.2f} s) "
               f"| {'yes' if same else 'NO'} | {peak:.0f} / {peak_theirs:.0f}")
        if gst:
            command = gst_command(path, label, "fakesink")
            if command and run_once(pin(args.cpu, command.split()))[2] != 0:
                command = None  # an element missing, or a file it cannot read
            if command:
                result = pair(ours_null, pin(args.cpu, command.split()), args.rounds)
                row += f" | {result['ratio']:.2f} ({result['b']:.2f} s)"
            else:
                row += " | -"
        print(row + " |", flush=True)
    remove((ours_y4m, theirs_y4m))

    print()
    print("Time to the first picture, Y4M to a pipe, medians (s):")
    print()
    print("| stream | zorbit-decode | ffmpeg | ffmpeg's / ours |")
    print("|---|---|---|---|")
    for clip in FIRST_PICTURE_CLIPS:
        if args.only and clip != args.only:
            continue
        path = os.path.join(args.corpus, clip)
        if not os.path.exists(path):
            continue
        frame = picture_bytes(path)
        ours = pin(args.cpu, [args.zorbit_decode, "--quiet", path, "-o", "-"])
        theirs = pin(args.cpu, ffmpeg + ["-i", path, "-pix_fmt", "yuv420p",
                                         "-f", "yuv4mpegpipe", "-"])
        first_picture_seconds(ours, frame)
        first_picture_seconds(theirs, frame)
        a, b = [], []
        for _ in range(args.rounds):
            a.append(first_picture_seconds(ours, frame))
            b.append(first_picture_seconds(theirs, frame))
        ma, mb = statistics.median(a), statistics.median(b)
        label = next(label for name, label, _ in CLIPS if name == clip)
        print(f"| {label} | {ma:.3f} | {mb:.3f} | {mb / ma:.2f} |", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
