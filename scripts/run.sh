#!/usr/bin/env bash
# Sets up, builds and starts Zentrope.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$here/setup.sh"
bash "$here/build.sh" dev
exec "$here/../build/dev/zentrope" "$@"
