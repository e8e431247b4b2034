#!/usr/bin/env bash
# Runs the README's test command as a new user would: in a fresh, minimal Debian 12 root
# (debootstrap --variant=minbase), with only git and ca-certificates added, on a clone of this
# repository's HEAD.
#   tools/check-fresh.sh [COMMAND]     (default: ./test.sh)
# The root is made in build-fresh/ (the debootstrapped base is kept in build-fresh/base between
# runs and copied afresh each time). It gets its own /proc, its own /dev/pts instance (the terminal
# tests open pseudo-terminals) and a tmpfs on /dev/shm; the host's /dev is never bound into it.
# The root is removed at the end unless KEEP=1. Needs root and the network to a Debian mirror (the
# mirror this machine's apt uses, or MIRROR=URL).
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "check-fresh: $*"; }
die() { echo "check-fresh: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap and chroot)"
command=${1:-./test.sh}

. tools/debian-root.sh

work=$PWD/build-fresh
base=$work/base
root=$work/root
mkdir -p "$work"

mounts=(proc dev/pts dev/shm)
unmount() {
  local m
  for m in "${mounts[@]}"; do
    if mountpoint -q "$root/$m" 2>/dev/null; then umount "$root/$m"; fi
  done
}
cleanup() {
  unmount
  if [ "${KEEP:-0}" != 1 ] && [ -d "$root" ]; then
    # Only after every mount is gone, and never across into another file system.
    for m in "${mounts[@]}"; do mountpoint -q "$root/$m" 2>/dev/null && return; done
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

make_base "$base" "$work/debootstrap.log"
touch "$base/.ready"

unmount
rm -rf --one-file-system "$root"
cp -a "$base" "$root"
# HEAD as a bundle that the root clones from (also from a worktree, whose .git points outside).
git bundle create -q "$root/root/head.bundle" HEAD
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"

in_root() { chroot "$root" /usr/bin/env -i HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
              PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

say "apt-get install git ca-certificates"
in_root apt-get update -qq >"$work/apt.log" 2>&1 || die "apt-get update failed; see $work/apt.log"
in_root apt-get install -y -qq git ca-certificates >>"$work/apt.log" 2>&1 ||
  die "installing git failed; see $work/apt.log"
in_root git clone -q /root/head.bundle /root/tree
say "running $command in a clone of $(git rev-parse --short HEAD)"
status=0
in_root /bin/bash -c "cd /root/tree && $command" || status=$?
if [ "$status" -ne 0 ]; then
  die "$command failed with status $status in the fresh root"
fi
say "$command passed in the fresh root"
