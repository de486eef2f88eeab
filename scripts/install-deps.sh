#!/usr/bin/env bash
# Installs the Debian packages kestrune builds with, when any is missing.
# With --fuzz, also clang and its runtime libraries (libFuzzer, sanitizers).
set -euo pipefail

packages=(g++ cmake pkg-config libicu-dev libgtest-dev libbenchmark-dev)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The Spark tests need a Java runtime, 17 or later: the release's own.
java_ok() {
  local v
  v=$(java -XshowSettings:properties -version 2>&1 | sed -n 's/^ *java.specification.version = //p')
  [ -n "$v" ] && [ "${v%%.*}" -ge 17 ] 2>/dev/null
}
if ! java_ok; then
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
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
