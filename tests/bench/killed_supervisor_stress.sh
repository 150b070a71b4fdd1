#!/usr/bin/env bash
# Runs each scenario of tests/jobs/killed_supervisor_test.cpp (a job's supervisor killed from
# outside) many times, pinned to two cores beside a busy loop on them as CI's machine is, and
# prints the survivors and the app's zombies per scenario.
#
#   tests/bench/killed_supervisor_stress.sh [runs per scenario, default 20] [build folder, default build/dev]
set -euo pipefail
runs="${1:-20}"
build="${2:-build/dev}"
cd "$(dirname "$0")/../.."
taskset -c 0,1 sh -c 'while :; do :; done' &
busy=$!
log="$(mktemp)"
status=0
ZT_STRESS_RUNS="$runs" taskset -c 0,1 "$build/zt_tests" --gtest_filter='Scenarios/KilledSupervisor.*' >"$log" 2>&1 ||
  status=$?
kill -0 "$busy" 2>/dev/null || echo "note: the busy loop had ended before the runs did"
kill "$busy" 2>/dev/null || true
wait "$busy" 2>/dev/null || true
grep -E '^\[remains\]|still running|^run [0-9]+:' "$log" || true
grep -E '^\[  (PASSED|FAILED)  \]' "$log" || true
rm -f "$log"
exit "$status"
