#!/usr/bin/env bash
# Builds and runs a small program against kestrune the three ways a C++
# project can take it: find_package and pkg-config on an installed tree
# (installed from BUILD_DIR, then moved, so both must be relocatable), and
# add_subdirectory on the source tree.
#   tests/consumer/run.sh BUILD_DIR WORK_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR WORK_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/tests/consumer
build=$(cd "$1" && pwd)
rm -rf "$2"
mkdir -p "$2"
work=$(cd "$2" && pwd)
jobs=${JOBS:-2}
cxx=${CXX:-c++}

cmake --install "$build" --prefix "$work/staging" >/dev/null
mv "$work/staging" "$work/prefix"
prefix=$work/prefix

echo "consumer: find_package(kestrune)"
cmake -S "$here/find_package" -B "$work/find_package" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/find_package" -j "$jobs" >/dev/null
"$work/find_package/consumer"

echo "consumer: pkg-config kestrune"
pc=$(find "$prefix" -name kestrune.pc)
export PKG_CONFIG_PATH=$(dirname "$pc")${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
# shellcheck disable=SC2046
"$cxx" $(pkg-config --cflags kestrune) "$here/consumer.cpp" \
  $(pkg-config --libs kestrune) -o "$work/pkg_config_consumer"
"$work/pkg_config_consumer"

echo "consumer: add_subdirectory(kestrune)"
cmake -S "$here/add_subdirectory" -B "$work/add_subdirectory" \
  -DKESTRUNE_SOURCE_DIR="$root" >/dev/null
cmake --build "$work/add_subdirectory" -j "$jobs" >/dev/null
"$work/add_subdirectory/consumer"
echo "consumer: all three builds ran"
