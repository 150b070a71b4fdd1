#!/usr/bin/env bash
# Runs each scenario of tests/jobs/killed_supervisor_test.cpp (a job's keepers killed or stopped
# from outside, a first thread that ended, a traced program; in a cgroup and kept by the reaper
# alone) many times, and as many times the failed look after stopping
# (process_signal_test.cpp) and the cancel without /proc (jobs_test.cpp), pinned to two cores
# beside a busy loop on them as CI's machine is. Prints what each scenario left (running,
# stopped, zombies), the app's zombies, the slowest answer, and the machine's load before and after.
#
#   tests/bench/killed_supervisor_stress.sh [runs per scenario, default 20] [build folder, default build/dev]
set -euo pipefail
runs="${1:-20}"
build="${2:-build/dev}"
cd "$(dirname "$0")/../.."
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c 0,1 sh -c 'while :; do :; done' &
busy=$!
log="$(mktemp)"
status=0
ZT_STRESS_RUNS="$runs" taskset -c 0,1 "$build/zt_tests" --gtest_filter='Scenarios/KilledSupervisor.*' >"$log" 2>&1 ||
  status=$?
taskset -c 0,1 "$build/zt_tests" --gtest_repeat="$runs" \
  --gtest_filter='KillForGood.*:JobRegistry.WithoutProc*' >>"$log" 2>&1 || status=$?
kill -0 "$busy" 2>/dev/null || echo "note: the busy loop had ended before the runs did"
kill "$busy" 2>/dev/null || true
wait "$busy" 2>/dev/null || true
grep -E '^\[remains\]|left: |^run [0-9]+|Failure' "$log" || true
for t in KillForGood.AFailedLookAfterStoppingKillsWhatWasStopped \
  JobRegistry.WithoutProcACancelStillSendsSigtermFirstAndLeavesNothing; do
  echo "$t: $(grep -c "^\[       OK \] $t" "$log") of $runs passed, $(grep -c "^\[  FAILED  \] $t (" "$log") failed," \
    "$(grep -c "^\[  SKIPPED \] $t" "$log") skipped"
done
grep -E '^\[  (PASSED|FAILED)  \]' "$log" | sort | uniq -c || true
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$log"
exit "$status"
