#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs the test suite (or another command) inside a cached minimal Debian chroot.
# Usage: scripts/chroot-test.sh RELEASE [command ...]     (as root; RELEASE: trixie, sid, ...)
#   default command: bash scripts/test.sh
# The chroot is made once with debootstrap under /var/cache/zorbit-chroots/RELEASE, from the
# mirror this machine's apt uses, and its packages are brought up to date at each run. The
# project is copied in (without build directories), so the chroot's build never touches the
# host's build/. JOBS is passed through to the command.
set -euo pipefail
cd "$(dirname "$0")/.."

release=${1:?usage: scripts/chroot-test.sh RELEASE [command ...]}
shift
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(bash scripts/test.sh)
[ "$(id -u)" -eq 0 ] || { echo "chroot-test.sh: needs root (debootstrap, mount, chroot)" >&2; exit 1; }

cache=${ZORBIT_CHROOT_CACHE:-/var/cache/zorbit-chroots}
root=$cache/$release
project=/root/zor_mp4_dec

# The Debian mirror of this machine's apt sources (deb822 or one-line form).
mirror() {
  local uri
  uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null \
        | awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }')
  [ -n "$uri" ] || uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
        | awk '$1 == "deb" && $2 ~ /\/debian\/?$/ { print $2; exit }')
  echo "${uri:-http://deb.debian.org/debian}"
}

mkdir -p "$cache"
# One run per release at a time: two would share the mounts and the copy.
exec 9>"$cache/$release.lock"
flock 9

# Left over from a run killed outright (the lock says none is running now).
for stale in "$root"{/dev,/sys,/proc} "$root.new"{/dev,/sys,/proc}; do
  mountpoint -q "$stale" || continue
  mount --make-rslave "$stale"
  umount -R -l "$stale"
done
# --one-file-system: never follow a mount that is still there into the host's own files.
if [ ! -e "$root/.zorbit-complete" ]; then
  command -v debootstrap >/dev/null || scripts/install-deps.sh debootstrap
  rm -rf --one-file-system "$root.new"
  echo "Making the $release chroot from $(mirror)"
  debootstrap --variant=minbase "$release" "$root.new" "$(mirror)" >"$cache/$release.debootstrap.log" 2>&1 \
    || { tail -20 "$cache/$release.debootstrap.log" >&2; exit 1; }
  # Unstable's Release file on a mirror or snapshot can be older than its Valid-Until date
  # (unstable's is only valid for a week), and apt would then refuse every update.
  if [ "$release" = sid ] || [ "$release" = unstable ]; then
    echo 'Acquire::Check-Valid-Until "false";' >"$root.new/etc/apt/apt.conf.d/99zorbit-valid-until"
  fi
  echo 'APT::Install-Recommends "false";' >"$root.new/etc/apt/apt.conf.d/99zorbit-no-recommends"
  touch "$root.new/.zorbit-complete"
  rm -rf --one-file-system "$root"
  mv "$root.new" "$root"
fi

mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -R "${mounts[$i]}" 2>/dev/null || umount -R -l "${mounts[$i]}" || true
  done
}
trap cleanup EXIT
# A signal ends the chroot's processes too, so that nothing keeps the mounts busy.
child=
trap '[ -z "$child" ] || kill -TERM -- -"$child" 2>/dev/null; exit 130' INT TERM HUP

# Each mount is made a slave before anything unmounts it, so that unmounting the chroot's
# /dev can never take the host's /dev/pts or /dev/shm with it.
mount_in() {  # mount_in TARGET mount-args ...
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mount --make-rslave "$target"
  mounts+=("$target")
}
mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --rbind /dev
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# A fresh copy of the working tree, without git's files and build output, so that nothing
# stale gets in.
rm -rf "$root$project"
mkdir -p "$root$project"
tar -C . --exclude=./.git --exclude='./build*' --exclude=./out --exclude=./bench/corpus -cf - . | tar -C "$root$project" -xf -

# In a process group of its own, waited for so that a signal reaches the trap at once.
in_chroot() {
  setsid chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    DEBIAN_FRONTEND=noninteractive PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${JOBS:+JOBS=$JOBS} "$@" &
  child=$!
  wait "$child"
}

echo "Refreshing the $release chroot's packages"
in_chroot apt-get update -qq
in_chroot apt-get dist-upgrade -y -qq >/dev/null
in_chroot sh -c '. /etc/os-release; echo "In $PRETTY_NAME"'
in_chroot bash -c "cd $project && $(printf '%q ' "${command[@]}")"
