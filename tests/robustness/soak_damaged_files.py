#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Soaks zorbit-decode with damaged copies of every fixture clip and lists what went wrong.

A tool, not a test of the suite: it takes minutes and its verdicts need a human look. Each
clip in tests/fixtures/streams/ is copied, in a temporary folder, truncated (in the header,
in the index, mid-sample), bit-flipped and zero-filled at seeded offsets, with its box, chunk,
element or frame sizes made zero or huge, and doubled; an empty file, a folder and a missing
name come once. Every copy goes through the command, under a time-out, with --verify and --md5,
with -o .y4m and with -o .yuv. A run is a finding when it ends by a signal or a sanitizer
report, hangs, exits with another status than 0, 1 or 3, leaves a temporary output behind,
fails without exactly one error line, differs from libavcodec (status 3, to be triaged), or,
where the damage is local, gives fewer than half the intact clip's pictures and fewer than the
ffmpeg command decodes of the same copy.

Usage (build-sanitize/ first: scripts/test.sh --sanitize):
  taskset -c CORES python3 tests/robustness/soak_damaged_files.py [--seeds N] [--clips GLOB]
      [--build DIR] [--keep DIR] [--jobs N]
The default (1 seed: some 1500 copies, 4600 runs) takes about 2 minutes on three cores; the
same seeds give the same copies. Exit status 1 when anything was found.
"""
import argparse
import concurrent.futures
import os
import pathlib
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
STREAMS = ROOT / "tests" / "fixtures" / "streams"
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                   "runtime error:")
SANITIZER_ENV = {"ASAN_OPTIONS": "detect_leaks=1:abort_on_error=1",
                 "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}


# --- Where the sizes are: (offset, width, what) of each size field; the width in bytes is
# negative for little-endian fields and 8 more for EBML sizes --------------------------------

MP4_CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf", b"udta",
                  b"moof", b"traf", b"mvex", b"mfra"}
MP4_TABLES = {b"stsz", b"stco", b"co64", b"stts", b"stsc", b"stss", b"ctts"}


def mp4_sizes(data, start=0, end=None, depth=0):
    """Box sizes, and the entry counts of the sample tables, of an MP4/QuickTime file."""
    end = len(data) if end is None else end
    fields, pos = [], start
    while pos + 8 <= end and depth < 8:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1 and pos + 16 <= end:
            size, header = struct.unpack(">Q", data[pos + 8:pos + 16])[0], 16
        elif size == 0:
            size = end - pos
        if size < header or pos + size > end:
            break
        fields.append((pos, 4, "box " + kind.decode("latin-1")))
        if kind in MP4_CONTAINERS:
            fields += mp4_sizes(data, pos + header, pos + size, depth + 1)
        elif kind == b"stsd" and size >= 16:
            fields += mp4_sizes(data, pos + 16, pos + size, depth + 1)
        elif kind in MP4_TABLES and size >= header + 8:
            count_at = pos + header + (8 if kind == b"stsz" else 4)
            fields.append((count_at, 4, "count " + kind.decode("latin-1")))
        pos += size
    return fields


def riff_sizes(data, start=0, end=None, depth=0):
    """Chunk sizes of an AVI (RIFF) file, into RIFF and LIST chunks."""
    end = len(data) if end is None else end
    fields, pos = [], start
    while pos + 8 <= end and depth < 6:
        kind, size = struct.unpack("<4sI", data[pos:pos + 8])
        fields.append((pos + 4, -4, "chunk " + kind.decode("latin-1")))
        if kind in (b"RIFF", b"LIST") and size >= 4:
            fields += riff_sizes(data, pos + 12, min(end, pos + 8 + size), depth + 1)
        pos += 8 + size + (size & 1)
    return fields


def ebml_vint(data, pos):
    """(length, value) of the EBML variable-size integer at pos, or None."""
    if pos >= len(data) or data[pos] == 0:
        return None
    length = 8 - data[pos].bit_length() + 1
    if pos + length > len(data):
        return None
    value = data[pos] & ((1 << (8 - length)) - 1)
    for byte in data[pos + 1:pos + length]:
        value = (value << 8) | byte
    return length, value


EBML_MASTERS = {0x1A45DFA3, 0x18538067, 0x114D9B74, 0x1654AE6B, 0xAE, 0x1F43B675, 0xA0,
                0x1C53BB6B, 0xBB, 0xE0}


def ebml_sizes(data, start=0, end=None, depth=0):
    """Element sizes of a Matroska/WebM file, into its master elements."""
    end = len(data) if end is None else end
    fields, pos = [], start
    while pos < end and depth < 6:
        element = ebml_vint(data, pos)
        if element is None:
            break
        id_length = element[0]
        ident = int.from_bytes(data[pos:pos + id_length], "big")
        size = ebml_vint(data, pos + id_length)
        if size is None:
            break
        size_length, value = size
        body = pos + id_length + size_length
        fields.append((pos + id_length, 8 + size_length, "element %X" % ident))
        unknown = value == (1 << (7 * size_length)) - 1
        body_end = end if unknown else min(end, body + value)
        if ident in EBML_MASTERS:
            fields += ebml_sizes(data, body, body_end, depth + 1)
        pos = body_end
    return fields


def ivf_sizes(data):
    """The header length and every frame's size of an IVF file."""
    if len(data) < 32 or data[:4] != b"DKIF":
        return []
    fields, pos = [(6, -2, "ivf header")], struct.unpack("<H", data[6:8])[0]
    while pos + 12 <= len(data):
        fields.append((pos, -4, "ivf frame"))
        pos += 12 + struct.unpack("<I", data[pos:pos + 4])[0]
    return fields


def pes_sizes(data):
    """The PES packet lengths of an MPEG program stream (and of a transport stream's PES)."""
    fields, pos = [], 0
    while len(fields) < 4096:
        pos = data.find(b"\x00\x00\x01", pos)
        if pos < 0 or pos + 6 > len(data):
            break
        if data[pos + 3] >= 0xBB:
            fields.append((pos + 4, 2, "pes %02X" % data[pos + 3]))
        pos += 3
    return fields


ASF_HEADER = bytes.fromhex("3026b2758e66cf11a6d900aa0062ce6c")


def asf_sizes(data, start=0, end=None, depth=0):
    """Object sizes of an ASF (.wmv) file, into its header object."""
    end = len(data) if end is None else end
    fields, pos = [], start
    while pos + 24 <= end and depth < 2:
        size = struct.unpack("<Q", data[pos + 16:pos + 24])[0]
        fields.append((pos + 16, -8, "object %s" % data[pos:pos + 4].hex()))
        if size < 24:
            break
        if data[pos:pos + 16] == ASF_HEADER:
            fields += asf_sizes(data, pos + 30, min(end, pos + size), depth + 1)
        pos += size
    return fields


def size_fields(name, data):
    suffix = pathlib.Path(name).suffix.lower()
    if suffix in (".mp4", ".mov", ".3gp"):
        return mp4_sizes(data)
    if suffix in (".avi", ".wmv") and data[:4] == b"RIFF":
        return riff_sizes(data)
    if suffix in (".mkv", ".webm"):
        return ebml_sizes(data)
    if suffix == ".wmv":
        return asf_sizes(data)
    if suffix == ".ivf":
        return ivf_sizes(data)
    if suffix in (".mpg", ".ts"):
        return pes_sizes(data)
    return []


def index_offset(name, data):
    """Where the file's index lies (moov, idx1, Cues, ...), or None."""
    for mark in (b"moov", b"idx1", b"\x1C\x53\xBB\x6B", b"\x16\x54\xAE\x6B"):
        at = data.find(mark)
        if at > 0:
            return at
    return None


# --- The damaged copies ---------------------------------------------------------------------

def write_size(data, offset, width, huge):
    """Makes the size field zero or huge; an EBML size (its length marker in the first byte)
    keeps its marker, and huge is then the largest size its length can say."""
    if width > 8:  # EBML, width - 8 bytes
        width -= 8
        marker = 1 << (8 * width - width)
        value = marker | ((1 << (7 * width)) - 2 if huge else 0)
        data[offset:offset + width] = value.to_bytes(width, "big")
    else:
        value = (1 << (8 * abs(width))) - 16 if huge else 0
        data[offset:offset + abs(width)] = value.to_bytes(abs(width), "little" if width < 0 else "big")


def damaged_copies(name, data, seeds):
    """(label, bytes, local) of each damaged copy; local: the damage leaves the rest whole."""
    size = len(data)
    cuts = {"header": min(24, size // 2), "early": size // 20, "mid": size // 2,
            "late": size * 9 // 10, "last byte": size - 1}
    index = index_offset(name, data)
    if index is not None:
        cuts["index"] = index + 40
    for where, at in sorted(cuts.items()):
        if 0 < at < size:
            yield "truncated at %d (%s)" % (at, where), data[:at], False
    yield "doubled", data + data, False
    fields = size_fields(name, data)
    for seed in range(seeds):
        rng = random.Random("%s:%d" % (name, seed))
        copy = bytearray(data)
        flips = []
        for _ in range(rng.choice((1, 2, 8))):
            offset = rng.randrange(size)
            copy[offset] ^= 1 << rng.randrange(8)
            flips.append(offset)
        yield "seed %d: bits flipped at %s" % (seed, flips), bytes(copy), True
        copy = bytearray(data)
        start = rng.randrange(size)
        length = rng.choice((16, 256, 4096))
        copy[start:start + length] = bytes(len(copy[start:start + length]))
        yield "seed %d: %d zero bytes at %d" % (seed, length, start), bytes(copy), True
        for offset, width, what in rng.sample(fields, min(len(fields), 4)):
            for huge in (False, True):
                copy = bytearray(data)
                write_size(copy, offset, width, huge)
                yield ("seed %d: %s size at %d made %s" %
                       (seed, what, offset, "huge" if huge else "zero"), bytes(copy), False)


# --- The runs -------------------------------------------------------------------------------

def run_command(command, input_path, out_dir, mode, timeout):
    """(findings, pictures) of one run of the command on one file."""
    out_dir.mkdir(parents=True, exist_ok=True)
    for entry in out_dir.iterdir():
        entry.unlink()
    args = [str(command), "--quiet"]
    md5 = out_dir / "pictures.md5"
    if mode == "verify":
        args += ["--verify", "--md5=%s" % md5]
    else:
        args += ["-o", str(out_dir / ("pictures." + mode))]
    args += ["--", str(input_path)]
    env = dict(os.environ, **SANITIZER_ENV)
    try:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return ["hang: no end after %.0f s" % timeout], None
    stderr = done.stderr.decode("utf-8", "replace")
    lines = [line for line in stderr.splitlines() if line]
    findings = []
    if any(mark in stderr for mark in SANITIZER_MARKS):
        first = next(line for line in lines if any(mark in line for mark in SANITIZER_MARKS))
        findings.append("sanitizer: " + first.strip())
    if done.returncode < 0:
        findings.append("signal %d" % -done.returncode)
    elif done.returncode not in (0, 1, 3):
        findings.append("exit status %d" % done.returncode)
    errors = [line for line in lines if ": warning: " not in line]
    if done.returncode == 1 and (len(errors) != 1 or not errors[0].startswith("zorbit-decode: ")):
        findings.append("%d error lines: %s" % (len(errors), " | ".join(errors[:3])))
    if done.returncode == 0 and errors:
        findings.append("success with error lines: " + " | ".join(errors[:3]))
    if done.returncode == 3:
        findings.append("verify: " + " | ".join(errors[:2]))
    leftovers = [entry.name for entry in out_dir.iterdir() if entry.name.startswith(".")]
    if leftovers:
        findings.append("temporary outputs left: %s" % leftovers)
    pictures = None
    if mode == "verify" and md5.exists():
        pictures = sum(1 for line in md5.read_text().splitlines() if line and line[0] != "#")
    elif mode == "verify":
        pictures = 0
    return findings, pictures


def ffmpeg_pictures(path, timeout):
    """How many pictures the ffmpeg command decodes of the file's first video stream, or None."""
    if shutil.which("ffmpeg") is None:
        return None
    try:
        done = subprocess.run(["ffmpeg", "-v", "quiet", "-nostdin", "-threads", "1", "-i",
                               str(path), "-map", "0:v:0", "-f", "framemd5", "-"],
                              capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return sum(1 for line in done.stdout.decode("latin-1").splitlines()
               if line and line[0] != "#")


def soak_clip(command, clip, work, seeds, modes, keep):
    """Every damaged copy of one clip through every mode; (runs, [(label, mode, finding)])."""
    data = clip.read_bytes()
    clip_dir = work / clip.name
    started = time.monotonic()
    _, intact = run_command(command, clip, clip_dir / "out", "verify", 600)
    timeout = max(60.0, 30 * (time.monotonic() - started))
    runs, findings = 1, []
    for number, (label, damaged, local) in enumerate(damaged_copies(clip.name, data, seeds)):
        path = clip_dir / ("copy%03d%s" % (number, clip.suffix))
        path.write_bytes(damaged)
        for mode in modes:
            found, pictures = run_command(command, path, clip_dir / "out", mode, timeout)
            runs += 1
            if local and pictures is not None and intact and pictures < intact / 2:
                others = ffmpeg_pictures(path, timeout)
                if others is None or others > pictures:
                    found.append("%d pictures of the intact %d, the ffmpeg command's %s" %
                                 (pictures, intact, others))
            findings += [(label, mode, finding) for finding in found]
            if found and keep:
                shutil.copy(path, pathlib.Path(keep) / (clip.stem + "-" + path.name))
        path.unlink()
    shutil.rmtree(clip_dir, ignore_errors=True)
    return runs, findings


def soak_odd_inputs(command, work):
    """An empty file, a folder and a missing name: each one error line and status 1."""
    (work / "odd").mkdir()
    empty = work / "odd" / "empty.mp4"
    empty.write_bytes(b"")
    folder = work / "odd" / "folder.mp4"
    folder.mkdir()
    cases = (("empty file", empty), ("folder", folder),
             ("missing name", work / "odd" / "missing.mp4"))
    runs, findings = 0, []
    for label, path in cases:
        for mode in ("verify", "y4m", "yuv"):
            found, _ = run_command(command, path, work / "odd" / "out", mode, 60)
            runs += 1
            findings += [(label, mode, f) for f in found]
    return runs, findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build-sanitize"))
    parser.add_argument("--seeds", type=int, default=1)
    parser.add_argument("--clips", default="*")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--keep", help="a folder to keep the copies that gave findings in")
    parser.add_argument("--modes", default="verify,y4m,yuv")
    options = parser.parse_args()
    command = pathlib.Path(options.build) / "host" / "zorbit-decode"
    if not command.exists():
        sys.exit("soak: no %s (build it: scripts/test.sh --sanitize)" % command)
    clips = sorted(p for p in STREAMS.glob(options.clips) if p.is_file())
    modes = options.modes.split(",")
    if options.keep:
        os.makedirs(options.keep, exist_ok=True)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="zorbit-soak-") as temp:
        work = pathlib.Path(temp)
        runs, findings = soak_odd_inputs(command, work)
        findings = [("(odd input) " + label, mode, f) for label, mode, f in findings]
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            futures = {pool.submit(soak_clip, command, clip, work, options.seeds, modes,
                                   options.keep): clip
                       for clip in clips}
            for future in concurrent.futures.as_completed(futures):
                clip_runs, clip_findings = future.result()
                runs += clip_runs
                for label, mode, finding in clip_findings:
                    print("%s: %s [%s]: %s" % (futures[future].name, label, mode, finding),
                          flush=True)
                    findings.append((futures[future].name + ": " + label, mode, finding))
    for label, mode, finding in findings:
        if label.startswith("(odd input)"):
            print("%s [%s]: %s" % (label, mode, finding))
    print("soak: %d clips, %d runs, %d findings, %.0f s" %
          (len(clips), runs, len(findings), time.monotonic() - started))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
