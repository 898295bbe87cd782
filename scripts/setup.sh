#!/usr/bin/env bash
# Installs the Debian packages the Linux build needs, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libssl-dev nlohmann-json3-dev libicu-dev libcurl4-openssl-dev
          libgtest-dev libgmock-dev googletest libbenchmark-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
