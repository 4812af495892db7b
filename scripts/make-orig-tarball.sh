#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Writes the upstream tarball of the Debian source package, zorbit-mp4-dec_VERSION.orig.tar.gz,
# with git archive from the release's tag vVERSION (or a commit given), without debian/, which
# the source package carries in its own debian.tar. The same commit gives the same bytes:
# git fixes the order, the owners and the times (the commit's).
# Usage: scripts/make-orig-tarball.sh [OUT_DIR [COMMIT]]   (OUT_DIR: .. by default)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-..}
source_name=$(dpkg-parsechangelog -S Source)
version=$(dpkg-parsechangelog -S Version)
version=${version#*:}
upstream=${version%-*}
# One version: the changelog's upstream part is the one CMake builds.
cmake_version=$(sed -n 's/^project(zorbit_mp4_dec VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
[ "$cmake_version" = "$upstream" ] \
  || { echo "make-orig-tarball.sh: debian/changelog says $upstream, CMakeLists.txt $cmake_version" >&2; exit 1; }
commit=${2:-v$upstream}
git rev-parse -q --verify "$commit^{commit}" >/dev/null \
  || { echo "make-orig-tarball.sh: no commit $commit (tag the release, or name a commit)" >&2; exit 1; }
tarball=$out/${source_name}_$upstream.orig.tar.gz
git archive --format=tar.gz --prefix="$source_name-$upstream/" -o "$tarball" "$commit" -- . ':(exclude)debian'
echo "$tarball"
