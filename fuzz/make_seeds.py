#!/usr/bin/env python3
"""Cuts the seed corpora in fuzz/corpus/ from the test fixtures, with ffprobe for packets.

Run from anywhere: python3 fuzz/make_seeds.py. With the same fixtures and ffprobe the
seeds come out the same.
"""
import json
import pathlib
import re
import shutil
import struct
import subprocess

FUZZ = pathlib.Path(__file__).resolve().parent
FIXTURES = FUZZ.parent / "tests" / "fixtures"
CORPUS = FUZZ / "corpus"
MARKER = b"ZPKT"

# Index into plugin_fuzzer.cpp's kDescriptions, per fixture stream.
DESCRIPTIONS = {
    "h264_main_bframes.mp4": 0, "h264_high.mp4": 0, "h264_gop8_bframes.mp4": 0,
    "h264_annexb_inband.h264": 8, "h264_baseline_h264tag.avi": 8,
    "mpeg4_bframes_gop8.mp4": 1, "mpeg4_bframes_xvid.avi": 10, "mpeg4_inband.m4v": 10,
    "mpeg2.mp4": 2, "h263_h263tag.mov": 4, "h263_s263.3gp": 5, "mpeg1.mpg": 6,
    "mpeg2_bframes_gop8.mpg": 7, "mjpeg_yuvj420p.avi": 9, "h263.avi": 11,
    "msmpeg4v3_div3.avi": 12, "msmpeg4v2_mp42.avi": 13, "h261.avi": 17,
    "ffv1_yuv420p.avi": 18, "ffv1_bgr0.avi": 18, "flv1.avi": 19, "svq1.mov": 22,
    "cinepak.avi": 21, "huffyuv_yuv422p.avi": 24, "huffyuv_rgb24.avi": 24,
}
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
MAX_PLUGIN_SEED = 12 * 1024
MAX_PACKETS = 8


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


def write(target, name, data):
    directory = CORPUS / target
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_bytes(data)


def plugin_seed(index, stream, extradata, packets, actions):
    width, height = int(stream.get("width", 0)), int(stream.get("height", 0))
    head = bytes([index, 1, min(height // 4, 255), min(width // 4, 255)])
    seed = head + extradata
    for i, packet in enumerate(packets):
        piece = MARKER + bytes([actions.get(i, 0)]) + packet
        if len(seed) + len(piece) > MAX_PLUGIN_SEED and i > 0:
            break
        seed += piece
    return seed


def main():
    shutil.rmtree(CORPUS, ignore_errors=True)
    headers = sorted((FIXTURES / "headers").glob("*"))
    for path in headers:
        if path.suffix == ".h264":
            data = path.read_bytes()
            for target in ("next_start_code", "unescape_nal_payload", "find_sps_picture_size"):
                write(target, path.stem, data)
            for n, unit in enumerate(u for u in nal_units(data) if u[3 if u[2] == 1 else 4] & 0x1F == 7):
                write("parse_sps", "%s_sps%d" % (path.stem, n), unit)
                payload = unit[4 if unit[2] == 1 else 5:]
                # profile, constraints, level, then codes until frame_mbs_only_flag.
                script = bytes([8, 8, 8, 0x80, 0x80, 0x80, 0xC0, 0x80, 0x41, 0x80, 0x80, 0x01])
                write("nal_bit_reader", "%s_sps%d" % (path.stem, n), bytes([len(script)]) + script + payload)
        elif path.suffix == ".m4v":
            data = path.read_bytes()
            write("mpeg4_vol", path.stem, data[:1024])
            write("mpeg4_vop", path.stem, data[:1024])

    inband = (FIXTURES / "streams" / "h264_annexb_inband.h264").read_bytes()[:2048]
    for target in ("next_start_code", "unescape_nal_payload", "find_sps_picture_size"):
        write(target, "h264_annexb_inband_head", inband)

    for name, index in sorted(DESCRIPTIONS.items()):
        stream, extradata, packets = probe(FIXTURES / "streams" / name)
        if extradata[:1] == b"\x01" and stream["codec_name"] == "h264":
            extradata = avcc_to_annexb(extradata)
            packets = [length_prefixed_to_annexb(p) for p in packets]
        stem = pathlib.Path(name).stem
        write("plugin", stem, plugin_seed(index, stream, extradata, packets, {}))
        if "gop8" in name:
            # A seek in the middle: reset, then ask whether the packet may start decoding.
            write("plugin", stem + "_reset", plugin_seed(index, stream, extradata, packets, {3: 3}))
        if stream["codec_name"] == "mpeg4":
            for n, packet in enumerate(packets[:3]):
                write("mpeg4_vop", "%s_packet%d" % (stem, n), packet[:96])
            if extradata:
                write("mpeg4_vol", stem + "_extradata", extradata)
    gate_seeds()


def gate_seeds():
    for target, (clips, lead_bytes, default_lead) in sorted(GATE_SEEDS.items()):
        for name, extra in sorted(clips.items()):
            _, _, packets = probe(FIXTURES / "streams" / name, max_packets=64)
            lead = lead_bytes.get(name, default_lead)
            for n in sorted(set([0, 1, 2] + extra)):
                seed = packets[n] if lead is None else bytes([lead]) + packets[n]
                write(target, "%s_packet%d" % (name.replace(".", "_"), n), seed[:MAX_GATE_SEED])


if __name__ == "__main__":
    main()
