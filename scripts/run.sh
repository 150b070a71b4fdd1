#!/usr/bin/env bash
# Sets up, builds and starts Zentrope.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$here/setup.sh"
bash "$here/build.sh" dev
# The app finds Node.js on PATH for the engine; Debian 12's own is 18, too old for it. The
# set-up has just installed the project's Node.js 22: start the app with it first on PATH.
source "$here/env.sh"
exec "$here/../build/dev/zentrope" "$@"
