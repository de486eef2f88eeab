#!/usr/bin/env bash
# Builds ICU's common and i18n libraries for TARGET (x86_64, aarch64) with
# Zig against glibc 2.17, from Debian's source package of the release the
# wheels follow, as static position-independent archives with the data cut
# to what kestrune uses linked into libicuuc.a. Prints the prefix (include/,
# lib/), which CMake's FindICU takes as ICU_ROOT.
#   scripts/build-icu-cross.sh TARGET
#
# Only the two libraries are compiled, from ICU's own source lists; no
# tools, tests or data build. The data comes from the prebuilt package in
# the source tree (little-endian, as both targets are), cut with the host's
# icupkg and turned into assembly with genccode (icu-devtools), which the
# target's assembler takes.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 TARGET" >&2; exit 2; }
arch=$1
# shellcheck source=cross-env.sh
. "$(dirname "$0")/cross-env.sh"
# shellcheck source=wheel-common.sh
. "$(dirname "$0")/wheel-common.sh"
prefix=$cross/icu-$arch
if [ -f "$prefix/lib/libicuuc.a" ] && [ -f "$prefix/lib/libicui18n.a" ]; then
  echo "$prefix"
  exit 0
fi
bin=$(cross_compilers "$arch")

# Debian's source package, patches applied.
src_root=$cross/src
if ! ls -d "$src_root"/icu-*/source/common >/dev/null 2>&1; then
  mkdir -p "$src_root"
  # The suite's own version.
  version=$(cross_apt source --print-uris "icu/$ICU_SUITE" 2>/dev/null |
    sed -n "s/.*'icu_\([^']*\)\.dsc'.*/\1/p" | head -1)
  [ -n "$version" ] || { echo "icu: no source package in $ICU_SUITE" >&2; exit 1; }
  (cd "$src_root" && cross_apt source "icu=$version" >/dev/null 2>&1)
fi
src=$(ls -d "$src_root"/icu-*/source | head -1)
major=$(sed -n 's/^#define U_ICU_VERSION_MAJOR_NUM \([0-9]*\).*/\1/p' "$src/common/unicode/uvernum.h")

obj=$cross/icu-build-$arch
mkdir -p "$obj"
# Parts of ICU kestrune never reaches (formatting, collation, regular
# expressions, IDNA, legacy converters) are configured out; the installed
# unicode/uconfig.h carries the same switches for what is built against it.
switches="UCONFIG_NO_FORMATTING UCONFIG_NO_COLLATION UCONFIG_NO_REGULAR_EXPRESSIONS
 UCONFIG_NO_IDNA UCONFIG_NO_LEGACY_CONVERSION"
# ICU's Linux build flags, static: no dynamic loading, no plugins.
flags="-O2 -g0 -fPIC -ffunction-sections -fdata-sections -DU_STATIC_IMPLEMENTATION \
 -DU_ATTRIBUTE_DEPRECATED= -DU_HAVE_ELF_H=1 -DU_ENABLE_DYLOAD=0 -D_REENTRANT \
 $(for s in $switches; do printf -- ' -D%s=1' "$s"; done) -I$src/common"
{
  echo "all: libicuuc.a libicui18n.a"
  for lib in common i18n; do
    def=U_COMMON_IMPLEMENTATION
    [ $lib = i18n ] && def=U_I18N_IMPLEMENTATION
    objs=""
    while read -r f; do
      [ -n "$f" ] || continue
      o=$lib/${f%.*}.o
      objs="$objs $o"
      case $f in
        *.c) echo "$o: $src/$lib/$f"; echo "	@mkdir -p \$(@D) && $bin/cc -std=c11 $flags -D$def -I$src/$lib -c \$< -o \$@" ;;
        *) echo "$o: $src/$lib/$f"; echo "	@mkdir -p \$(@D) && $bin/c++ -std=c++17 $flags -D$def -I$src/$lib -c \$< -o \$@" ;;
      esac
    done <"$src/$lib/sources.txt"
    out=libicuuc.a
    [ $lib = i18n ] && out=libicui18n.a
    extra=""
    [ $lib = common ] && extra=" icudata.o"
    echo "$out:$objs$extra"
    echo "	rm -f \$@ && $bin/ar rcs \$@ \$^"
  done
  echo "icudata.o: icudata.S"
  echo "	$bin/cc -c \$< -o \$@"
} >"$obj/Makefile"

# The data, cut, as assembly defining icudt${major}_dat.
rm -rf "$obj/data"
mkdir -p "$obj/data/cut"
icu_data_cut "$src/data/in/icudt${major}l.dat" "$obj/data/cut/icudt${major}l.dat"
genccode -q -a gcc -e "icudt$major" -d "$obj/data" "$obj/data/cut/icudt${major}l.dat"
cp "$obj/data/icudt${major}l_dat.S" "$obj/icudata.S"

echo "icu: building ICU $major for $arch in $obj" >&2
make -C "$obj" -j "${JOBS:-2}" >&2
rm -rf "$prefix"
mkdir -p "$prefix/lib" "$prefix/include/unicode"
cp "$obj/libicuuc.a" "$obj/libicui18n.a" "$prefix/lib/"
cp "$src"/common/unicode/*.h "$src"/i18n/unicode/*.h "$prefix/include/unicode/"
{
  for s in $switches; do printf '#define %s 1\n' "$s"; done
  cat "$src/common/unicode/uconfig.h"
} >"$prefix/include/unicode/uconfig.h"
echo "$prefix"
