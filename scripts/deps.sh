#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Each subsystem lists its own packages in scripts/deps.d/*.txt (one name per
# line, '#' starts a comment). apt is only touched when something is missing.
#
#   scripts/deps.sh                 every list
#   scripts/deps.sh build shell-services   only the lists named (without .txt)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lists=()
if [ $# -eq 0 ]; then
  lists=("$here"/deps.d/*.txt)
else
  for name in "$@"; do
    case "$name" in
      */*|.*|'') echo "deps: '$name' is not a list name" >&2; exit 2 ;;
    esac
    if [ ! -f "$here/deps.d/$name.txt" ]; then
      echo "deps: no list scripts/deps.d/$name.txt" >&2
      exit 2
    fi
    lists+=("$here/deps.d/$name.txt")
  done
fi
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
