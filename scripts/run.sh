#!/usr/bin/env bash
# Sets up, builds and starts Zentrope.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The app works in the user's own folders and runs their agent signed in as them; as root it
# would make root's data folder and leave root-owned files in this checkout.
if [ "$(id -u)" = 0 ]; then
  echo "Start Zentrope as yourself, not as root. Only the system packages need root:" >&2
  echo "  su -c 'bash $(printf '%q' "$here/setup-system.sh")'" >&2
  exit 1
fi
bash "$here/setup.sh"
bash "$here/build.sh" dev
# The app finds Node.js on PATH for the engine; Debian 12's own is 18, too old for it. The
# set-up has just installed the project's Node.js 22: start the app with it first on PATH.
source "$here/env.sh"
exec "$here/../build/dev/zentrope" "$@"
