#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the Debian source and binary packages as Debian does, from the upstream tarball and
# this tree's debian/ (readied for this release by scripts/debian-backport.sh), and checks
# them: lintian -I -E --pedantic shows no tag that is not overridden, the .changes and every
# package carry the changelog's version, the plug-in has no SONAME and one exported symbol,
# the binaries depend on this release's FFmpeg libraries, zorbit-decode on its plug-in and
# the -dev package on pkgconf. With --reproducible, the source package is built again in
# another folder and the .debs must be the same bytes.
# Usage: debian_build.sh OUT ORIG_TARBALL [--reproducible]
#   (as root; OUT gets the source package, the .debs, the .changes and the build logs)
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: debian_build.sh OUT ORIG_TARBALL [--reproducible]}
orig=${2:?usage: debian_build.sh OUT ORIG_TARBALL [--reproducible]}
reproducible=${3:-}
fail() { echo "$*" >&2; exit 1; }
jobs=${JOBS:-$(nproc)}

rm -rf "$out"
mkdir -p "$out"
"$source/scripts/install-deps.sh" --packaging >"$out/deps.log" 2>&1 \
  || { tail -20 "$out/deps.log"; fail "installing the build dependencies failed"; }
cp "$orig" "$out/"
# NAME_VERSION.orig.tar.gz holds NAME-VERSION/.
tree=$out/$(basename "$orig" .orig.tar.gz | tr _ -)
tar -C "$out" -xzf "$orig"
cp -a "$source/debian" "$tree/"
bash "$source/scripts/debian-backport.sh" "$tree"
start=$(date +%s)
(cd "$tree" && dpkg-buildpackage -us -uc -j"$jobs") >"$out/build.log" 2>&1 \
  || { tail -40 "$out/build.log"; fail "dpkg-buildpackage failed (log: $out/build.log)"; }
echo "dpkg-buildpackage -us -uc: $(($(date +%s) - start)) s, $(grep -o '[0-9]*% tests passed.*' "$out/build.log")"

changes=$(echo "$out"/*.changes)
[ -f "$changes" ] || fail "no .changes in $out"
echo "lintian $(lintian --version | awk '{print $2}') -I -E --pedantic on $(basename "$changes") (its .dsc and .debs):"
lintian -I -E --pedantic --fail-on error,warning,info,pedantic,experimental "$changes" \
  || fail "lintian is not clean"

version=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
[ "$(grep '^Version:' "$changes")" = "Version: $version" ] || fail "$(basename "$changes") says $(grep '^Version:' "$changes")"
for deb in "$out"/*.deb; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb") has version $(dpkg-deb -f "$deb" Version)"
done

deb() { echo "$out/$1_${version}_$(dpkg --print-architecture).deb"; }
depends() { dpkg-deb -f "$(deb "$1")" Depends; }
grep -qF "zorbit-plugin-mp4-dec (= $version)" <<<"$(depends zorbit-decode)" \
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

if [ "$reproducible" = --reproducible ]; then
  # The same source package in a folder of another name and depth; the suite has run once.
  again=$out/rebuilt/elsewhere
  mkdir -p "$again"
  dpkg-source -x "$(echo "$out"/*.dsc)" "$again/tree" >"$out/rebuild.log" 2>&1
  (cd "$again/tree" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b -j"$jobs") \
    >>"$out/rebuild.log" 2>&1 || { tail -40 "$out/rebuild.log"; fail "the second build failed"; }
  for deb in "$out"/*.deb; do
    cmp -s "$deb" "$again/$(basename "$deb")" || fail "not reproducible: $(basename "$deb") differs"
  done
  echo "reproducible: the same .debs from $tree and $again/tree"
fi
