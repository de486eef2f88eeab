#!/usr/bin/env bash
# Builds libstemmer (the Snowball stemmers) for TARGET (x86_64, aarch64)
# with Zig against glibc 2.17, from Debian's source package of the release
# the wheels follow: the same algorithms as the machine's libstemmer-dev.
# Prints the prefix (include/libstemmer.h, lib/libstemmer.a).
#   scripts/build-stemmer-cross.sh TARGET
#
# The Snowball compiler is built for the host and generates the C sources
# (the upstream `dist_libstemmer_c` step); only those are compiled for the
# target, position-independent, to be linked into the extension modules.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 TARGET" >&2; exit 2; }
arch=$1
# shellcheck source=cross-env.sh
. "$(dirname "$0")/cross-env.sh"
prefix=$cross/stemmer-$arch
if [ -f "$prefix/lib/libstemmer.a" ] && [ -f "$prefix/include/libstemmer.h" ]; then
  echo "$prefix"
  exit 0
fi
bin=$(cross_compilers "$arch")

# Debian's source package, patches applied, and its C sources generated
# once for every target.
src_root=$cross/src/snowball
dist=$(ls -d "$src_root"/dist/libstemmer_c-* 2>/dev/null | head -1 || true)
if [ -z "$dist" ]; then
  rm -rf "$src_root"
  mkdir -p "$src_root"
  (cd "$src_root" && cross_apt source "snowball/$ICU_SUITE" >/dev/null 2>&1)
  tree=$(ls -d "$src_root"/snowball-*/ | head -1)
  make -s -C "$tree" -j"${JOBS:-2}" dist_libstemmer_c >/dev/null
  mkdir -p "$src_root/dist"
  tar -xzf "$tree"/dist/libstemmer_c-*.tar.gz -C "$src_root/dist"
  dist=$(ls -d "$src_root"/dist/libstemmer_c-* | head -1)
fi

obj=$cross/stemmer-build-$arch
rm -rf "$obj"
cp -r "$dist" "$obj"
make -s -C "$obj" -j"${JOBS:-2}" CC="$bin/cc" AR="$bin/ar" \
  CFLAGS="-O2 -g0 -fPIC -ffunction-sections -fdata-sections -Iinclude" libstemmer.a >&2
mkdir -p "$prefix/lib" "$prefix/include"
cp "$obj/libstemmer.a" "$prefix/lib/"
cp "$obj/include/libstemmer.h" "$prefix/include/"
rm -rf "$obj"
echo "$prefix"
