#!/usr/bin/env bash
# `cmake --install` into a scratch root, used as a host author would: the C example host built
# with pkg-config against the installed header, a CMake project on the installed host library,
# and the installed zorbit-decode, all on the installed plug-in.
# Usage: installed_tree_test.sh BUILD_DIR SOURCE_DIR C_COMPILER CXX_COMPILER [FLAGS]
set -euo pipefail
build=$1 source=$2 cc=$3 cxx=$4 flags=${5:-}
. "$source/tests/install/common.sh"
root=$scratch/root
sample=$source/host/sample/sample.mp4

DESTDIR=$root cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^prefix=//p' "$build/zorbit-codec-plugin.pc")
pc=$(find "$root" -name zorbit-codec-plugin.pc)
[ -n "$pc" ] || { echo "no zorbit-codec-plugin.pc installed"; exit 1; }
[ -f "$root$prefix/share/man/man1/zorbit-decode.1" ] || { echo "no man page installed"; exit 1; }

# The .pc file names the installed prefix; the sysroot maps it into the scratch root.
zorbit_pc() { PKG_CONFIG_PATH=$(dirname "$pc") PKG_CONFIG_SYSROOT_DIR=$root pkg-config "$@" zorbit-codec-plugin; }
plugindir=$(zorbit_pc --variable=plugindir)
case $plugindir in "$root"/*) ;; *) plugindir=$root$plugindir ;; esac
plugin=$plugindir/zor_mp4_dec.so
[ -f "$plugin" ] || { echo "no plug-in in plugindir $plugindir"; exit 1; }

# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror $flags $(zorbit_pc --cflags) \
  "$source/examples/decode_video.c" $(pkg-config --cflags --libs libavformat libavcodec libavutil) -ldl \
  -o "$scratch/decode_video"
"$scratch/decode_video" "$plugin" "$sample" "$scratch/example.yuv" >/dev/null
"$root$prefix/bin/zorbit-decode" --plugin "$plugin" -o "$scratch/decode.y4m" "$sample" >/dev/null 2>&1
y4m_to_yuv "$scratch/decode.y4m" "$scratch/decode.yuv"
cmp "$scratch/example.yuv" "$scratch/decode.yuv" \
  || { echo "the example host's pictures differ from zorbit-decode's"; exit 1; }

cmake -S "$source/tests/install/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$root$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" "$plugin"
