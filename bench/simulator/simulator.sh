#!/usr/bin/env bash
# Small calls through the simulator's line protocol: throughput of getUri and
# stat read from a file, and sequential round trips, each against an echo
# through the same pipes. usage: simulator.sh BUILD_DIR [sim_calls.py options]
set -euo pipefail
build=${1:?usage: simulator.sh BUILD_DIR}
shift
here=$(cd "$(dirname "$0")" && pwd)
python3 "$here/sim_calls.py" "$build/App/vekshell" "$@"
