#!/usr/bin/env bash
# The long connection-flood run: four flooding processes from 127.0.0.2-254,
# idle connections, half-open ones and stalled handshakes (the last also
# with a restarted client), then stalled handshakes from one address and
# from one IPv6 /64, 25 s each, while the paired host simulator logs in ten
# times; prints the logins, their times and the client's CPU, peak threads,
# descriptors and resident memory (see tests/e2e/flut.sh, whose short
# version runs in the test suite). FLUT_NEULING=1 adds the runs with a
# newcomer in the flooding /64 (FLUT_VERZUG_MS: how much longer its second
# pass takes to finish its handshake, 20 by default).
#
#   bench/flood.sh [build-folder] [seconds=25] [flooders=4] [logins=10]
set -euo pipefail
build="${1:-build}"
exec "$(dirname "$0")/../tests/e2e/flut.sh" "$build/apps/trelvani-windows/trelvani-windows" \
  "$build/apps/trelvani-probehost/trelvani-probehost" "$build/tests/e2e/trelvani-flut" "${4:-10}" "${3:-4}" 0 "${2:-25}"
