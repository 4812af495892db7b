#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Debian packages of one release: the source and binary packages built with
# dpkg-buildpackage from the upstream tarball of this tree's tracked files (made by
# scripts/make-orig-tarball.sh) and checked with lintian on that release (this machine when
# it runs it, else its cached chroot, as scripts/chroot-test.sh keeps them), then installed
# with apt on a system that never built the project and tested there with autopkgtest
# (debian_build.sh, debian_installed_test.sh). --reproducible builds them twice.
# Usage: tests/install/debian_package_test.sh RELEASE [--reproducible]
#   (as root; RELEASE: bookworm, trixie, sid)
#
# The system that never built anything is a throwaway copy of a minimal debootstrap chroot
# of the release, kept pristine in $cache/fresh/RELEASE (made once, brought up to date at
# each run, never installed into). A copy costs a few seconds; purging a build chroot's
# packages would leave behind whatever the purge misses, and debootstrap takes a minute.
# Only apt's downloaded archives carry over from one copy to the next, in
# $cache/fresh/RELEASE.archives, which holds .deb files and no installed state (the pristine
# chroot keeps none, so the copy is small).
set -euo pipefail
cd "$(dirname "$0")/../.."
release=${1:?usage: debian_package_test.sh RELEASE [--reproducible]}
reproducible=${2:-}
[ "$(id -u)" -eq 0 ] || { echo "debian_package_test.sh: needs root" >&2; exit 1; }
cache=${ZORBIT_CHROOT_CACHE:-/var/cache/zorbit-chroots}
fresh=$cache/fresh
mkdir -p "$fresh"

# Left by a run killed outright: unmount what is still mounted, then remove it.
remove_throwaway() {
  local dir=$1 mount
  for mount in "$dir/$release"{/dev,/sys,/proc}; do
    mountpoint -q "$mount" || continue
    mount --make-rslave "$mount"
    umount -R -l "$mount"
  done
  rm -rf --one-file-system "$dir"
}
for stale in "$fresh/$release".throwaway.*; do
  [ -d "$stale" ] && remove_throwaway "$stale"
done

host_debs= throwaway= orig_dir=
cleanup() {
  [ -z "$host_debs" ] || rm -rf "$host_debs"
  [ -z "$orig_dir" ] || rm -rf "$orig_dir"
  [ -z "$throwaway" ] || remove_throwaway "$throwaway"
}
trap cleanup EXIT

# 1. The upstream tarball of the tracked files as they are (a commit of the working tree's
# changes when there are any, made without touching the tree or the index), then the build
# and lintian on the release itself.
commit=$(git stash create)
commit=${commit:-HEAD}
if [ "$release" = "$(. /etc/os-release; echo "${VERSION_CODENAME:-}")" ]; then
  host_debs=$(mktemp -d /var/tmp/zorbit-debs.XXXXXX)
  orig_dir=$(mktemp -d /var/tmp/zorbit-orig.XXXXXX)
  orig=$(bash scripts/make-orig-tarball.sh "$orig_dir" "$commit")
  debs=$host_debs
  bash tests/install/debian_build.sh "$debs" "$orig" $reproducible
else
  # In the chroot's /root, where its build sees it (made first if it is not there yet).
  [ -e "$cache/$release/.zorbit-complete" ] || bash scripts/chroot-test.sh "$release" true
  orig_dir=$(mktemp -d "$cache/$release/root/zorbit-orig.XXXXXX")
  orig=$(bash scripts/make-orig-tarball.sh "$orig_dir" "$commit")
  bash scripts/chroot-test.sh "$release" bash tests/install/debian_build.sh /root/zorbit-debs \
    "/root/${orig#"$cache/$release/root/"}" $reproducible
  debs=$cache/$release/root/zorbit-debs
fi

# 2. Installed on a fresh system, and tested there.
ZORBIT_CHROOT_CACHE=$fresh bash scripts/chroot-test.sh "$release" apt-get clean
throwaway=$(mktemp -d "$fresh/$release.throwaway.XXXXXX")
cp -a "$fresh/$release" "$throwaway/$release"
mkdir -p "$fresh/$release.archives" "$throwaway/$release/root/zorbit-debs"
cp -al "$fresh/$release.archives/." "$throwaway/$release/var/cache/apt/archives/"
cp "$debs"/*.deb "$throwaway/$release/root/zorbit-debs/"
ZORBIT_CHROOT_CACHE=$throwaway bash scripts/chroot-test.sh "$release" bash -c \
  'bash tests/install/debian_installed_test.sh /root/zorbit-debs && apt-get autoclean -qq' 
# What apt fetched, for the next copy (hard links: no data is copied).
rm -rf "$fresh/$release.archives"
mkdir -p "$fresh/$release.archives"
find "$throwaway/$release/var/cache/apt/archives" -maxdepth 1 -name '*.deb' \
  -exec cp -l -t "$fresh/$release.archives" {} +
