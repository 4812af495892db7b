#!/usr/bin/env bash
# Builds the Debian packages from a clean copy of the tree with this system's own build
# dependencies, and checks them: lintian gives no error and no warning, every package
# carries this release in its version, the plug-in has no SONAME and one exported symbol,
# the binaries depend on this release's FFmpeg libraries, zorbit-decode on its plug-in and
# the -dev package on pkgconf.
# Usage: debian_build.sh OUT   (as root; OUT gets the .debs, the .changes and build.log)
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: debian_build.sh OUT}
fail() { echo "$*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/src"
"$source/scripts/install-deps.sh" --packaging >"$out/deps.log" 2>&1 \
  || { tail -20 "$out/deps.log"; fail "installing the build dependencies failed"; }
tar -C "$source" --exclude=./.git --exclude='./build*' --exclude=./out --exclude=./bench/corpus \
  --exclude='./obj-*' -cf - . | tar -C "$out/src" -xf -
(cd "$out/src" && dpkg-buildpackage -us -uc -b -j"${JOBS:-$(nproc)}") >"$out/build.log" 2>&1 \
  || { tail -40 "$out/build.log"; fail "dpkg-buildpackage failed (log: $out/build.log)"; }

changes=$(echo "$out"/*.changes)
[ -f "$changes" ] || fail "no .changes in $out"
echo "lintian $(lintian --version | awk '{print $2}') on $(basename "$changes"):"
lintian --display-info --fail-on error,warning "$changes" || fail "lintian is not clean"

# The release, read from debian_version ("12.8", or "forky/sid" in testing and unstable).
read -r debian_version </etc/debian_version
case $debian_version in
  [0-9]*) release=deb${debian_version%%.*} ;;
  */sid) release=sid ;;
  *) fail "unknown release $debian_version" ;;
esac
source_version=$(dpkg-parsechangelog -l "$out/src/debian/changelog" -S Version)
for deb in "$out"/*.deb; do
  version=$(dpkg-deb -f "$deb" Version)
  [ "$version" = "$source_version~$release" ] || fail "$(basename "$deb") has version $version"
done

deb() { echo "$out/$1_${source_version}~${release}_$(dpkg --print-architecture).deb"; }
depends() { dpkg-deb -f "$(deb "$1")" Depends; }
grep -qF "zorbit-plugin-mp4-dec (= $source_version~$release)" <<<"$(depends zorbit-decode)" \
  || fail "zorbit-decode does not depend on its plug-in package"
grep -qw pkgconf <<<"$(depends zorbit-codec-plugin-dev)" || fail "the -dev package does not depend on pkgconf"
grep -q 'libavcodec[0-9]' <<<"$(depends zorbit-plugin-mp4-dec)" || fail "the plug-in does not depend on libavcodec"
grep -q 'libavformat[0-9]' <<<"$(depends zorbit-decode)" || fail "zorbit-decode does not depend on libavformat"
dpkg -x "$(deb zorbit-plugin-mp4-dec)" "$out/plugin"
plugin=$(find "$out/plugin/usr/lib" -path '*/zorbit/plugins/zor_mp4_dec.so')
[ -n "$plugin" ] || fail "no zorbit/plugins/zor_mp4_dec.so in the plug-in package"
! grep -q SONAME <<<"$(readelf -d "$plugin")" || fail "the packaged plug-in has a SONAME"
symbols=$(nm -D --defined-only "$plugin" | awk '{print $3}')
[ "$symbols" = zorbit_codec_plugin ] || fail "the packaged plug-in exports: $symbols"
echo "built: $(cd "$out" && echo *.deb)"
