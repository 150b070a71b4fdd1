#!/usr/bin/env bash
# Configures and builds (page included). Usage: scripts/build.sh [preset], default "dev".
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/env.sh"
preset="${1:-dev}"
cd "$zt_root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
