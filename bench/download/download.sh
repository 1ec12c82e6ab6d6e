#!/usr/bin/env bash
# downloadFile of 1 GiB from a loopback server through `vekshell sim`, beside `curl -o`
# of the same URL and curl to /dev/null in the same run (goal: downloadFile at least 2x
# curl -o). Usage: download.sh BUILD_DIR [SIZE_BYTES]; VEK_BENCH_ROUNDS sets the rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/bench_download.py" "$@"
