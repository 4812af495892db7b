#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""The plug-in's own instructions in a callgrind profile: outside libavcodec, libavutil,
libswscale and the host.

Counts the instructions executed in the plug-in's own functions, plus everything they
call in other libraries (the C and C++ runtimes), but not what they call in FFmpeg's
libraries or in the host's callbacks. The pixel loop that converts MJPEG's full-range
pictures does libswscale's work in the plug-in, so it is counted apart.

usage: own_instructions.py CALLGRIND_OUT PLUGIN_FILE_NAME PACKETS
prints: own-instructions-per-packet conversion-instructions-per-packet
"""
import re
import sys

LIBRARIES = re.compile(r"lib(avcodec|avutil|swscale|swresample)\.so")
CONVERSION = "FullRangeConversion"


def main():
    path, plugin_name, packets = sys.argv[1], sys.argv[2], int(sys.argv[3])
    names = {"ob": {}, "fn": {}}

    def name(kind, text):
        # Compressed names: "(id) name" defines, "(id)" refers back.
        match = re.match(r"\((\d+)\)(?: (.*))?$", text)
        if not match:
            return text
        if match.group(2) is not None:
            names[kind][match.group(1)] = match.group(2)
        return names[kind].get(match.group(1), "")

    own = conversion = 0
    object_name = function = ""
    callee_object = None
    pending_call = False
    with open(path) as profile:
        for line in profile:
            line = line.rstrip("\n")
            key, _, value = line.partition("=")
            if key in ("ob",):
                object_name = name("ob", value)
            elif key == "fn":
                function = name("fn", value)
                callee_object = None
            elif key == "cob":
                callee_object = name("ob", value)
            elif key == "cfn":
                name("fn", value)
            elif key == "calls":
                pending_call = True
            elif line and (line[0].isdigit() or line[0] in "+-*"):
                cost = int(line.split()[1]) if len(line.split()) > 1 else 0
                in_plugin = object_name.endswith(plugin_name)
                if pending_call:
                    target = callee_object if callee_object is not None else object_name
                    if in_plugin and not target.endswith(plugin_name) \
                            and not LIBRARIES.search(target) and "decode_bench" not in target:
                        own += cost
                    pending_call = False
                    callee_object = None
                elif in_plugin:
                    if CONVERSION in function:
                        conversion += cost
                    else:
                        own += cost
    print(f"{own / packets:.0f} {conversion / packets:.0f}")


if __name__ == "__main__":
    main()
