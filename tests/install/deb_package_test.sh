#!/usr/bin/env bash
# The .deb from CPack: its dependencies, and its zorbit-decode and plug-in unpacked into a
# scratch root, decoding the sample clip as libavcodec does and as the build tree's do.
# Usage: deb_package_test.sh BUILD_DIR SOURCE_DIR
#   (exit 77, skipped, without dpkg-deb, or dpkg-shlibdeps and the file command it needs)
set -euo pipefail
build=$1 source=$2
for tool in dpkg-deb dpkg-shlibdeps file; do command -v $tool >/dev/null || exit 77; done
. "$source/tests/install/common.sh"

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; exit 1; }
deb=$(echo "$scratch"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libavcodec libavformat libswscale libavutil; do
  grep -q "$library" <<<"$depends" || { echo "Depends lacks $library: $depends"; exit 1; }
done

dpkg -x "$deb" "$scratch/root"
prefix=$(sed -n 's/^prefix=//p' "$build/zorbit-codec-plugin.pc")
plugin=$(find "$scratch/root$prefix" -path '*/zorbit/plugins/zor_mp4_dec.so')
[ -n "$plugin" ] || { echo "no plug-in under */zorbit/plugins/ in the package"; exit 1; }
decode() {  # decode ZORBIT_DECODE PLUGIN Y4M
  "$1" --plugin "$2" --verify -o "$3" "$source/host/sample/sample.mp4" >/dev/null 2>"$scratch/decode.log" \
    || { cat "$scratch/decode.log"; exit 1; }
}
decode "$scratch/root$prefix/bin/zorbit-decode" "$plugin" "$scratch/installed.y4m"
decode "$build/host/zorbit-decode" "$build/src/plugin/zor_mp4_dec.so" "$scratch/built.y4m"
[ "$(stat -c %s "$scratch/installed.y4m")" -gt 100000 ] && cmp "$scratch/installed.y4m" "$scratch/built.y4m" \
  || { echo "the installed zorbit-decode and plug-in do not decode the sample as the built ones do"; exit 1; }
