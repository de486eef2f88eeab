#!/usr/bin/env bash
# Makes the Debian roots the manylinux wheels are tested in, under
# $cross/roots (scripts/cross-env.sh), and the CPython interpreters in them.
# Prints the roots' directories, one a line.
#   scripts/wheel-roots.sh TARGET...
#
#   x86_64   Debian 11 (bullseye, glibc 2.31), the oldest release the
#            archive serves. Its own Python is 3.9, older than kestrune
#            supports, so CPython is compiled inside the root, with the
#            root's compiler and glibc, from the upstream source in
#            Debian's source packages of later releases: 3.11 (bookworm)
#            and 3.13 (trixie). No Debian release ships 3.10 or 3.12
#            sources any more, so those wheels are tested on the host only.
#   aarch64  Debian arm64 roots with their own python3: 12 (bookworm) for
#            3.11 and 13 (trixie) for 3.13, made with debootstrap --foreign
#            and finished under qemu-user-static (binfmt_misc, registered
#            here when missing).
set -euo pipefail
# shellcheck source=cross-env.sh
. "$(dirname "$0")/cross-env.sh"
mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $0 !~ /security/ {print $2; exit}' /etc/apt/sources.list)

# Versions built in the x86_64 root, and the Debian suite whose source
# package carries each one's upstream tarball.
X86_PYTHONS=${X86_PYTHONS:-"3.11:bookworm 3.13:trixie"}
# The Debian suites whose arm64 roots are made, for their own Python.
ARM64_SUITES=${ARM64_SUITES:-"bookworm trixie"}

# Runs a command in ROOT with /proc and /dev mounted for it.
in_root() {
  local r=$1 rc=0
  shift
  mount -t proc proc "$r/proc"
  mount --bind /dev "$r/dev"
  chroot "$r" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 "$@" || rc=$?
  umount "$r/dev" "$r/proc"
  return $rc
}

x86_64_root() {
  local r=$cross/roots/bullseye-amd64 entry v suite tarball dir
  if [ ! -f "$r/.done" ]; then
    rm -rf "$r"
    mkdir -p "$r"
    debootstrap --variant=minbase --arch=amd64 \
      --include=gcc,make,libc6-dev,zlib1g-dev,libffi-dev,libssl-dev,libbz2-dev,liblzma-dev,xz-utils \
      bullseye "$r" "$mirror" >&2
    touch "$r/.done"
  fi
  for entry in $X86_PYTHONS; do
    v=${entry%%:*}
    suite=${entry#*:}
    [ -x "$r/opt/python$v/bin/python$v" ] && continue
    mkdir -p "$cross/src/python$v"
    tarball=$(ls "$cross/src/python$v"/python"$v"_*.orig.tar.* 2>/dev/null | head -1 || true)
    if [ -z "$tarball" ]; then
      (cd "$cross/src/python$v" && cross_apt source --download-only "python$v/$suite" >/dev/null 2>&1)
      tarball=$(ls "$cross/src/python$v"/python"$v"_*.orig.tar.* | head -1)
    fi
    rm -rf "$r/build/python$v"
    mkdir -p "$r/build/python$v"
    tar -xf "$tarball" -C "$r/build/python$v" --strip-components=1
    echo "roots: compiling CPython $v in $r" >&2
    in_root "$r" sh -c "cd /build/python$v && ./configure -q --prefix=/opt/python$v >/dev/null &&
      make -s -j${JOBS:-2} >/dev/null 2>&1 && make -s install >/dev/null 2>&1" >&2
    rm -rf "$r/build/python$v"
  done
  echo "$r"
}

# One arm64 root for SUITE; prints its directory.
aarch64_root() {
  local suite=$1 r=$cross/roots/$1-arm64
  if [ ! -f "$r/.done" ]; then
    if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
      mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    fi
    [ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] || update-binfmts --enable qemu-aarch64
    rm -rf "$r"
    mkdir -p "$r"
    debootstrap --foreign --variant=minbase --arch=arm64 --include=python3,python3-venv \
      "$suite" "$r" "$mirror" >&2
    cp /usr/bin/qemu-aarch64-static "$r/usr/bin/"
    chroot "$r" /debootstrap/debootstrap --second-stage >&2
    touch "$r/.done"
  fi
  echo "$r"
}

for arch in "$@"; do
  case $arch in
    x86_64) x86_64_root ;;
    aarch64) for suite in $ARM64_SUITES; do aarch64_root "$suite"; done ;;
    *) echo "roots: unknown target $arch" >&2; exit 2 ;;
  esac
done
