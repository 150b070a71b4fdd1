#!/bin/sh
# Runs the end-to-end tests offline, with a virtual display and a session bus of their own.
# A network namespace with only loopback keeps the app (and the page's font link) from
# reaching any other address; WebKitWebDriver and the test talk over 127.0.0.1 inside it.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${ZT_E2E_NETNS:-}" ]; then
  export ZT_E2E_NETNS=1
  for flags in -n -rn; do
    if unshare $flags true 2>/dev/null; then
      exec unshare $flags sh "$here/run-e2e.sh" "$@"
    fi
  done
  echo "run-e2e: no network namespace could be made; running on the machine's network" >&2
else
  ip link set lo up
fi
# An optional first argument names the suite (test_shell.py by default).
suite=test_shell.py
case "${1:-}" in *.py) suite="$1"; shift ;; esac
exec xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- python3 "$here/$suite" "$@"
