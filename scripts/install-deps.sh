#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the Debian packages the project needs, only those that are missing.
# Usage: scripts/install-deps.sh [--packaging] [extra-package ...]
#   --packaging: also what dpkg-buildpackage and lintian need for the Debian packages
set -euo pipefail

packaging=()
if [ "${1:-}" = --packaging ]; then
  shift
  packaging=(debhelper dpkg-dev lintian pkgconf)
fi
packages=(
  build-essential cmake pkg-config
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  ffmpeg            # makes the test fixtures and the benchmark corpus
  libgtest-dev
  valgrind          # shows that libavcodec reads nothing past the host's packets
  "${packaging[@]}"
  "$@"
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
