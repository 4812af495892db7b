#!/usr/bin/env bash
# On a system that never built the project: installs the built packages with apt, then uses
# the installed files as the README says: zorbit-decode, pkg-config, a find_package project
# (before any FFmpeg development package is there: the interface needs none) and the C
# example host built against the installed header.
# Usage: debian_installed_test.sh DEB_DIR   (as root, in a throwaway system)
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
debs=${1:?usage: debian_installed_test.sh DEB_DIR}
. "$source/tests/install/common.sh"
fail() { echo "$*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
apt_install() { apt-get install -y -qq --no-install-recommends "$@" >"$scratch/apt.log" 2>&1 \
  || { tail -20 "$scratch/apt.log"; fail "apt-get install $* failed"; }; }

if [ "$(dpkg-query -W -f='${Status}' libavcodec-dev 2>/dev/null)" = "install ok installed" ]; then
  fail "this system has FFmpeg's development packages: it has built things"
fi
mapfile -t packages < <(find "$debs" -maxdepth 1 -name '*.deb' ! -name '*-dbgsym_*')
[ ${#packages[@]} -eq 3 ] || fail "expected 3 packages in $debs: ${packages[*]}"
apt_install "${packages[@]}"

zorbit-decode --verify -o "$scratch/decode.y4m" >/dev/null 2>"$scratch/decode.log" \
  || { cat "$scratch/decode.log"; fail "the installed zorbit-decode does not decode the sample"; }
[ "$(pkg-config --modversion zorbit-codec-plugin)" = 1.0 ] || fail "pkg-config does not find the package"
plugin=$(pkg-config --variable=plugindir zorbit-codec-plugin)/zor_mp4_dec.so
[ -f "$plugin" ] || fail "no plug-in in plugindir: $plugin"
plugin=$(realpath "$plugin")

apt_install cmake make gcc libc6-dev
cmake -S "$source/tests/install/consumer" -B "$scratch/consumer" >"$scratch/cmake.log" 2>&1 \
  || { cat "$scratch/cmake.log"; fail "find_package(ZorbitCodecPlugin) failed"; }
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" "$plugin"

apt_install libavformat-dev libavcodec-dev libavutil-dev
cd "$scratch"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags zorbit-codec-plugin) \
  "$source/examples/decode_video.c" $(pkg-config --cflags --libs libavformat libavcodec libavutil) -ldl
./a.out "$(pkg-config --variable=plugindir zorbit-codec-plugin)/zor_mp4_dec.so" \
  "$source/host/sample/sample.mp4" out.yuv >/dev/null
y4m_to_yuv decode.y4m decode.yuv
cmp out.yuv decode.yuv || fail "the example host's pictures differ from zorbit-decode's"
echo "installed and used: $(printf '%s ' "${packages[@]##*/}")"
