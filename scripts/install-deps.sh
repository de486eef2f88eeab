#!/usr/bin/env bash
# Installs the Debian packages kestrune builds with, when any is missing.
#   scripts/install-deps.sh          everything: library, tests, benchmarks, Python,
#                                    wheels
#   scripts/install-deps.sh --demo   what `make demo` needs: no GoogleTest or
#                                    Google Benchmark
#   scripts/install-deps.sh --fuzz   everything, and clang with its runtime
#                                    libraries (libFuzzer, sanitizers)
#   scripts/install-deps.sh --wheels everything, and what the manylinux wheels
#                                    are built and tested with (Debian test
#                                    roots, arm64 emulation)
set -euo pipefail

# libstemmer-dev: the Snowball stemmers (the library builds without them).
packages=(g++ cmake pkg-config libicu-dev libstemmer-dev)
# icu-devtools: make wheel cuts ICU's data with icupkg and genccode.
[ "${1:-}" = "--demo" ] || packages+=(libgtest-dev libbenchmark-dev icu-devtools)
# Word lists the Snowball stemmers are tested on.
[ "${1:-}" = "--demo" ] || packages+=(wamerican wfrench wngerman wspanish witalian
  wportuguese wdutch wswedish wdanish wnorwegian)
# The studio's browser tests drive headless Chromium.
[ "${1:-}" = "--demo" ] || packages+=(chromium chromium-driver)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi
[ "${1:-}" = "--wheels" ] && packages+=(debootstrap qemu-user-static binfmt-support dpkg-dev make)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The Spark tests need a Java runtime, 17 or later: the release's own (not
# the demo).
java_ok() {
  local v
  v=$(java -XshowSettings:properties -version 2>&1 | sed -n 's/^ *java.version = //p')
  [ -n "$v" ] && [ "${v%%.*}" -ge 17 ] 2>/dev/null
}
if [ "${1:-}" != "--demo" ] && ! java_ok; then
  case "$(. /etc/os-release && echo "${VERSION_ID:-}")" in
    12) missing+=(openjdk-17-jre-headless) ;;
    13) missing+=(openjdk-21-jre-headless) ;;
    *) missing+=(default-jre-headless) ;;
  esac
  # Slim images lack the manual directory the runtime's set-up links into.
  mkdir -p /usr/share/man/man1 2>/dev/null || true
fi
# A virtual environment needs venv and the Python headers.
if ! python3 -c 'import venv, ensurepip, sysconfig, os, sys; sys.exit(not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))' 2>/dev/null; then
  missing+=(python3-venv python3-dev)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# Another apt or dpkg (unattended upgrades on a fresh machine, a second
# build) may hold its locks: wait for them instead of failing. dpkg's lock
# is waited for by apt itself; the package lists' lock is retried here.
apt_get() {
  local waited=0 log
  log=$(mktemp)
  while ! $sudo apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$log"; do
    if grep -qi 'lock' "$log" && [ $waited -lt 600 ]; then
      [ $waited -eq 0 ] && echo "apt is busy: waiting for its lock" >&2
      sleep 10
      waited=$((waited + 10))
    else
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
  done
  cat "$log" >&2
  rm -f "$log"
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
