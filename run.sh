#!/usr/bin/env bash
# Installs what is missing, builds, and starts the client with the given switches.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target trelvani-windows
exec ./build/apps/trelvani-windows/trelvani-windows "$@"
