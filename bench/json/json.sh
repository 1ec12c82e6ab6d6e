#!/usr/bin/env bash
# The JSON text benchmark (JSONTextBenchmark.cpp): each writer and reader
# repeated, reported as min/median/max with the ratio of the shell's JSON text
# to each library measured in the same run.
#   bench/json/json.sh BUILD_DIR [--runs R]
set -euo pipefail
build=${1:?usage: json.sh BUILD_DIR [--runs R]}
shift
runs=7
if [ "${1:-}" = "--runs" ]; then
  runs=${2:?--runs needs a number}
fi
here=$(cd "$(dirname "$0")" && pwd)
program="$build/bench/json/json_text"
if [ ! -x "$program" ]; then
  echo "json benchmark skipped: $program is not built (needs libsimdjson-dev)"
  exit 0
fi
"$program" --benchmark_repetitions="$runs" --benchmark_format=json | python3 "$here/report.py"
