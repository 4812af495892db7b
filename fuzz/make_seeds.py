#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Cuts the seed corpora in fuzz/corpus/ from the test fixtures, with ffprobe for packets.

Run from anywhere: python3 fuzz/make_seeds.py. With the same fixtures and ffprobe the
seeds come out the same. Every seed is cut, and the plugin target's checked against
build-fuzz/fuzz_plugin when it is built, before any seed of an earlier run is removed.
"""
import json
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile

FUZZ = pathlib.Path(__file__).resolve().parent
FIXTURES = FUZZ.parent / "tests" / "fixtures"
CORPUS = FUZZ / "corpus"
MARKER = b"ZPKT"

# The plugin target cuts a seed from every clip in tests/fixtures/streams/, and a seek variant
# from these: an empty packet after the first, which ends the stream for a decoder with a
# reorder delay, and a reset before the third packet that asks whether it may start decoding.
# The codec is ffprobe's name for it, which is the name in the plug-in's rules.
PLUGIN_SEEK_VARIANTS = ("av1_8bit.mp4", "h264_gop8_bframes.mp4", "hevc_main_bframes.hevc",
                        "hevc_main_bframes_hvc1.mp4", "mpeg2_bframes_gop8.mpg",
                        "mpeg4_bframes_gop8.mp4", "vp8.webm", "vp9_profile0_superframes.webm")
# Codecs in the rules without a fixture of their own (most have no encoder in ffmpeg): (seed,
# codec, packets from).
PLUGIN_BORROWED = (("msmpeg4v1_from_msmpeg4v2", "msmpeg4v1", "msmpeg4v2_mp42.avi"),
                   ("svq3_from_svq1", "svq3", "svq1.mov"),
                   ("indeo3_from_cinepak", "indeo3", "cinepak.avi"),
                   ("mjpegb_from_mjpeg", "mjpegb", "mjpeg_jpeg.mov"),
                   ("wmv3_from_wmv2", "wmv3", "wmv2.wmv"),
                   ("vc1_from_wmv2", "vc1", "wmv2.wmv"),
                   ("avrp_from_r210", "avrp", "r210.mov"),
                   ("avui_from_v410", "avui", "v410.mov"),
                   ("targa_y216_from_v410", "targa_y216", "v410.mov"))
# MPEG-4 Visual streams whose first packets and VOL seed the MPEG-4 readers' targets.
MPEG4_STREAMS = ("mpeg4_bframes_gop8.mp4", "mpeg4_bframes_xvid.avi", "mpeg4_inband.m4v")
# Descriptions the selection refuses: a FourCC that is no codec's name, kind, object type.
PLUGIN_REFUSED = {"mp4v_object_type_0x21": ("mp4v", "MP4 FILE", 0x21),
                  "avc1_in_unknown_kind": ("avc1", None, 0)}

# The plugin target's header, field by field in plugin_fuzzer.cpp's order: a field's struct
# format, or "name" for a NUL-terminated text.
PLUGIN_HEADER = (("codec", "name"), ("kind", "B"), ("object_type", "B"), ("options", "B"),
                 ("width", ">H"), ("height", ">H"))
PLUGIN_KINDS = ("MP4 FILE", "AVI FILE", "MPEG FILE")  # then 3: the codec's preferred kind
PLUGIN_OPTION_FRAME_SIZE, PLUGIN_OPTION_DRAIN = 1, 4
PLUGIN_ACTION_RESET, PLUGIN_ACTION_ASK_START_POINT = 1, 2
# The container kind each fixture's extension stands for; others take the codec's preferred.
KIND_OF_SUFFIX = {".mp4": 0, ".mov": 0, ".3gp": 0, ".avi": 1, ".wmv": 1, ".mpg": 2, ".ts": 2,
                  ".m2v": 2}

# Gate targets and their clips in streams/: the lead byte each target reads first (None:
# the packet alone), and the packets cut besides the first three (alt-ref, show-existing,
# CRA and RASL packets).
GATE_SEEDS = {
    "hevc_start_point": (
        {"hevc_main_bframes_hvc1.mp4": [12], "hevc_main_bframes_hev1.mp4": [12],
         "hevc_main_bframes.mkv": [], "hevc_main_bframes.hevc": [], "hevc_main10.mp4": [5, 6]},
        {"hevc_main_bframes.hevc": 0}, 4),
    "av1_start_point": ({"av1_8bit.mp4": [9, 10, 11], "av1_10bit.mp4": [10]}, {}, 0),
    "vp9_start_point": ({"vp9_profile0_superframes.webm": [13], "vp9_profile2.webm": []}, {}, None),
    "vp8_start_point": ({"vp8.webm": [8]}, {}, None),
}
MAX_GATE_SEED = 4095
MAX_PLUGIN_SEED = 5 * 1024
# Codecs whose packets all decode alike, and those without a fixture: a few packets show it.
MAX_FEW_PACKETS = 3
MAX_PACKETS = 8
CODEC_RULES = FUZZ.parent / "src" / "codecs" / "codec_rules.cpp"


def intra_only_codecs():
    """The codecs of the plug-in's rows (each row's `.name`) that libavcodec marks intra-only
    (the I of `ffprobe -codecs`)."""
    rows = set(re.findall(r'^\s*\.name = "([^"]+)",', CODEC_RULES.read_text(), re.M))
    listing = subprocess.run(["ffprobe", "-hide_banner", "-codecs"], capture_output=True,
                             text=True, check=True).stdout
    intra = set(re.findall(r"^ [D.][E.]VI[L.][S.] (\S+)", listing, re.M))
    return rows & intra


def hexdump_bytes(text):
    out = bytearray()
    for line in text.splitlines():
        m = re.match(r"^[0-9a-f]{8}: ((?:[0-9a-f]{2,4} ?)+)", line)
        if m:
            out += bytes.fromhex(m.group(1).replace(" ", ""))
    return bytes(out)


def probe(path, max_packets=MAX_PACKETS):
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_streams", "-show_packets",
         "-show_data", "-read_intervals", "%%+#%d" % max_packets, "-of", "json", str(path)],
        check=True, capture_output=True, text=True)
    info = json.loads(result.stdout)
    stream = info["streams"][0]
    extradata = hexdump_bytes(stream.get("extradata", ""))
    packets = [hexdump_bytes(p.get("data", "")) for p in info.get("packets", [])]
    return stream, extradata, packets


def avcc_to_annexb(avcc):
    """The parameter sets of an avcC record as an Annex B byte stream."""
    out, pos = bytearray(), 5
    for count_mask in (0x1F, 0xFF):
        count = avcc[pos] & count_mask
        pos += 1
        for _ in range(count):
            (size,) = struct.unpack(">H", avcc[pos:pos + 2])
            out += b"\x00\x00\x00\x01" + avcc[pos + 2:pos + 2 + size]
            pos += 2 + size
    return bytes(out)


def length_prefixed_to_annexb(packet):
    out, pos = bytearray(), 0
    while pos + 4 <= len(packet):
        (size,) = struct.unpack(">I", packet[pos:pos + 4])
        out += b"\x00\x00\x00\x01" + packet[pos + 4:pos + 4 + size]
        pos += 4 + size
    return bytes(out)


def nal_units(stream):
    """Each NAL unit of an Annex B buffer with its start code."""
    starts = [m.start() for m in re.finditer(b"\x00\x00\x01", stream)]
    units = []
    for i, s in enumerate(starts):
        begin = s - 1 if s > 0 and stream[s - 1] == 0 else s
        end = starts[i + 1] if i + 1 < len(starts) else len(stream)
        if end < len(stream) and stream[end - 1] == 0:
            end -= 1
        units.append(stream[begin:end])
    return units


def write(seeds, target, name, data):
    """Keeps a seed for writing once everything is cut and checked."""
    assert name not in seeds.setdefault(target, {}), "two seeds named %s/%s" % (target, name)
    seeds[target][name] = data


def encode_header(**fields):
    """The plugin target's header from its fields, every one named."""
    assert set(fields) == {name for name, _ in PLUGIN_HEADER}, sorted(fields)
    out = bytearray()
    for name, form in PLUGIN_HEADER:
        value = fields[name]
        if form == "name":
            assert b"\0" not in value.encode() and len(value) <= 15, value
            out += value.encode() + b"\0"
        else:
            out += struct.pack(form, value)
    return bytes(out)


def decode_header(data):
    """The fields of a header that encode_header wrote, and the bytes after it."""
    fields, pos = {}, 0
    for name, form in PLUGIN_HEADER:
        if form == "name":
            end = data.index(b"\0", pos)
            fields[name], pos = data[pos:end].decode(), end + 1
        else:
            (fields[name],) = struct.unpack_from(form, data, pos)
            pos += struct.calcsize(form)
    return fields, data[pos:]


def plugin_seed(header, extradata, packets, actions):
    """A header, the codec-private bytes, then packets, each led by its action byte. A first
    packet larger than the seed (a DV frame) is cut to fit."""
    seed, written = encode_header(**header) + extradata, 0
    room = MAX_PLUGIN_SEED - len(seed) - len(MARKER) - 1
    if packets and len(packets[0]) > room:
        packets = [packets[0][:max(room, 16)]] + packets[1:]
    for packet in packets:
        piece = MARKER + bytes([actions.get(written, 0)]) + packet
        if len(seed) + len(piece) > MAX_PLUGIN_SEED and written > 0:
            break
        seed, written = seed + piece, written + 1
    assert all(i < written for i in actions), "an action falls past the seed's end"
    assert MARKER not in extradata and not any(MARKER in p for p in packets[:written])
    assert decode_header(seed)[0] == header, (decode_header(seed)[0], header)
    return seed


def stream_header(codec, stream, kind):
    width, height = int(stream.get("width", 0)), int(stream.get("height", 0))
    return {"codec": codec, "kind": kind, "object_type": 0,
            "options": PLUGIN_OPTION_FRAME_SIZE | PLUGIN_OPTION_DRAIN,
            "width": min(width, 0xFFFF), "height": min(height, 0xFFFF)}


def seed_stems(names):
    """Each clip's seed name: its stem, or its whole name where two clips share the stem."""
    stems = [pathlib.PurePath(name).stem for name in names]
    return {name: stem if stems.count(stem) == 1 else name.replace(".", "_")
            for name, stem in zip(names, stems)}


def plugin_seeds(seeds):
    """Cuts seeds of every clip and every codec in the rules, each under the codec's name, and
    returns what each stream seed must read as: {seed: (codec, width, height)}."""
    streams = sorted(path.name for path in (FIXTURES / "streams").iterdir() if path.is_file())
    for name in PLUGIN_SEEK_VARIANTS + tuple(b[2] for b in PLUGIN_BORROWED):
        assert name in streams, "%s is not in tests/fixtures/streams/" % name
    expected = {}
    cut = {}
    intra_only = intra_only_codecs()
    for name in streams:
        stream, extradata, packets = probe(FIXTURES / "streams" / name)
        if extradata[:1] == b"\x01" and stream["codec_name"] == "h264":
            extradata = avcc_to_annexb(extradata)
            packets = [length_prefixed_to_annexb(p) for p in packets]
        cut[name] = stream, extradata, packets
    for name, stem in sorted(seed_stems(streams).items()):
        stream, extradata, packets = cut[name]
        header = stream_header(stream["codec_name"], stream,
                               KIND_OF_SUFFIX.get(pathlib.PurePath(name).suffix, 3))
        if header["codec"] in intra_only:
            packets = packets[:MAX_FEW_PACKETS]
        made = {stem: plugin_seed(header, extradata, packets, {})}
        if name in PLUGIN_SEEK_VARIANTS:
            made[stem + "_seek"] = plugin_seed(
                header, extradata, packets[:1] + [b""] + packets[1:],
                {3: PLUGIN_ACTION_RESET | PLUGIN_ACTION_ASK_START_POINT})
        for seed_name, seed in made.items():
            write(seeds, "plugin", seed_name, seed)
            expected[seed_name] = (header["codec"], header["width"], header["height"])
    for stem, codec, donor in PLUGIN_BORROWED:
        stream, extradata, packets = cut[donor]
        header = stream_header(codec, stream, 3)
        write(seeds, "plugin", stem, plugin_seed(header, extradata, packets[:MAX_FEW_PACKETS], {}))
        expected[stem] = (codec, header["width"], header["height"])
    for stem, (fourcc, kind, object_type) in sorted(PLUGIN_REFUSED.items()):
        header = {"codec": fourcc, "kind": 3 if kind is None else PLUGIN_KINDS.index(kind),
                  "object_type": object_type, "options": PLUGIN_OPTION_FRAME_SIZE,
                  "width": 128, "height": 96}
        write(seeds, "plugin", stem, plugin_seed(header, b"", [b"\0\0\1"], {}))
    return expected


def check_plugin_seeds(seeds, expected):
    """Does the built plugin target read each seed as the codec and size it was cut for, and
    has every codec in its rules a seed?"""
    binary = FUZZ.parent / "build-fuzz" / "fuzz_plugin"
    if not binary.exists():
        print("make_seeds.py: build-fuzz/fuzz_plugin is not built; seeds not checked against it")
        return
    scratch = pathlib.Path(tempfile.mkdtemp())
    paths = []
    for stem in sorted(expected):
        paths.append(scratch / stem)
        paths[-1].write_bytes(seeds["plugin"][stem])
    try:
        result = subprocess.run([str(binary)] + [str(p) for p in paths],
                                env={"ZORBIT_FUZZ_DESCRIBE": "1", "ASAN_OPTIONS": "detect_leaks=1"},
                                capture_output=True, text=True, check=True)
    finally:
        shutil.rmtree(scratch)
    # libFuzzer runs an input a second time, under the leak checker, when the first run left
    # more allocations than it freed (a cache kept for the process, for one), so an input's
    # description may come twice: they are told apart by the "Running: PATH" line before them.
    by_path = {}
    running = None
    for line in result.stderr.splitlines():
        if line.startswith("Running: "):
            running = line[len("Running: "):]
            by_path.setdefault(running, [])
            continue
        found = re.match(r'codec "([^"]*)" \((in the rules|a FourCC)\): .*?, (\d+)x(\d+)', line)
        if found:
            assert running is not None, result.stderr
            by_path[running].append(found.groups())
    for path in paths:
        runs = by_path.get(str(path), [])
        assert runs and all(run == runs[0] for run in runs), (path.name, runs, result.stderr)
    described = [by_path[str(path)][0] for path in paths]
    codecs = re.search(r"^codecs in the rules: (.*)$", result.stderr, re.M).group(1).split()
    missing = set(codecs) - {codec for codec, _, _ in expected.values()}
    assert not missing, "no plugin seed for %s" % sorted(missing)
    for stem, (codec, in_rules, width, height) in zip(sorted(expected), described):
        assert in_rules == "in the rules", (stem, codec)
        assert (codec, int(width), int(height)) == expected[stem], (stem, codec, width, height)
    print("make_seeds.py: the plugin target reads all %d stream seeds as cut" % len(paths))


def remove_seeds():
    """Removes the seeds an earlier run wrote, and keeps what libFuzzer merged in: it names
    those inputs by their SHA-1."""
    for path in CORPUS.glob("*/*"):
        if not re.fullmatch(r"[0-9a-f]{40}", path.name):
            path.unlink()


def main():
    seeds = {}
    headers = sorted((FIXTURES / "headers").glob("*"))
    for path in headers:
        if path.suffix == ".h264":
            data = path.read_bytes()
            for target in ("next_start_code", "unescape_nal_payload", "find_sps_picture_size"):
                write(seeds, target, path.stem, data)
            for n, unit in enumerate(u for u in nal_units(data) if u[3 if u[2] == 1 else 4] & 0x1F == 7):
                write(seeds, "parse_sps", "%s_sps%d" % (path.stem, n), unit)
                payload = unit[4 if unit[2] == 1 else 5:]
                # profile, constraints, level, then codes until frame_mbs_only_flag.
                script = bytes([8, 8, 8, 0x80, 0x80, 0x80, 0xC0, 0x80, 0x41, 0x80, 0x80, 0x01])
                write(seeds, "nal_bit_reader", "%s_sps%d" % (path.stem, n),
                      bytes([len(script)]) + script + payload)
        elif path.suffix == ".m4v":
            data = path.read_bytes()
            write(seeds, "mpeg4_vol", path.stem, data[:1024])
            write(seeds, "mpeg4_vop", path.stem, data[:1024])

    inband = (FIXTURES / "streams" / "h264_annexb_inband.h264").read_bytes()[:2048]
    for target in ("next_start_code", "unescape_nal_payload", "find_sps_picture_size"):
        write(seeds, target, "h264_annexb_inband_head", inband)

    for name in MPEG4_STREAMS:
        stream, extradata, packets = probe(FIXTURES / "streams" / name)
        stem = pathlib.Path(name).stem
        for n, packet in enumerate(packets[:3]):
            write(seeds, "mpeg4_vop", "%s_packet%d" % (stem, n), packet[:96])
        if extradata:
            write(seeds, "mpeg4_vol", stem + "_extradata", extradata)
    check_plugin_seeds(seeds, plugin_seeds(seeds))
    gate_seeds(seeds)

    # Only now, with every seed cut and checked, do the old ones go.
    targets = {path.name for path in CORPUS.iterdir() if path.is_dir()}
    assert set(seeds) <= targets | {"plugin"}, sorted(set(seeds) - targets)
    remove_seeds()
    for target, named in sorted(seeds.items()):
        directory = CORPUS / target
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in sorted(named.items()):
            (directory / name).write_bytes(data)
    print("make_seeds.py: %d seeds in %d targets" % (sum(map(len, seeds.values())), len(seeds)))


def gate_seeds(seeds):
    for target, (clips, lead_bytes, default_lead) in sorted(GATE_SEEDS.items()):
        for name, extra in sorted(clips.items()):
            assert (FIXTURES / "streams" / name).is_file(), name
            _, _, packets = probe(FIXTURES / "streams" / name, max_packets=64)
            lead = lead_bytes.get(name, default_lead)
            for n in sorted(set([0, 1, 2] + extra)):
                seed = packets[n] if lead is None else bytes([lead]) + packets[n]
                write(seeds, target, "%s_packet%d" % (name.replace(".", "_"), n),
                      seed[:MAX_GATE_SEED])


if __name__ == "__main__":
    main()
