#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ (CTest), the page and tool tests (npm / node --test).
# The suites run below scripts/no-leftovers.py, which fails the run when any process a test
# started is still running after them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "${1:-}" != --suites ]; then
  bash "$here/setup.sh"
  bash "$here/build.sh" dev
  exec python3 "$here/no-leftovers.py" bash "$here/test.sh" --suites
fi
source "$here/env.sh"
cd "$zt_root"
# As many tests at once as there are cores to run them (nproc honours a taskset); the real-app
# and real-engine tests take one lock between them and never overlap.
ctest --preset dev -j "$(nproc)"
(cd ui && npm run --silent test)
(cd ui/runtime && npm run --silent test)
node --test tools/test/*.test.mjs
