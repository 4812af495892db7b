#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# On a system that never built the project: installs the built packages with apt, then runs
# their autopkgtest (debian/tests) against them with the null runner, as Debian's CI would on
# a testbed: zorbit-decode on the sample and on clips, a find_package project (before any
# FFmpeg development package is there: the interface needs none) and the C example host
# built against the installed header with pkg-config.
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
echo "installed: $(printf '%s ' "${packages[@]##*/}")"

apt_install autopkgtest
# The tree given with a trailing slash is taken as built: its debian/tests run against the
# packages given, which autopkgtest installs from these files.
autopkgtest --output-dir "$scratch/autopkgtest" "${packages[@]}" "$source/" -- null \
  >"$scratch/autopkgtest.log" 2>&1 || { cat "$scratch/autopkgtest.log"; fail "autopkgtest failed"; }
sed -n '/@@@@@@@@@@@@@@@@@@@@ summary/,$p' "$scratch/autopkgtest.log"
