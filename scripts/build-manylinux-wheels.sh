#!/usr/bin/env bash
# Builds manylinux_2_17 wheels of kestrune into OUT_DIR for each TARGET:VERSION
# given (x86_64:3.11 aarch64:3.11 ...), cross-compiled with Zig against
# glibc 2.17, ICU and libstemmer linked statically
# (scripts/build-icu-cross.sh, scripts/build-stemmer-cross.sh), then
# checked and tagged by auditwheel.
#   scripts/build-manylinux-wheels.sh OUT_DIR TARGET:VERSION...
#
# The build runs in the host interpreter of VERSION (pyenv's, or the one on
# PATH), which gives scikit-build-core and pybind11; its own headers serve
# x86_64. An aarch64 build takes the headers, with the target's pyconfig.h,
# from Debian's arm64 libpythonVERSION-dev package (bookworm for 3.11,
# trixie for 3.13; Debian ships no other versions' any more), and tells
# scikit-build-core and pybind11 the target's extension suffix and platform.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OUT_DIR TARGET:VERSION..." >&2; exit 2; }
out=$1
shift
# shellcheck source=cross-env.sh
. "$(dirname "$0")/cross-env.sh"
# shellcheck source=wheel-common.sh
. "$root/scripts/wheel-common.sh"
mkdir -p "$out"
out=$(cd "$out" && pwd)
export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-2}
cross_tools
tools=$cross/tools

# Debian's arm64 headers for Python VERSION, pyconfig.h in place; prints
# the include directory.
arm64_headers() {
  local v=$1 dir=$cross/python-headers/aarch64-$v suite
  case $v in 3.11) suite=bookworm ;; 3.13) suite=trixie ;; *) return 1 ;; esac
  if [ ! -f "$dir/include/python$v/pyconfig.h" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/deb"
    (cd "$dir/deb" && cross_apt download "libpython$v-dev:arm64/$suite" >/dev/null 2>&1)
    dpkg -x "$dir"/deb/*.deb "$dir/root"
    mkdir -p "$dir/include"
    cp -r "$dir/root/usr/include/python$v" "$dir/include/"
    cp "$dir/root/usr/include/aarch64-linux-gnu/python$v/pyconfig.h" "$dir/include/python$v/pyconfig.h"
  fi
  echo "$dir/include/python$v"
}

build_requires=$(sed -n 's/^requires = \[\(.*\)\]$/\1/p' "$root/pyproject.toml" | grep -o '"[^"]*"' | tr -d '"')
for target in "$@"; do
  arch=${target%%:*}
  v=${target#*:}
  py=$(interpreter "$v") || { echo "wheel: no Python $v here to build with" >&2; exit 1; }
  icu=$(bash "$root/scripts/build-icu-cross.sh" "$arch")
  bin=$(cross_compilers "$arch")
  env=$cross/env-$v
  if ! "$env/bin/python" -c 'import scikit_build_core, pybind11' 2>/dev/null; then
    "$py" -m venv --clear "$env"
    # shellcheck disable=SC2086
    "$env/bin/python" -m pip install -q $build_requires
  fi
  stemmer=$(bash "$root/scripts/build-stemmer-cross.sh" "$arch")
  cmake_args="-DCMAKE_TOOLCHAIN_FILE=$bin/toolchain.cmake -DICU_ROOT=$icu -DKESTRUNE_WITH_LIBSTEMMER=ON
 -DKESTRUNE_LIBSTEMMER_INCLUDE=$stemmer/include -DKESTRUNE_LIBSTEMMER=$stemmer/lib/libstemmer.a"
  extra_env=()
  if [ "$arch" = aarch64 ]; then
    inc=$(arm64_headers "$v") || { echo "wheel: no arm64 headers for Python $v" >&2; exit 1; }
    suffix=.cpython-${v/./}-aarch64-linux-gnu.so
    cmake_args="$cmake_args -DPython_INCLUDE_DIR=$inc -DPYTHON_MODULE_EXTENSION=$suffix"
    extra_env=(SETUPTOOLS_EXT_SUFFIX="$suffix" _PYTHON_HOST_PLATFORM=linux-aarch64)
  fi
  raw=$cross/raw/$arch-$v
  rm -rf "$raw"
  echo "wheel: building for $arch, Python $v"
  # scikit-build-core gives `cmake --version` five seconds, twenty where CI
  # is set: a machine busy with a long build needs the twenty.
  (cd "$root" && env CI="${CI:-1}" CMAKE_ARGS="$cmake_args" "${extra_env[@]}" \
    "$env/bin/python" -m pip wheel -q --no-deps --no-build-isolation \
    --config-settings=build-dir="$cross/build/$arch-$v" -w "$raw" .)
  # auditwheel takes --plat only for the host's machine; left to itself it
  # tags a wheel for the oldest glibc its symbols allow.
  PATH="$tools/bin:$PATH" auditwheel repair -w "$raw/repaired" "$raw"/kestrune-*.whl
  wheel=$(ls "$raw"/repaired/kestrune-*.whl)
  case $wheel in
    *manylinux_2_17_"$arch".whl) mv "$wheel" "$out/" ;;
    *) echo "wheel: $wheel is not manylinux_2_17_$arch" >&2; exit 1 ;;
  esac
done
ls -la "$out"
